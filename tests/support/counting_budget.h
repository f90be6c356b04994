// A reply budget that refuses nothing and counts what is charged and given
// back, and the most held at once: for the tests that bound what a read
// holds against what it keeps. A body is counted twice, as it is held by
// its transfer and by the text handed on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "client/client.h"

namespace orvane::testing {

class CountingBudget final : public client::ReplyBudget {
 public:
  bool take(std::size_t bytes) override { return add(2 * bytes); }
  bool build(std::size_t bytes) override { return add(bytes); }
  std::string refusal() const override { return ""; }
  void release(std::size_t bytes) override { held -= bytes; }
  void release_reply(std::size_t bytes) override { held -= 2 * bytes; }
  std::size_t held = 0, most = 0;

 private:
  bool add(std::size_t bytes) {
    held += bytes;
    most = std::max(most, held);
    return true;
  }
};

}  // namespace orvane::testing
