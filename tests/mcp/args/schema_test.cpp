// The input schemas the tools publish: golden documents for representative
// records, and the rules every tool's schema follows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "mcp/args/agile.h"
#include "mcp/args/issues.h"
#include "mcp/catalog.h"

namespace orvane::mcp::tools {
namespace {

using json::Json;

// Returns a reference into the schema that the tool keeps, not a copy. The pointer from
// input_schema() is gone when this function returns, so the reference relies on the schema being
// held elsewhere, which EveryToolFollowsTheCommonRules checks by asking twice for the same object.
const Json& schema_of(const std::string& tool) {
  const catalog::Tool* t = catalog::find(tool);
  EXPECT_NE(t, nullptr) << tool;
  // Static because the function returns a reference, which would dangle if it referred to a local.
  // It stands in as null when the tool is unknown.
  static const Json none;
  return t ? *t->input_schema() : none;
}

// Goldens are written readably and compared as compact text, so member order
// counts.
std::string golden(const std::string& text) {
  // Parsing and writing again drops the layout of the golden text but keeps the order of its
  // members, so the goldens can be indented freely yet must list members in the published order.
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? json::compact(*v) : std::string();
}

std::string keys(const Json& object) {
  std::string out;
  for (auto it = object.begin(); it != object.end(); ++it) out += it.key() + " ";
  return out;
}

// A single member, not a whole document: it is spliced in as the last property of a golden. The \n
// is a JSON escape within a raw literal, so it reaches the parser as two characters.
constexpr const char* kDryRun =
    R"("dry_run": {"description": "Preview only: when true the write is skipped and the call returns what\nit would have sent.", "type": ["boolean", "null"], "default": null})";

// Compares whole published documents, descriptions included, so a change to a field's wording must
// be repeated here. The chosen tools cover records with no members, with only optional ones and
// with required ones, as well as lists and both integer formats.
TEST(SchemaTest, GoldenPublishedSchemas) {
  struct Case {
    const char* tool;
    // A std::string rather than a plain pointer because two goldens are joined from parts. Their
    // closing "}}" ends properties and then the root, which works only because properties is the
    // last root member in those documents. The golden for add_project_team_member writes dry_run
    // out, since there it has no description.
    std::string expected;
  } cases[] = {
      {"list_issue_links", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "required": ["issue_id"],
        "type": "object",
        "properties": {
          "issue_id": {"description": "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID.", "type": "string"}
        }})"},
      {"search_issues", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "properties": {
          "query": {"description": "YouTrack search query, e.g. `project: PROJ State: Open #Unresolved`.\nDefaults to all visible issues when empty.", "type": ["string", "null"], "default": null},
          "top": {"description": "Maximum number of issues to return.", "type": ["integer", "null"], "format": "uint32", "minimum": 0, "default": null},
          "skip": {"description": "Number of issues to skip (for paging).", "type": ["integer", "null"], "format": "uint32", "minimum": 0, "default": null}
        },
        "type": "object"})"},
      {"create_board", std::string(R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "required": ["name", "projects"],
        "type": "object",
        "properties": {
          "name": {"description": "Name of the new board.", "type": "string"},
          "projects": {"description": "Short names of the projects the board draws from. At least one is\nrequired: a board with no project has nothing to show.", "type": "array", "items": {"type": "string"}},
          "owner": {"description": "Login of the board owner. Defaults to the authenticated account.", "type": ["string", "null"], "default": null},
          "template": {"description": "Board template to pre-populate columns and sprints from: `kanban` or\n`scrum`. Omit to create a board with no columns.", "type": ["string", "null"], "default": null},
          )") + kDryRun + "}}"},
      {"add_work_item", std::string(R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "required": ["issue_id", "minutes", "description"],
        "type": "object",
        "properties": {
          "issue_id": {"description": "Issue ID, either the readable ID (e.g. `PROJ-123`) or the database ID.", "type": "string"},
          "minutes": {"description": "Duration of the work in minutes (must be positive).", "type": "integer", "format": "uint32", "minimum": 0},
          "description": {"description": "Description of the work performed (required by YouTrack).", "type": "string"},
          )") + kDryRun + "}}"},
      {"add_project_team_member", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "required": ["short_name"],
        "properties": {
          "short_name": {"description": "Project short name (e.g. `PROJ`).", "type": "string"},
          "user": {"description": "Login of the user to act on. Mutually exclusive with `group`.", "type": ["string", "null"], "default": null},
          "group": {"description": "Name of the user group to act on. Mutually exclusive with `user`.", "type": ["string", "null"], "default": null},
          "dry_run": {"type": ["boolean", "null"], "default": null}
        },
        "type": "object"})"},
      {"list_project_team", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "required": ["short_name"],
        "type": "object",
        "properties": {
          "short_name": {"description": "Project short name (e.g. `PROJ`).", "type": "string"},
          "all": {"description": "Also return the non-member holders of a project-scoped role (\"Other\nPeople with Access\"), matching the CLI's `--all`.", "type": ["boolean", "null"], "default": null}
        }})"},
      {"get_issue_timeline", R"({
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "properties": {
          "query": {"description": "YouTrack search query selecting the issues to chart, e.g.\n`project: PROJ #Unresolved`. Provide exactly one of `query` or\n`issue_ids`.", "type": ["string", "null"], "default": null},
          "issue_ids": {"description": "Explicit set of issue IDs to chart, in the order they should appear.\nProvide exactly one of `query` or `issue_ids`.", "type": ["array", "null"], "items": {"type": "string"}, "default": null},
          "start_date_field": {"description": "Date custom field holding each bar's start (default `Start date`).", "type": ["string", "null"], "default": null},
          "estimation_field": {"description": "Period custom field holding each bar's duration (default `Estimation`).", "type": ["string", "null"], "default": null},
          "due_date_field": {"description": "Date custom field holding a stored end date, preferred over a computed\none (default `Due date`).", "type": ["string", "null"], "default": null},
          "assignee_field": {"description": "People custom field used as each bar's owner (default `Assignee`).", "type": ["string", "null"], "default": null},
          "dependency_link": {"description": "Dependency link verb; the issues a bar depends on (default `depends on`).", "type": ["string", "null"], "default": null},
          "aggregation_link": {"description": "Aggregation link verb; the parent/child rollup (default `parent for`).", "type": ["string", "null"], "default": null},
          "minutes_per_day": {"description": "Working minutes per day, used to turn an estimation into calendar days\nwhen no stored end date exists (default `480`, i.e. 8h).", "type": ["integer", "null"], "format": "int64", "default": null}
        },
        "type": "object"})"},
      {"list_boards", R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object"})"},
      {"get_server_version", R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::compact(schema_of(c.tool)), golden(c.expected)) << c.tool;
  }
}

