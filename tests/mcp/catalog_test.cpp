// The catalogue of the 53 tools and the shipped router built from it: names,
// modes, descriptions, published schemas, lookups and list order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "mcp/catalog.h"
#include "mcp/mcp_fixture.h"
#include "mcp/server.h"
#include "support/fake_youtrack.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// The shipped server, its one client pointing at `base_url`.
OrvaneMcpServer shipped_server(const std::string& base_url = "http://127.0.0.1:1") {
  // The client is copied into a shared const object that the server then holds. Tests that only
  // list or look up tools can keep the default address, since nothing has to answer there; tests
  // that make calls pass the fake's URL instead.
  auto client = client::Client::create(base_url, FakeYouTrack::kToken);
  return OrvaneMcpServer(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(*client)}});
}

// Walks the table once, checking each row by itself and counting rows by mode, then compares the
// counts with fixed totals: 27 + 25 + 1 = 53. Adding or removing a tool means changing these
// totals, the other 53s in this file and the count of write tools in the dry-run test.
TEST(Catalog, NamesModesAndDescriptions) {
  std::set<std::string_view> names;
  int read_only = 0, mutation = 0, previewable = 0;
  for (const catalog::Tool& spec : catalog::all()) {
    EXPECT_TRUE(is_valid_tool_name(spec.name)) << spec.name;
    // insert reports false for a name already seen, so a duplicate is named at its own row and not
    // just as a wrong total at the end.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_FALSE(spec.description.empty());
    switch (spec.mode) {
      case catalog::DispatchMode::read_only: ++read_only; break;
      case catalog::DispatchMode::mutation: ++mutation; break;
      case catalog::DispatchMode::previewable_mutation: ++previewable; break;
    }
    // The argument record agrees on which tools write: it publishes dry_run exactly then.
    const auto schema = spec.input_schema();
    // The contains test comes first because a schema may have no properties member; such a tool
    // counts as not publishing dry_run.
    const bool publishes_dry_run = schema->contains("properties") && (*schema)["properties"].contains("dry_run");
    EXPECT_EQ(publishes_dry_run, spec.mode != catalog::DispatchMode::read_only) << spec.name;
    // Compares addresses: find has to return the table's own row, not an equal copy.
    EXPECT_EQ(catalog::find(spec.name), &spec);
  }
  EXPECT_EQ(names.size(), 53u);
  EXPECT_EQ(read_only, 27);
  EXPECT_EQ(mutation, 25);
  EXPECT_EQ(previewable, 1);
  EXPECT_EQ(catalog::find("apply_command")->mode, catalog::DispatchMode::previewable_mutation);
  // The table keeps an order of its own, which is not alphabetical; the list sent to clients is
  // sorted by name and so begins and ends with other tools.
  EXPECT_EQ(catalog::all().front().name, "search_issues");
  EXPECT_EQ(catalog::all().back().name, "get_user");
  EXPECT_THAT(std::string(catalog::find("get_server_version")->description), HasSubstr("not the `orvane` client"));
  EXPECT_THAT(std::string(catalog::find("delete_issue")->description),
              HasSubstr("`create_issue` / `create_draft_issue`"));
  EXPECT_THAT(std::string(catalog::find("clear_issue_field")->description),
              HasSubstr("rendered as \"No AI Agent\")"));
  EXPECT_EQ(catalog::find("get_user")->description, "Get a single user by login.");
  // A missing last letter, another case, a trailing blank and an empty name all have to miss, so
  // the lookup neither trims, folds case nor matches prefixes.
  for (std::string_view name : {"search_issue", "Get_user", "get_user ", ""}) EXPECT_EQ(catalog::find(name), nullptr);
}

TEST(ToolRouter, ShippedRouterServesEveryRowOfTheTable) {
  const std::shared_ptr<const Router> router = OrvaneMcpServer::tool_router();
  // Equality of shared pointers compares addresses, so a second call has to return the very same
  // router.
  EXPECT_EQ(router, OrvaneMcpServer::tool_router()) << "built once";
  // Equal sizes, together with a successful find for every row below, mean that the router holds
  // the table's tools and no others.
  ASSERT_EQ(router->size(), catalog::all().size());
  for (const catalog::Tool& spec : catalog::all()) {
    SCOPED_TRACE(std::string(spec.name));
    const Route* route = router->find(spec.name);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->record.name, spec.name);
    EXPECT_EQ(route->record.description, spec.description);
    ASSERT_NE(route->record.input_schema, nullptr);
    // This compares pointers, not JSON: the record has to share the schema object that the row
    // hands out, so building the schema anew on each request would fail here even with equal
    // content.
    EXPECT_EQ(route->record.input_schema, spec.input_schema());
    EXPECT_EQ(route->tool.mode, spec.mode);
    EXPECT_EQ(route->tool.prepare, spec.prepare);
  }
  // Every server value serves the one router.
  const OrvaneMcpServer a = shipped_server();
  // A null account source is enough, because the server is only asked for a record; a client is
  // resolved when a tool is called.
  const OrvaneMcpServer b = OrvaneMcpServer::per_account(nullptr);
  EXPECT_EQ(a.list_tools().size(), 53u);
  EXPECT_EQ(a.get_tool("get_user")->input_schema, b.get_tool("get_user")->input_schema);
}

