// A fake YouTrack with two boards: "Team" (b1, every setting filled in) and
// "Ops" (b2, bare), two projects and the token's own user.
#pragma once

#include <string>
#include <vector>

#include "../fixture.h"

namespace orvane::testing {

// Full settings with gaps in chosen places: the columns have no WIP limit, a maximum alone, or
// both ends, the Epic swimlane has an empty presentation, one colour entry lacks its project and
// one card field lacks its field. The settings report prints these gaps as "-", so filling one in
// changes the expected tables.
inline constexpr std::string_view kTeamBoard = R"({"id":"b1","name":"Team",
  "owner":{"id":"1-1","login":"ann","fullName":"Ann Lee"},
  "columnSettings":{"field":{"id":"f1","name":"State"},"columns":[
    {"id":"c1","presentation":"Open","ordinal":0,"isResolved":false,
     "fieldValues":[{"id":"v1","name":"Open"},{"id":"v2","name":"Reopened"}]},
    {"id":"c2","presentation":"Doing","ordinal":1,"isResolved":false,"wipLimit":{"max":5},"fieldValues":[]},
    {"id":"c3","presentation":"Done","ordinal":2,"isResolved":true,"wipLimit":{"min":1,"max":9},
     "fieldValues":[{"id":"v3","name":"Fixed"}]}]},
  "swimlaneSettings":{"$type":"IssueBasedSwimlaneSettings","enabled":true,"field":{"id":"f2","name":"Type"},
    "values":[{"id":"s1","name":"Epic","presentation":""}],"defaultCardType":{"id":"t","name":"Task"}},
  "sprintsSettings":{"disableSprints":false,"isExplicit":true,"explicitQuery":"#Unresolved",
    "cardOnSeveralSprints":false,"hideSubtasksOfCards":true,"defaultSprint":{"id":"sp1","name":"Sprint 1"}},
  "colorCoding":{"$type":"ProjectBasedColorCoding","projectColors":[
    {"project":{"id":"0-1","shortName":"ABC"},"color":{"background":"#fff","foreground":""}},{"color":null}]},
  "cardSettings":{"fields":[{"field":{"id":"f3","name":"Priority"},"presentation":"Priority"},{"presentation":""}]},
  "estimationField":{"id":"f4","name":"Estimation"},
  "backlog":{"id":"q1","name":"Backlog","query":""},
  "orphansAtTheTop":true,
  "visibleForProjectBased":true,
  "updateableBy":{"id":"g1","name":"Leads"},
  "status":{"valid":false,"hasJobs":true,"errors":["bad field"],"warnings":["slow"]}})";

class BoardTest : public CommandTest {
 protected:
  // The {id} routes give a board empty project and sprint lists, which is what b2 gets; the b1
  // routes then supply Team's own data.
  BoardTest() {
    yt.collection("/api/agiles", R"([{"id":"b1","name":"Team"},{"id":"b2","name":"Ops"}])");
    yt.on("GET", "/api/agiles/{id}/projects", Reply::json("[]"));
    yt.on("GET", "/api/agiles/{id}/sprints", Reply::json("[]"));
    // A fixed reply, independent of the collection above: b1 can be read even when a test takes it
    // out of the list.
    yt.on("GET", "/api/agiles/b1", Reply::json(std::string(kTeamBoard)));
    yt.on("GET", "/api/agiles/b1/projects",
          Reply::json(R"([{"id":"0-1","shortName":"ABC","name":"Alpha"},{"id":"0-2","shortName":"XY","name":""}])"));
    // Times are in milliseconds since the epoch: 1704672000000 is 2024-01-08 and 1705881600000 is
    // 2024-01-22, both at midnight UTC. Sprint 2 has no dates.
    yt.on("GET", "/api/agiles/b1/sprints", Reply::json(R"([
      {"id":"sp1","name":"Sprint 1","isCurrent":true,"start":1704672000000,"finish":1705881600000},
      {"id":"sp2","name":"Sprint 2"}])"));
    // XY has a name here, unlike in the board's own project list, so a test can pick it as "Xylo".
    yt.collection("/api/admin/projects",
                  R"([{"id":"0-1","shortName":"ABC","name":"Alpha"},{"id":"0-2","shortName":"XY","name":"Xylo"}])");
    // Board creation takes the owner from this reply.
    yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann Lee"})"));
  }

  // The config file names `board` as the default board.
  void default_board(std::string_view board) {
    // The url and token are written along with the board so that commands still reach the fake. An
    // empty `board` stands for no default.
    home.write("orvane.yml",
               fmt::format("url: {}\ntoken: {}\nboard_name: {}\n", yt.base_url(), FakeYouTrack::kToken, board));
  }

  CliResult run_with_input(std::string input, std::vector<std::string> args) const {
    // The option goes in front of the command, and `args` is a copy, so the caller's list stays as
    // it was.
    args.insert(args.begin(), {"--config", config_path()});
    return CliRunner().home(home.path()).input(std::move(input)).run(args);
  }

  // "METHOD target" of every request that is not a GET, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    // Targets keep their query string, and the list covers the journal since it was last cleared.
    for (const auto& r : yt.journal())
      if (r.method != "GET") out.push_back(r.method + " " + r.target);
    return out;
  }
};

}  // namespace orvane::testing
