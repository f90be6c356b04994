// One sprint of an agile board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace orvane::models {

struct Sprint {
  std::string id;
  std::string name;
  bool isCurrent = false;
  // Absent is distinct from 0, which is the instant 1970-01-01 00:00. The type must be 64 bits
  // wide, as 32 signed bits hold less than 25 days of milliseconds.
  std::optional<std::int64_t> start;   // epoch milliseconds, UTC
  std::optional<std::int64_t> finish;  // epoch milliseconds, UTC
  bool archived = false;
  bool operator==(const Sprint&) const = default;
};

// Just id and name are marked required; a sprint without dates is a valid record.
constexpr auto describe(record::Of<Sprint>) {
  using namespace record;
  return schema<Sprint>("Sprint",
                        field("id", &Sprint::id, required),
                        field("name", &Sprint::name, required),
                        field("isCurrent", &Sprint::isCurrent),
                        field("start", &Sprint::start),
                        field("finish", &Sprint::finish),
                        field("archived", &Sprint::archived));
}

}  // namespace orvane::models