TEST(ToolRouter, ListOfAllToolsAndTheirSchemas) {
  const OrvaneMcpServer server = shipped_server();
  // Goes through the request handler instead of list_tools, so the checks below see the JSON that
  // a client receives.
  auto session_answer = answer_request(server, "tools/list", ordered_json::object(), {});
  ASSERT_TRUE(session_answer.has_value());
  const ordered_json& tools = (*session_answer)["tools"];
  ASSERT_EQ(tools.size(), 53u);
  EXPECT_EQ(tools.front()["name"], "add_comment");
  EXPECT_EQ(tools.back()["name"], "update_issue");
  std::vector<std::string> names;
  std::map<std::string, ordered_json> schemas;
  for (const auto& tool : tools) {
    names.push_back(tool["name"]);
    schemas[tool["name"]] = tool["inputSchema"];
    // The size is exact, so any member added to the published form of a tool fails here until the
    // test is changed with it.
    EXPECT_EQ(tool.size(), 3u);
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_FALSE(tool["inputSchema"].contains("title"));
    EXPECT_FALSE(tool["inputSchema"].contains("description"));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Gives the index of a name in the list as sent, which the next two checks use to compare
  // positions.
  auto pos = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // Names sort by byte value. After the common "list_project" comes '_' (0x5F) in one name and 's'
  // (0x73) in the other, so the longer list_project_team goes first. An order that skips
  // punctuation would put list_projects before it.
  EXPECT_LT(pos("list_project_team"), pos("list_projects"));
  EXPECT_LT(pos("list_project_vcs_processors"), pos("list_projects"));
  // Tools that take the same arguments publish equal schemas. These are comparisons of JSON
  // values; the next test checks that such tools also share one object.
  EXPECT_EQ(schemas["list_issue_links"], schemas["list_issue_custom_fields"]);
  EXPECT_EQ(schemas["list_issue_links"], schemas["list_issue_attachments"]);
  EXPECT_EQ(schemas["link_issues"], schemas["remove_issue_link"]);
  EXPECT_EQ(schemas["grant_project_role"], schemas["revoke_project_role"]);
  // Write tools publish dry_run, read-only ones do not.
  EXPECT_TRUE(schemas["update_issue"]["properties"].contains("dry_run"));
  EXPECT_FALSE(schemas["search_issues"]["properties"].contains("dry_run"));
}

TEST(ToolRouter, RecordsShareOneSchemaAndLookupsAreExact) {
  const Router& router = *OrvaneMcpServer::tool_router();
  EXPECT_EQ(router.size(), 53u);
  EXPECT_EQ(router.find("list_issue_links")->record.input_schema.get(),
            router.find("list_issue_custom_fields")->record.input_schema.get());
  // A second router built from the same table gets the same schema object, so the schema belongs
  // to the tool's table row and is not made per router.
  EXPECT_EQ(router.find("get_project")->record.input_schema.get(),
            Router(catalog::all()).find("get_project")->record.input_schema.get());
  for (std::string_view name : {"search_issues", "get_user"}) EXPECT_NE(router.find(name), nullptr) << name;
  for (std::string_view name : {"search_issue", "get_use", "Get_user", "GET_USER", "get_user ", ""})
    EXPECT_EQ(router.find(name), nullptr) << name;
}

TEST(ToolRouter, CallsOverTheRealRecords) {
  FakeYouTrack yt;
  // The fake answers just the two reads that the cases need; the dry run of delete_issue has to
  // finish without any stub for its DELETE.
  yt.collection("/api/agiles", "[]");
  yt.on("GET", "/api/issues/A-1", Reply::json(R"({"id":"2-1","idReadable":"A-1"})"));
  const OrvaneMcpServer server = shipped_server(yt.base_url());
  struct Case {
    std::string params;
    std::string text_prefix;
    bool is_error;
  };
  // The cases cover a call with no arguments member at all, a missing required argument, an
  // unknown argument that is ignored, and a write that is only previewed.
  const Case cases[] = {
      {R"({"name":"list_boards"})", "[]", false},
      {R"({"name":"get_issue","arguments":{}})", "failed to deserialize parameters: ", true},
      {R"({"name":"get_issue","arguments":{"issue_id":"A-1","unknown":[1]}})",
       "{\n  \"issue\": {\n    \"idReadable\": \"A-1\"", false},
      {R"({"name":"delete_issue","arguments":{"issue_id":"A-1","dry_run":true}})",
       "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"delete_issue\",\n  \"args\": \"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto answer = answer_request(server, "tools/call", ordered_json::parse(c.params), {});
    // All four cases have an answer, even the one whose arguments do not decode: that failure is
    // reported inside the answer with isError set, unlike the refusal below, which is an error of
    // the request itself.
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ((*answer)["isError"], c.is_error);
    ASSERT_EQ((*answer)["content"].size(), 1u);
    // Only the start is compared, because what follows is the decoder's own wording or the rest of
    // a longer JSON text.
    EXPECT_THAT((*answer)["content"][0]["text"].get<std::string>(), ::testing::StartsWith(c.text_prefix));
  }
  auto refused = answer_request(server, "tools/call",
                                ordered_json::parse(R"({"name":"search_issues","arguments":{"dry_run":true}})"), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, kInvalidParams);
  EXPECT_THAT(refused.error().message, ::testing::StartsWith("`search_issues` is a read-only tool"));
  // Neither dry run reached YouTrack.
  EXPECT_TRUE(yt.requests("DELETE", "/api/issues/A-1").empty());
  EXPECT_TRUE(yt.requests("GET", "/api/issues").empty());
}

// Arguments that decode for a tool: each required member of its published
// schema with a value of its type.
ordered_json required_arguments(const catalog::Tool& tool) {
  const ordered_json& schema = *tool.input_schema();
  ordered_json arguments = ordered_json::object();
  // The empty array is the default for a schema that lists no required members, which then yields
  // an empty argument object.
  for (const auto& name : schema.value("required", ordered_json::array())) {
    const ordered_json& type = schema["properties"][name.get<std::string>()]["type"];
    // Integers get 1, arrays get ["A-1"] and every other type gets the string "A-1". A tool that
    // requires, say, a boolean needs a branch of its own here, or its call would not decode and
    // the dry-run test would see an error text.
    arguments[name.get<std::string>()] = type == "integer" ? ordered_json(1)
                                         : type == "array" ? ordered_json::array({"A-1"})
                                                           : ordered_json("A-1");
  }
  return arguments;
}

// Under the process's --dry-run every write tool of the catalogue answers as
// the same call with `dry_run: true` does, whatever the call says of it, and
// sends YouTrack no write: only apply_command's preview asks YouTrack how it
// reads the command, as its dry run does.
TEST(ToolRouter, UnderDryRunEveryWriteToolAnswersAsItsDryRunAndWritesNothing) {
  FakeYouTrack yt;
  // This is the one stub the test needs, as the preview of apply_command is the only dry run that
  // sends a POST.
  yt.on("POST", "/api/commands/assist", Reply::json(R"({"commands":[]})"));
  auto client = client::Client::create(yt.base_url(), FakeYouTrack::kToken);
  const OrvaneMcpServer previewing(ClientSource{ClientSource::Single{std::make_shared<const client::Client>(*client)}},
                                   &OrvaneMcpServer::tool_router, catalog::Writes::previewed);
  const OrvaneMcpServer asking = shipped_server(yt.base_url());
  // Folds the text and the isError flag into one string, so a single comparison covers both. A
  // request that is refused outright fails the check here and yields an empty string.
  auto text_of = [](const OrvaneMcpServer& server, std::string_view name, const ordered_json& arguments) {
    auto answer = answer_request(server, "tools/call", ordered_json{{"name", std::string(name)}, {"arguments", arguments}}, {});
    EXPECT_TRUE(answer.has_value()) << answer.error().message;
    return answer ? (*answer)["content"][0]["text"].get<std::string>() + ((*answer)["isError"].get<bool>() ? " (error)" : "")
                  : std::string();
  };
  int writes = 0;
  for (const catalog::Tool& tool : catalog::all()) {
    if (tool.mode == catalog::DispatchMode::read_only) continue;
    ++writes;
    SCOPED_TRACE(tool.name);
    const ordered_json arguments = required_arguments(tool);
    ordered_json asked = arguments;
    asked["dry_run"] = true;
    const std::string expected = text_of(asking, tool.name, asked);
    // Checking the expected text first keeps the comparison below from passing on two equal error
    // texts.
    EXPECT_THAT(expected, ::testing::StartsWith("{\n  \"dry_run\": true,\n  \"applied\": false,"));
    // Both ways of not asking for a dry run are sent: leaving dry_run out, and setting it to
    // false, which must not override the process's setting.
    for (const std::optional<bool> dry_run : {std::optional<bool>(), std::optional<bool>(false)}) {
      ordered_json sent = arguments;
      if (dry_run) sent["dry_run"] = *dry_run;
      EXPECT_EQ(text_of(previewing, tool.name, sent), expected) << sent.dump();
    }
  }
  // 25 mutations and 1 previewable mutation.
  EXPECT_EQ(writes, 26);
  std::vector<std::string> sent;
  for (const auto& request : yt.writes()) sent.push_back(request.method + " " + request.path);
  // Each also holds for an empty list, so the size check after it is needed. The three requests
  // all come from apply_command: one from the server that is asked for a dry run and two from the
  // previewing one.
  EXPECT_THAT(sent, ::testing::Each(std::string("POST /api/commands/assist")));
  EXPECT_EQ(sent.size(), 3u);
}

}  // namespace
}  // namespace orvane::mcp