// A record's own description leaves a trace although it is not published. Removing title and
// description each moves the last member into the gap, so records with a description end up with
// properties before type, and those without one have type before properties when something is
// required.
TEST(SchemaTest, OwnDescriptionIsGeneratedButNotPublished) {
  const Json generated = generated_schema<issues::DeleteAttachmentArgs>();
  // This is the order before publishing. Taking out title brings required to second place, and
  // taking out description then brings properties to third, which gives the root order expected
  // for delete_issue_attachment below.
  EXPECT_EQ(keys(generated), "$schema title description type properties required ");
  EXPECT_EQ(generated["title"], "DeleteAttachmentArgs");
  EXPECT_EQ(generated["description"],
            "Deletion takes its own arg type rather than reusing [`AttachmentIdArgs`] so\n"
            "it can advertise `dry_run` in its schema while `get_issue_attachment`\n"
            "(read-only) does not.");

  struct Case {
    const char* tool;
    // Tells the two kinds of record apart: delete_issue_attachment has its own description and
    // get_issue_attachment has none, so their roots differ in order as well as in the dry_run
    // property.
    const char* root;
    const char* properties;
  } cases[] = {
      {"delete_issue_attachment", "$schema required properties type ",
       "issue_id attachment_id dry_run "},
      {"get_issue_attachment", "$schema required type properties ", "issue_id attachment_id "},
      {"update_board", "$schema required properties type ",
       "board_name name owner projects column_field wip swimlane_field no_swimlanes sprints "
       "explicit_sprints estimation_field color_coding_field color_coding_project backlog "
       "visible_for updateable_by dry_run "},
      {"delete_article", "$schema required properties type ", "id dry_run "},
      {"get_article", "$schema required type properties ", "id "},
      {"grant_project_role", "$schema required properties type ",
       "short_name role user group dry_run "},
  };
  for (const auto& c : cases) {
    const Json& published = schema_of(c.tool);
    EXPECT_EQ(keys(published), c.root) << c.tool;
    EXPECT_EQ(keys(published["properties"]), c.properties) << c.tool;
  }
  // Only the two required members are listed. The user and group members are optional in the
  // schema, so the schema alone does not demand that one of them be given.
  EXPECT_EQ(json::compact(schema_of("grant_project_role")["required"]), R"(["short_name","role"])");
}

