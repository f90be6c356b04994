// The issue commands against the fake YouTrack: `issue(...)` runs
// "orvane [global options] issue <args>", with standard input when given.
#pragma once

#include <string>
#include <vector>

#include "../fixture.h"

namespace orvane::testing {

class IssueTest : public CommandTest {
 protected:
  // `global` goes before "issue" (--dry-run, --quiet).
  CliResult issue(std::vector<std::string> args, std::vector<std::string> global = {}, std::string input = "") const {
    std::vector<std::string> line = {"--config", config_path()};
    line.insert(line.end(), global.begin(), global.end());
    line.push_back("issue");
    line.insert(line.end(), args.begin(), args.end());
    return CliRunner().home(home.path()).input(std::move(input)).run(line);
  }

  // The bodies of the requests with this method and path, in order.
  std::vector<std::string> bodies(std::string_view method, std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests(method, path)) out.push_back(r.body);
    return out;
  }

  // Every request received, as "METHOD target", in order.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : yt.journal()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

}  // namespace orvane::testing
