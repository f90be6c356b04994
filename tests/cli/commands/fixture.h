// A fake YouTrack, a temporary home and a config file naming the fake, for
// running commands in process.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/fake_youtrack.h"
#include "support/temp_home.h"

namespace orvane::testing {

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    home.write("orvane.yml", fmt::format("url: {}\ntoken: {}\n", yt.base_url(), FakeYouTrack::kToken));
  }

  std::string config_path() const { return (home.path() / "orvane.yml").string(); }

  // The command line with --config naming the fake server.
  CliResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config", config_path()});
    return CliRunner().home(home.path()).run(args);
  }

  // The request targets sent with this method and path, in order.
  std::vector<std::string> targets(std::string_view method, std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests(method, path)) out.push_back(r.target);
    return out;
  }

  TempHome home;
  FakeYouTrack yt;
};

}  // namespace orvane::testing