// Walks the whole catalog, so a new tool is checked without being named here. The totals at the
// end do have to be adjusted when a tool is added or removed or changes its mode.
TEST(SchemaTest, EveryToolFollowsTheCommonRules) {
  const auto tools = catalog::all();
  ASSERT_EQ(tools.size(), 53u);
  std::set<std::string_view> names;
  // Holds the addresses of the inspect functions. Tools that share a record share one function, so
  // the size of the set counts records rather than tools.
  std::set<Result<ArgsDigest> (*)(const Json&)> records;
  int read_only = 0;
  int mutations = 0;
  for (const catalog::Tool& t : tools) {
    // Adds the tool's name to failures raised inside this pass of the loop, most of which do not
    // mention it themselves.
    SCOPED_TRACE(std::string(t.name));
    names.insert(t.name);
    records.insert(t.inspect);
    (t.mode == catalog::DispatchMode::read_only ? read_only : mutations) += 1;
    // Compares addresses, not contents: find must return the very entry that all() lists. A second
    // entry under a name already taken would fail here as well.
    EXPECT_EQ(catalog::find(t.name), &t);

    const Json& s = *t.input_schema();
    EXPECT_EQ(&s, t.input_schema().get()) << "kept, not generated again";
    // The checks below look at the first key and index by name, which needs an object, so the test
    // stops here otherwise.
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s.begin().key(), "$schema");
    EXPECT_EQ(s["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(s["type"], "object");
    EXPECT_FALSE(s.contains("title"));
    EXPECT_FALSE(s.contains("description"));

    // dry_run is offered, as the last property, exactly on write tools.
    const bool writes = t.mode != catalog::DispatchMode::read_only;
    // A record without members publishes no "properties" at all. Looking up a missing key in a
    // const nlohmann object is not allowed, hence the contains check and the empty object in its
    // place.
    const Json properties = s.contains("properties") ? s["properties"] : Json::object();
    EXPECT_EQ(properties.contains("dry_run"), writes);
    if (writes) {
      std::string last;
      // Iteration follows the order of the members, so the key left over after the loop is the
      // last property.
      for (auto it = properties.begin(); it != properties.end(); ++it) last = it.key();
      EXPECT_EQ(last, "dry_run");
      // These two records give dry_run no description, and the others must give one. A new record
      // without it has to be added here, or the next check fails.
      const bool bare = t.record_name() == "TeamMemberArgs" || t.record_name() == "ProjectRoleArgs";
      EXPECT_EQ(properties["dry_run"].contains("description"), !bare);
    }

    // A call without arguments fails exactly when something is required, and
    // then names the first required member.
    auto without = t.inspect(Json());
    // Null and an empty object are both tried, because a call may leave its arguments out or send
    // an empty set, and the outcome has to be the same.
    auto empty = t.inspect(Json::object());
    if (s.contains("required")) {
      ASSERT_FALSE(without);
      ASSERT_FALSE(empty);
      // Links the schema to the decoder: the first entry of "required" must be the member the
      // decoder misses first. For add_work_item that is issue_id, ahead of minutes and
      // description.
      const std::string first = s["required"][0].get<std::string>();
      EXPECT_EQ(without.error().message(), "missing member `" + first + "`");
      EXPECT_EQ(empty.error().message(), without.error().message());
    } else {
      ASSERT_TRUE(without);
      ASSERT_TRUE(empty);
      // With only optional members and none of them sent, the summary has nothing to print, not
      // even a flag set to false.
      EXPECT_EQ(without->summary, "");
      EXPECT_FALSE(without->dry_run);
    }
  }
  // A set drops duplicates, so reaching 53 again proves that no two tools share a name.
  EXPECT_EQ(names.size(), 53u);
  // Fewer than the 53 tools because some of them decode into the same record.
  EXPECT_EQ(records.size(), 46u);
  EXPECT_EQ(read_only, 27);
  // Counts each mode other than read_only, so previewable mutations are included. Together with
  // the 27 read-only tools this makes up the 53.
  EXPECT_EQ(mutations, 26);
  EXPECT_EQ(catalog::find("apply_command")->mode, catalog::DispatchMode::previewable_mutation);
  EXPECT_EQ(catalog::find("no_such_tool"), nullptr);

  // The four empty records are distinct records all titled NoArgs.
  for (const char* tool : {"list_boards", "list_link_types", "list_projects", "get_current_user"}) {
    // The record name is therefore no unique key: four different inspect functions answer to this
    // one.
    EXPECT_EQ(catalog::find(tool)->record_name(), "NoArgs") << tool;
  }
}

// The schema is kept per thread, so a reference obtained in one thread must not be taken for the
// object another thread sees. Only the text is the same.
TEST(SchemaTest, EachThreadKeepsItsOwnCopy) {
  const Json& here = input_schema<issues::LinkArgs>();
  // Starts as true so that the check fails if the worker never gets to set it.
  bool same_object = true;
  std::string there_text;
  std::thread worker([&] {
    const Json& there = input_schema<issues::LinkArgs>();
    // Both objects exist at this moment, as the main thread is waiting in join, so different
    // addresses really mean different objects.
    same_object = &there == &here;
    // The text is copied out while the worker is running, since its own schema may not outlive the
    // thread.
    there_text = json::compact(there);
  });
  // Must come before the checks: it makes the worker's writes visible here, and destroying a
  // thread that has not been joined would end the program.
  worker.join();
  EXPECT_FALSE(same_object);
  EXPECT_EQ(there_text, json::compact(here));
}

}  // namespace
}  // namespace orvane::mcp::tools
