/*
 * Calls the dry-run reporter directly, with no server or command line, and compares its whole
 * output with literal text. Each case goes through emit(), which sets the process-wide runtime
 * flags, captures both streams in memory and returns what was written to ctx.out. ctx.err is
 * captured but not compared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/commands/project/project.h"
#include "cli/commands/project/shared.h"
#include "cli/context.h"
#include "cli/runtime.h"

namespace orvane::commands::project {
namespace {

using Json = nlohmann::ordered_json;

std::string emit(bool quiet, bool json, const Json& payload, const std::optional<Json>& resolved) {
  // The reporter takes no quiet argument, so the flag has to reach it through this process-wide
  // setting, which the second install() call clears for later tests.
  runtime::install(quiet, true);
  std::ostringstream out, err;
  std::istringstream in;
  cli::Context ctx{.out = out, .err = err, .in = in};
  EXPECT_TRUE(emit_dry_run_mutation_with(json, "act", "ABC", "POST /x", payload, resolved, ctx));
  runtime::install(false, false);
  return out.str();
}

TEST(ProjectDryRunTest, TextAndJsonForms) {
  struct Case {
    bool quiet, json;
    Json payload;
    // An empty optional leaves the resolved part out, while Json(nullptr) is a present value and
    // prints as null.
    std::optional<Json> resolved;
    std::string out;
  } cases[] = {
      {false, false, nullptr, std::nullopt, "DRY-RUN: would send POST /x\n"},
      {false, false, Json::object(), std::nullopt, "DRY-RUN: would send POST /x\npayload: {}\n"},
      // A resolved value is shown whenever one is given, null included.
      {false, false, nullptr, Json(nullptr), "DRY-RUN: would send POST /x\nresolved: null\n"},
      {false, false, Json{{"a", 1}}, Json{{"b", "c d"}},
       "DRY-RUN: would send POST /x\npayload: {\"a\":1}\nresolved: {\"b\":\"c d\"}\n"},
      {true, false, Json{{"a", 1}}, Json{{"b", 2}}, ""},
      {true, true, nullptr, std::nullopt,
       "{\n  \"project\": \"ABC\",\n  \"action\": \"act\",\n  \"dry_run\": true,\n  \"endpoint\": \"POST /x\",\n"
       "  \"payload\": null\n}\n"},
      {false, true, Json::object(), Json(nullptr),
       "{\n  \"project\": \"ABC\",\n  \"action\": \"act\",\n  \"dry_run\": true,\n  \"endpoint\": \"POST /x\",\n"
       "  \"payload\": {},\n  \"resolved\": null\n}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(emit(c.quiet, c.json, c.payload, c.resolved), c.out);
}

}  // namespace
}  // namespace orvane::commands::project
