// Documents the system assembles itself: the inspection of one issue and
// the timeline of a set of issues (output only), and the timeline settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "client/models/content.h"
#include "client/models/issue.h"
#include "client/models/link.h"
#include "client/models/sprint.h"

namespace orvane::models {

struct IssueInspect {
  Issue issue;
  std::vector<IssueComment> comments;
  std::vector<WorkItem> workItems;
  std::vector<Sprint> sprints;
  std::vector<IssueLink> links;
  std::vector<std::string> warnings;  // one per part whose read failed
  bool operator==(const IssueInspect&) const = default;
};

struct TimelineEntry {
  std::string id;  // the issue's readable id
  std::string summary;
  std::optional<std::string> start_date;  // "YYYY-MM-DD", UTC
  std::optional<std::int64_t> estimation_minutes;
  std::optional<std::string> end_date;
  std::optional<bool> end_date_stored;  // present exactly when end_date is
  std::optional<std::string> assignee;
  std::vector<std::string> dependencies;
  std::optional<std::string> parent;
  std::vector<std::string> children;
  bool operator==(const TimelineEntry&) const = default;
};

struct Timeline {
  std::vector<TimelineEntry> entries;
  bool operator==(const Timeline&) const = default;
};

// Which fields and link verbs the timeline reads. Its working day (480
// minutes) is separate from the 6-hour day of the duration display.
struct TimelineConfig {
  std::string start_date_field = "Start date";
  std::string estimation_field = "Estimation";
  std::string due_date_field = "Due date";
  std::string assignee_field = "Assignee";
  std::string dependency_link = "depends on";
  std::string aggregation_link = "parent for";
  std::int64_t minutes_per_day = 480;  // a value below 1 counts as 1
  bool operator==(const TimelineConfig&) const = default;

  static TimelineConfig defaults() { return TimelineConfig{}; }
};

constexpr auto describe(record::Of<IssueInspect>) {
  using namespace record;
  return schema<IssueInspect>("IssueInspect",
                              field("issue", &IssueInspect::issue),
                              field("comments", &IssueInspect::comments),
                              field("workItems", &IssueInspect::workItems),
                              field("sprints", &IssueInspect::sprints),
                              field("links", &IssueInspect::links),
                              field("warnings", &IssueInspect::warnings));
}

constexpr auto describe(record::Of<TimelineEntry>) {
  using namespace record;
  using E = TimelineEntry;
  return schema<E>("TimelineEntry",
                   field("id", &E::id),
                   field("summary", &E::summary),
                   field("start_date", &E::start_date, omit_absent),
                   field("estimation_minutes", &E::estimation_minutes, omit_absent),
                   field("end_date", &E::end_date, omit_absent),
                   field("end_date_stored", &E::end_date_stored, omit_absent),
                   field("assignee", &E::assignee, omit_absent),
                   field("dependencies", &E::dependencies),
                   field("parent", &E::parent, omit_absent),
                   field("children", &E::children));
}

constexpr auto describe(record::Of<Timeline>) {
  using namespace record;
  return schema<Timeline>("Timeline", field("entries", &Timeline::entries));
}

}  // namespace orvane::models
