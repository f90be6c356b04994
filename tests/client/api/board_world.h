// A fake YouTrack holding two boards ("Team" with columns, projects and
// sprints; "Ops" with nothing), three projects, two users, custom fields,
// saved searches and groups: what the board, sprint and board-update
// operations look up.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api::board_test {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;

// Two columns are both presented as "Doing", so a lookup by that text meets c2 and c3 and has to
// deal with the tie, while "Open" and "Done" each name one column.
inline constexpr const char* kTeamBoard = R"({"id":"B1","name":"Team","columnSettings":{"id":"cs1","columns":[
    {"id":"c1","presentation":"Open"},{"id":"c2","presentation":"Doing"},
    {"id":"c3","presentation":"Doing"},{"id":"c4","presentation":"Done"}]}})";

struct BoardWorld {
  FakeYouTrack yt;
  // Declared after yt because members are built in declaration order and the initializer passes yt
  // to fake_client.
  client::Client client = fake_client(yt);

  BoardWorld() {
    // The Ops object doubles its braces because it is part of the format string. kTeamBoard goes
    // in as an argument, so its single braces are copied as they are.
    yt.collection("/api/agiles", fmt::format(R"([{},{{"id":"B2","name":"Ops"}}])", kTeamBoard));
    yt.collection("/api/agiles/B1/projects", R"([{"id":"0-1","shortName":"APP","name":"Application"}])");
    yt.collection("/api/agiles/B1/sprints", R"([{"id":"s1","name":"Sprint 1"},{"id":"s2","name":"Sprint 2"}])");
    yt.collection("/api/agiles/B2/projects", "[]");
    yt.collection("/api/agiles/B2/sprints", "[]");
    // WEB is named "APP", which is also the short name of 0-1, so the order of short-name and name
    // matching decides the result. Two projects named "Operations" make that name ambiguous,
    // though their short names differ.
    yt.collection("/api/admin/projects", R"([
        {"id":"0-1","shortName":"APP","name":"Application"},
        {"id":"0-2","shortName":"WEB","name":"APP"},
        {"id":"0-3","shortName":"OPS","name":"Operations"},
        {"id":"0-4","shortName":"OPS2","name":"Operations"}])");
    // "Twin" occurs twice, once as an enum and once as a state field, so its name alone does not
    // settle the id or the type.
    yt.collection("/api/admin/customFieldSettings/customFields", R"([
        {"id":"f1","name":"Stage","fieldType":{"id":"state[1]","valueType":"state"}},
        {"id":"f2","name":"Team","fieldType":{"id":"enum[1]","valueType":"enum"}},
        {"id":"f3","name":"Estimate","fieldType":{"id":"period","valueType":"period"}},
        {"id":"f4","name":"Twin","fieldType":{"id":"enum[1]","valueType":"enum"}},
        {"id":"f5","name":"Twin","fieldType":{"id":"state[1]","valueType":"state"}}])");
    yt.collection("/api/savedQueries", R"([
        {"id":"q1","name":"Backlog","query":"#Unresolved"},
        {"id":"q2","name":"Mine","query":"for: me"},
        {"id":"q3","name":"Mine","query":"for: me #Bug"}])");
    yt.collection("/api/groups", R"([{"id":"g1","name":"Developers"},{"id":"g2","name":"Managers"}])");
    // Logins other than ann get a 404, which lets a lookup of an unknown user fail. The path
    // /api/users/me fits this pattern too, but is answered by its own route below.
    yt.on("GET", "/api/users/{login}", [](const RecordedRequest& r) {
      if (r.capture("login") != "ann") return Reply::error(404);
      return Reply::json(R"({"id":"1-2","login":"ann","fullName":"Ann"})");
    });
    yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"root","fullName":"Root"})"));
  }

  // Every request target so far, as "METHOD target".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : yt.journal()) out.push_back(r.method + " " + r.target);
    return out;
  }
  // The requests other than GETs.
  std::vector<RecordedRequest> writes() const {
    std::vector<RecordedRequest> out;
    // A POST that merely previews would count as a write here, since the method is the sole
    // criterion.
    for (auto& r : yt.journal())
      if (r.method != "GET") out.push_back(r);
    return out;
  }
};

}  // namespace orvane::api::board_test
