/*
 * Strips markup from command descriptions and reports parse errors, then names both records to the
 * codec for input only.
 */
#include "client/models/command.h"

#include "base/record_codec.h"

namespace orvane::models {

// One pass with one flag: "<b>Fix</b> it" gives "Fix it". An unclosed "<" drops the rest, so "a <
// b" gives "a ".
std::string ParsedCommand::description_text() const {
  std::string out;
  out.reserve(description.size());
  bool in_tag = false;
  for (char c : description) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out.push_back(c);  // bytes of a UTF-8 sequence are never '<' or '>'
    }
  }
  return out;
}

// False for an empty command list.
bool CommandAssist::has_errors() const {
  for (const ParsedCommand& c : commands) {
    if (c.error) return true;
  }
  return false;
}

}  // namespace orvane::models

ORVANE_RECORD_INPUT(orvane::models::ParsedCommand);
ORVANE_RECORD_INPUT(orvane::models::CommandAssist);
