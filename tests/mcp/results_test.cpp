// Result texts, the dry-run envelope and the MCP error values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

#include "client/api_error.h"
#include "mcp/error.h"
#include "mcp/mcp_fixture.h"
#include "mcp/tools/util.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;

TEST(ResultText, PrettyJsonLayout) {
  struct Case {
    ordered_json value;
    std::string text;
  };
  const Case cases[] = {
      {ordered_json::array(), "[]"},
      {ordered_json::object(), "{}"},
      {ordered_json::parse(R"({"b":1,"a":{"c":[1,{}],"d":[]}})"),
       "{\n  \"b\": 1,\n  \"a\": {\n    \"c\": [\n      1,\n      {}\n    ],\n    \"d\": []\n  }\n}"},
      {ordered_json("Grüße \"q\" \\ \n\t\x01"), "\"Grüße \\\"q\\\" \\\\ \\n\\t\\u0001\""},
  };
  for (const Case& c : cases) {
    auto text = tools::util::json(c.value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
}

TEST(ResultText, DryRunEnvelope) {
  // The two empty optionals and the final true leave no trace in the "args" text expected below,
  // which shows the text field alone.
  testing::EchoArgs args{"PROJ-1 summary=x", std::nullopt, std::nullopt, true};
  EXPECT_EQ(*tools::util::dry_run_envelope("update_issue", args),
            "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"update_issue\",\n"
            "  \"args\": \"text=PROJ-1 summary=x\"\n}");
  // This form takes the arguments already rendered as text. An empty one still writes its key,
  // whereas an absent preview writes none.
  EXPECT_EQ(*tools::util::dry_run_envelope_of("list_boards", "", std::nullopt),
            "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"list_boards\",\n  \"args\": \"\"\n}");
  auto with_preview = tools::util::dry_run_envelope(
      "apply_command", args, ordered_json::parse(R"({"endpoint":"/api/commands/assist","has_errors":false,"commands":[]})"));
  auto parsed = ordered_json::parse(*with_preview);
  // Parsing into ordered_json keeps the keys as written; a plain nlohmann::json would sort them,
  // with "applied" first, and hide a change of order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("dry_run", "applied", "tool", "args", "preview"));
  // The preview is nested as an object, indented one level deeper, not embedded as an escaped
  // string.
  EXPECT_THAT(*with_preview, ::testing::HasSubstr("\n  \"preview\": {\n    \"endpoint\": \"/api/commands/assist\",\n"));
}

TEST(McpErrors, ConstructorsAndJson) {
  const api::ApiError http(client::ClientError::Status{404, "http://yt/api/issues/X-1", "{\"error\":\"nf\"}"});
  struct Case {
    McpError error;
    std::int32_t code;
    std::string message;
  };
  // Each source of an error ends as a code and one message. For a chained error that is the outer
  // text only: "inner" does not reach the client.
  const Case cases[] = {
      {error::internal_error(http), kInternalError, http.message()},
      {error::internal_error(api::ApiError::invalid("board 'B' has no column 'C'")), kInternalError,
       "board 'B' has no column 'C'"},
      {error::internal_error(std::string("invalid wip value: x")), kInternalError, "invalid wip value: x"},
      {error::internal_error(std::make_error_code(std::errc::no_such_file_or_directory)), kInternalError,
       std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {error::internal_error(Error::caused_by("outer", Error("inner"))), kInternalError, "outer"},
      {error::invalid_params("exactly one of `user` or `group`"), kInvalidParams, "exactly one of `user` or `group`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_FALSE(c.error.data.has_value());
    // With no data set, the object holds just code and message, in that order, as comparing the
    // dumps shows.
    EXPECT_EQ(to_json(c.error).dump(), ordered_json({{"code", c.code}, {"message", c.message}}).dump());
  }
  // The first case compares against http.message() itself, so its wording is checked here.
  EXPECT_THAT(http.message(), ::testing::HasSubstr("HTTP 404 from http://yt/api/issues/X-1"));
}

}  // namespace
}  // namespace orvane::mcp
