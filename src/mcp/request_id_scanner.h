// The request id of a JSON-RPC message read as a stream of bytes, for a line
// too long to hold: the value of the top-level object's "id" member, found
// without keeping the text around it. Members nested deeper, and "id" inside
// strings, are passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/member_scanner.h"

namespace orvane::mcp {

class RequestIdScanner {
 public:
  // Longer ids are taken for none: an id is a short name, and what the
  // scanner keeps stays this small whatever the line.
  static constexpr std::size_t kMaxIdBytes = json::MemberScanner::kMaxValueBytes;

  // The next bytes of the message, in order, in pieces of any size.
  void feed(std::string_view bytes) { members_.feed(bytes); }

  // The id as its JSON text (a string with its quotes, or a number), once
  // the member has been read whole; empty when the message has no such
  // member, gives it twice, gives a value of another kind or one over the
  // bound, or is not an object.
  std::string id() const { return members_.value(0); }

 private:
  json::MemberScanner members_{"id"};
};

}  // namespace orvane::mcp
