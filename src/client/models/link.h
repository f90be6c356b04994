// Issue links, link types and the compact link summary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "client/models/issue.h"

namespace orvane::models {

struct IssueLinkType {
  std::string name;
  std::optional<std::string> localizedName;
  std::optional<std::string> sourceToTarget;  // verb of the outward slot
  std::optional<std::string> targetToSource;  // verb of the inward slot
  bool directed = false;
  bool operator==(const IssueLinkType&) const = default;
};

// One link slot of an issue, seen from the issue whose links were read.
struct IssueLink {
  std::string id;
  std::optional<std::string> direction;  // "OUTWARD", "INWARD" or "BOTH"
  IssueLinkType linkType;
  std::optional<std::string> verb;  // never read; set from resolve_verb()
  std::vector<Issue> issues;
  bool operator==(const IssueLink&) const = default;

  // The link type's targetToSource for the direction "INWARD" (exactly),
  // its sourceToTarget otherwise; no fallback to the other verb.
  std::optional<std::string> resolve_verb() const;
};

// Output only: one slot in the compact form of the link listing tool.
struct IssueLinkSummary {
  std::string link_type;
  std::string direction;
  std::optional<std::string> verb;
  std::vector<std::string> targets;
  bool operator==(const IssueLinkSummary&) const = default;
};

constexpr auto describe(record::Of<IssueLinkType>) {
  using namespace record;
  return schema<IssueLinkType>(
      "IssueLinkType",
      field("name", &IssueLinkType::name, null_empty),
      field("localizedName", &IssueLinkType::localizedName, omit_absent),
      field("sourceToTarget", &IssueLinkType::sourceToTarget, omit_absent),
      field("targetToSource", &IssueLinkType::targetToSource, omit_absent),
      field("directed", &IssueLinkType::directed, null_empty));
}

constexpr auto describe(record::Of<IssueLink>) {
  using namespace record;
  return schema<IssueLink>("IssueLink",
                           field("id", &IssueLink::id, omit_empty),
                           field("direction", &IssueLink::direction, omit_absent),
                           field("linkType", &IssueLink::linkType),
                           field("verb", &IssueLink::verb, write_only | omit_absent),
                           field("issues", &IssueLink::issues));
}

constexpr auto describe(record::Of<IssueLinkSummary>) {
  using namespace record;
  return schema<IssueLinkSummary>("IssueLinkSummary",
                                  field("link_type", &IssueLinkSummary::link_type),
                                  field("direction", &IssueLinkSummary::direction),
                                  field("verb", &IssueLinkSummary::verb, omit_absent),
                                  field("targets", &IssueLinkSummary::targets));
}

}  // namespace orvane::models
