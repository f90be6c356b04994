// Write tools whose last YouTrack request fails once it went out, as both
// MCP transports must answer them: the write may have been made, what the
// call made before it, and to check before repeating it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_youtrack.h"

namespace orvane::testing {

// Each request's time limit in these cases; a reply held past it is held
// for minutes, so none arrives within it however slow the machine.
inline constexpr std::chrono::milliseconds kUncertainWriteLimit{2000};

struct UncertainWrite {
  std::string name;
  std::string tool;
  nlohmann::ordered_json arguments;
  Reply failing;  // the reply of the write that fails
  // Serves the tool's requests on `yt`, its failing write with `failing`.
  void (*serve)(FakeYouTrack& yt, const Reply& failing);
  // What the answer's text holds, "{url}" standing for the fake's base URL.
  std::vector<std::string> says;
  // The writes YouTrack must see, each exactly once: "POST /api/tags".
  std::vector<std::string> writes;
};

// create_issue, add_comment and add_issue_tag with `create`, each with its
// write's 2xx reply cut after its head and with it answered after the limit.
std::vector<UncertainWrite> uncertain_writes();

// The text of a tools/call answer: a JSON-RPC error's message, or the text
// of a result's content; and whether it is an error.
std::string answer_text(const nlohmann::ordered_json& answer);
bool answer_is_error(const nlohmann::ordered_json& answer);

// Each write of `yt` as "METHOD /path", context path and query removed.
std::vector<std::string> writes_seen(const FakeYouTrack& yt);

}  // namespace orvane::testing
