// The timeline (Gantt view) of a set of issues: start, end (the stored due
// date or one computed from start and estimation), estimation, assignees,
// dependencies, parent and children, from the fields and link verbs a
// TimelineConfig names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/inspect.h"
#include "client/models/issue.h"

namespace orvane::api {

// Which issues go on the timeline.
struct TimelineSelector {
  struct Ids {
    std::vector<std::string> ids;  // used as given, in order, duplicates kept
  };
  struct Query {
    std::string query;
  };
  std::variant<Ids, Query> value;

  static TimelineSelector of_ids(std::vector<std::string> ids) { return {Ids{std::move(ids)}}; }
  static TimelineSelector of_query(std::string query) { return {Query{std::move(query)}}; }
};

// An issue named by its readable id alone: a hit of the id search, an issue
// a link lists.
struct ReadableId {
  std::string idReadable;
  bool operator==(const ReadableId&) const = default;
};

// A link of an issue as the timeline reads it: its direction, its type's
// two verbs, and the issues it lists.
struct TimelineLinkType {
  std::optional<std::string> sourceToTarget;
  std::optional<std::string> targetToSource;
  bool operator==(const TimelineLinkType&) const = default;
};
struct TimelineLink {
  std::optional<std::string> direction;  // "OUTWARD", "INWARD" or "BOTH"
  TimelineLinkType linkType;
  std::vector<ReadableId> issues;
  bool operator==(const TimelineLink&) const = default;
};

// One issue as the timeline reads it.
struct RawTimelineIssue {
  std::string idReadable;
  std::string summary;
  std::vector<models::CustomField> customFields;
  std::vector<TimelineLink> links;
  bool operator==(const RawTimelineIssue&) const = default;
};

inline constexpr std::string_view kTimelineIssueFields =
    "idReadable,summary,customFields(name,value(login,fullName,presentation,name,minutes)),"
    "links(direction,linkType(name,sourceToTarget,targetToSource),issues(idReadable))";

ApiResult<std::vector<std::string>> resolve_timeline_ids(const client::Client& client,
                                                         const TimelineSelector& selector);
// Reads the issues one after another; the first failed read fails the whole
// timeline. Each issue's record is given back to the client's reply room once
// its entry is made; the entries are charged to it as they are kept.
ApiResult<models::Timeline> build_timeline(const client::Client& client, const TimelineSelector& selector,
                                           const models::TimelineConfig& config);
models::TimelineEntry timeline_entry_from_issue(const RawTimelineIssue& issue, const models::TimelineConfig& config);

}  // namespace orvane::api
