/*
 * Pins the exact texts of API errors and of the helpers that word them, so a change of wording
 * shows up here. The tests build the errors directly and need no server. They also check what
 * survives conversion to the general `Error`: the message, the typed detail and the chain of
 * causes.
 */
#include "client/api_error.h"

#include <gtest/gtest.h>

namespace orvane::api {
namespace {

using client::ClientError;

TEST(RestClientApiErrorTest, TextsOfEveryVariant) {
  // The checks after the loop pick entries by index, so the transport error must stay first and an
  // error without a cause second.
  struct Case {
    ApiError error;
    const char* message;
    const char* debug;
  } cases[] = {
      {ClientError(ClientError::Transport{"https://h/api/x", "Couldn't connect to server"}),
       "transport error to https://h/api/x: Couldn't connect to server",
       R"(Client(Transport("https://h/api/x", "Couldn't connect to server")))"},
      {ApiError::BoardNotFound{"Kanban"}, "board 'Kanban' not found", R"(BoardNotFound("Kanban"))"},
      {ApiError::SprintNotFound{"Sprint 4", "Kanban"}, "sprint 'Sprint 4' not found on board 'Kanban'",
       R"(SprintNotFound("Sprint 4", "Kanban"))"},
      {ApiError::invalid("no project named 'X'"), "no project named 'X'", R"(Invalid("no project named 'X'"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    Error e = c.error.to_error();
    EXPECT_EQ(e.message(), c.message);
    // The original error stays reachable as a typed detail after conversion, not just as text.
    EXPECT_NE(e.detail<ApiError>(), nullptr);
  }
  // Only a transport or decode failure brings a cause into the chain.
  EXPECT_EQ(cases[0].error.to_error().causes(), (std::vector<std::string>{"Couldn't connect to server"}));
  EXPECT_TRUE(cases[1].error.to_error().causes().empty());
}

// A 403 is replaced by an Invalid error naming the permission, and its status and URL leave the
// text. Other statuses, 401 included, and errors that are not HTTP statuses come back unchanged.
TEST(RestClientApiErrorTest, RequirePermissionExplainsOnly403) {
  const ApiError forbidden = ClientError(ClientError::Status{403, "https://h/api/p", "{}"});
  const ApiError not_found = ClientError(ClientError::Status{404, "https://h/api/p", "gone"});
  const ApiError unauthorized = ClientError(ClientError::Status{401, "https://h/api/p", "who"});
  const ApiError board = ApiError::BoardNotFound{"B"};
  // Goes into the message as the subject of "requires", so it has to read as a noun phrase.
  const char* action = "changing the team of project 'DEMO'";

  EXPECT_EQ(require_permission(forbidden, "Update Project", action).message(),
            "permission denied: changing the team of project 'DEMO' requires the 'Update Project' permission for "
            "your YouTrack account");
  EXPECT_NE(require_permission(forbidden, "Update Project", action).as_invalid(), nullptr);
  EXPECT_EQ(require_permission(not_found, "Update Project", action).message(), "HTTP 404 from https://h/api/p: gone");
  EXPECT_EQ(require_permission(unauthorized, "Update Project", action).message(), "HTTP 401 from https://h/api/p: who");
  EXPECT_NE(require_permission(board, "Read Project", action).as_board_not_found(), nullptr);
}

TEST(RestClientApiErrorTest, AmbiguityAndSuggestions) {
  // The count in the text is the number of candidates passed, here 2.
  EXPECT_EQ(ambiguous("board", "Team", {"Team (1)", "Team (2)"}).message(),
            "board 'Team' is ambiguous: 2 candidates share that name (Team (1), Team (2)); this command will not "
            "guess which one you mean");
  // No candidates give an empty string, and otherwise the text starts with a space, so the result
  // can be appended to a message without a check.
  EXPECT_EQ(suggestion({}), "");
  EXPECT_EQ(suggestion({"alpha"}), " (did you mean: alpha)");
  EXPECT_EQ(suggestion({"alpha", "beta"}), " (did you mean: alpha, beta)");

  // The message is that of the error alone; the "moved to In Progress" entry does not appear in
  // it.
  DailySyncFailure failure{{"moved to In Progress"}, ApiError::invalid("no such state")};
  EXPECT_EQ(failure.message(), "no such state");
}

}  // namespace
}  // namespace orvane::api
