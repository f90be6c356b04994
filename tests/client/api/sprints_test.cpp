/*
 * Checks listing, creating and updating sprints on a board that is given by name. BoardWorld
 * supplies the client and the fake server, and each test makes its own, so sent() and writes()
 * hold that test's requests alone. The calls turn the board name into an id, and for an update the
 * sprint name as well, before they send anything that writes. Input errors must show up with an
 * empty request list.
 */
#include "client/api/sprints.h"

#include <nlohmann/json.hpp>

#include "board_world.h"

namespace orvane::api {
namespace {

using board_test::BoardWorld;
using board_test::RecordedRequest;
using board_test::Reply;

TEST(SprintsTest, ListsTheSprintsOfABoardByName) {
  BoardWorld w;
  auto sprints = list_sprints(w.client, "Team");
  ASSERT_TRUE(sprints) << sprints.error().message();
  ASSERT_EQ(sprints->size(), 2u);
  EXPECT_EQ((*sprints)[1].name, "Sprint 2");
  // The path holds B1, the id found for "Team", so the sprint read follows the board lookup and is
  // the last request.
  EXPECT_EQ(w.sent().back(), "GET /api/agiles/B1/sprints?fields=id,name,isCurrent,start,finish&$top=100&$skip=0");

  auto missing = list_sprints(w.client, "Nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "board 'Nope' not found");
}

TEST(SprintsTest, SprintBodyHoldsOnlyWhatIsGiven) {
  // Absent and empty are different things: nullopt leaves the key out, while "" is sent as an
  // empty name. Numbers pass through unchanged, negative ones too, and the keys keep the order
  // name, start, finish.
  struct Case {
    std::optional<std::string_view> name;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> finish;
    const char* body;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "{}"},
      {std::nullopt, 5, std::nullopt, R"({"start":5})"},
      {"", std::nullopt, 7, R"({"name":"","finish":7})"},
      {"S", -86'400'000, 3, R"({"name":"S","start":-86400000,"finish":3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_sprint_body(c.name, c.start, c.finish).dump(), c.body);
}

TEST(SprintsTest, CreateSprint) {
  BoardWorld w;
  auto blank = create_sprint(w.client, "Team", "   ", std::nullopt, std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "sprint name is required");
  EXPECT_TRUE(w.sent().empty());

  // Blankness is tested on the trimmed name, but the name is sent as given: the spaces around
  // "Sprint 3" survive in the request and in the result.
  auto sprint = create_sprint(w.client, "Team", " Sprint 3 ", -1, std::nullopt);
  ASSERT_TRUE(sprint) << sprint.error().message();
  EXPECT_EQ(sprint->name, " Sprint 3 ");
  auto writes = w.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].target, "/api/agiles/B1/sprints?fields=id,name,isCurrent,start,finish,archived");
  EXPECT_EQ(writes[0].body, R"({"name":" Sprint 3 ","start":-1})");

  w.yt.on("POST", "/api/agiles/B1/sprints", Reply::text(400, "bad dates"));
  // Start 2 lies after finish 1, and the request still goes out. Judging the dates is left to the
  // server, whose 400 text is passed on.
  auto refused = create_sprint(w.client, "Team", "S", 2, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            fmt::format("HTTP 400 from {}/api/agiles/B1/sprints?fields=id,name,isCurrent,start,finish,archived: bad dates",
                        w.yt.base_url()));
}

TEST(SprintsTest, UpdateSprintChangesTheFirstSprintOfThatName) {
  BoardWorld w;
  w.yt.collection("/api/agiles", R"([{"id":"a/b","name":"Odd"}])");
  // The paths use the encoded board id, a%2Fb, as it appears in the request. Two sprints share one
  // name to show which is taken.
  w.yt.collection("/api/agiles/a%2Fb/sprints", R"([{"id":"s 1","name":"Twin"},{"id":"s2","name":"Twin"}])");
  // The reply echoes the sprint id captured from the path. Doubled braces are how fmt writes
  // literal ones.
  w.yt.on("POST", "/api/agiles/{board}/sprints/{sprint}", [](const RecordedRequest& r) {
    return Reply::json(fmt::format(R"({{"id":"{}","name":"Twin","finish":9}})", r.capture("sprint")));
  });

  // Duplicate names raise no error here: the first match, "s 1", is updated. With finish alone
  // given, the body must not mention name or start, or the update would touch them.
  auto sprint = update_sprint(w.client, "Odd", "Twin", std::nullopt, std::nullopt, 9);
  ASSERT_TRUE(sprint) << sprint.error().message();
  EXPECT_EQ(sprint->finish, 9);
  auto writes = w.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].target, "/api/agiles/a%2Fb/sprints/s%201?fields=id,name,isCurrent,start,finish,archived");
  EXPECT_EQ(writes[0].body, R"({"finish":9})");
}

TEST(SprintsTest, UpdateSprintFailures) {
  BoardWorld w;
  // With all three values absent the call fails before it looks up the board.
  auto nothing = update_sprint(w.client, "Team", "Sprint 1", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "nothing to update: pass at least one of --name, --start, --finish");
  EXPECT_TRUE(w.sent().empty());

  auto missing = update_sprint(w.client, "Team", "sprint 1", "New", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sprint 'sprint 1' not found on board 'Team'");
  // The error can be told apart by type, not just by its text. It arises during lookup, so reads
  // may have happened but no write.
  EXPECT_NE(missing.error().as_sprint_not_found(), nullptr);
  EXPECT_TRUE(w.writes().empty());
}

}  // namespace
}  // namespace orvane::api
