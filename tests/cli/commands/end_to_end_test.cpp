// The built program against the fake server, through a config file.
#include <gmock/gmock.h>

#include "fixture.h"
#include "support/program.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class EndToEndTest : public CommandTest {
 protected:
  ProgramResult orvane(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config", config_path()});
    return run_program(ORVANE_BINARY, args, {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}});
  }
};

TEST_F(EndToEndTest, ListAndAFailingCommand) {
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"P-1","summary":"First","customFields":[]}])");
  yt.on("GET", "/api/issues/{id}/sprints", Reply::json(R"([{"id":"s","name":"S 1"}])"));
  ProgramResult list = orvane({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "| # | ID  | Type | Status | Estimation | Spent Time | Sprint | Assignee   | Title |\n"
            "+=================================================================================+\n"
            "| 1 | P-1 | N/A  | N/A    | N/A        | N/A        | S 1    | unassigned | First |\n"
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "1 issue\n");

  yt.on("GET", "/api/tags", Reply::error(403));
  ProgramResult tags = orvane({"tag", "list"});
  EXPECT_EQ(tags.status, 1);
  EXPECT_EQ(tags.out, "");
  EXPECT_THAT(tags.err, ::testing::StartsWith("Error: list tags\n\nCaused by:\n    HTTP 403 from " + yt.base_url() +
                                              "/api/tags?fields=id,name&$top=100&$skip=0: "));
}

}  // namespace
}  // namespace orvane::testing
