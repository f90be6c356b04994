// The command fixture with standard input for confirmation questions, and a
// fake instance with three projects.
#pragma once

#include <string>
#include <vector>

#include "../fixture.h"

namespace orvane::testing {

class ProjectCommandTest : public CommandTest {
 protected:
  // ABC (led by Ann Lee), OLD (archived, no leader), NOL (a leader without a full name).
  static constexpr std::string_view kProjects = R"([
    {"id": "0-1", "shortName": "ABC", "name": "Alpha", "description": "first", "archived": false,
     "leader": {"id": "1-1", "login": "ann", "fullName": "Ann Lee"}},
    {"id": "0-2", "shortName": "OLD", "name": "Old", "archived": true},
    {"id": "0-3", "shortName": "NOL", "name": "No lead", "leader": {"id": "1-2", "login": "bob", "fullName": ""}}])";

  ProjectCommandTest() { yt.collection("/api/admin/projects", kProjects); }

  // The command line with --config naming the fake and `input` on standard input.
  CliResult run_in(std::vector<std::string> args, std::string input) const {
    args.insert(args.begin(), {"--config", config_path()});
    return CliRunner().home(home.path()).input(std::move(input)).run(args);
  }

  // Requests other than GET, as "METHOD path".
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : yt.journal())
      if (r.method != "GET") out.push_back(r.method + " " + r.path);
    return out;
  }
};

}  // namespace orvane::testing
