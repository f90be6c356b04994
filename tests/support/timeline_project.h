// A project of many issues as the timeline reads them, on the fake YouTrack:
// the id search "/api/issues" lists T-0 ... T-(count-1), and each issue
// "/api/issues/T-<n>" holds what YouTrack gives for the timeline's
// projection: twelve custom fields (dates, estimation and assignee among
// them) and seven link slots (a dependency chain, groups of ten under a
// parent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/fake_youtrack.h"

namespace orvane::testing {

// Derives the JSON of issue T-i from its number alone, so no issue data is stored and the same
// number gives the same issue each time. The number picks the dates, state, assignee and estimate
// by remainders, and the links by its neighbours and its group of ten. serve_timeline_project
// registers the search list up front and builds each issue when it is requested.
inline std::string timeline_issue_json(int i) {
  constexpr std::int64_t kDay = 86'400'000;
  // In milliseconds, wrapping after 365 days: issue 366 starts one day after the base, at
  // 1'704'153'600'000.
  const std::int64_t start = 1'704'067'200'000 + (i % 365) * kDay;
  const auto link = [](const char* direction, const char* name, const char* outward, const char* inward,
                       const std::vector<int>& ids) {
    // Doubled braces are literal ones to fmt. With no ids the slot is still written, with an empty
    // "issues" array.
    std::vector<std::string> issues;
    for (int id : ids) issues.push_back(fmt::format(R"({{"idReadable":"T-{}","$type":"Issue"}})", id));
    return fmt::format(
        R"({{"direction":"{}","linkType":{{"name":"{}","sourceToTarget":"{}","targetToSource":"{}",)"
        R"("$type":"IssueLinkType"}},"issues":[{}],"$type":"IssueLink"}})",
        direction, name, outward, inward, fmt::join(issues, ","));
  };
  // Issue 37 has head 30, so it names T-30 as its parent, while T-30 itself lists T-31 to T-39 as
  // children and has no parent.
  const int head = i - i % 10;
  const std::vector<int> children = i == head ? std::vector<int>{i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7, i + 8, i + 9}
                                              : std::vector<int>{};
  // The two ends of a dependency have to agree: T-5 names T-4 in its outward slot, and T-4 names
  // T-5 in its inward one. Ids are not held against the project's size, so the last issue also
  // names its successor.
  const std::vector<std::string> links = {
      link("BOTH", "Relates", "relates to", "relates to", i % 7 == 0 ? std::vector<int>{i + 3} : std::vector<int>{}),
      link("OUTWARD", "Depend", "depends on", "is required for", i > 0 ? std::vector<int>{i - 1} : std::vector<int>{}),
      link("INWARD", "Depend", "depends on", "is required for", {i + 1}),
      link("OUTWARD", "Duplicate", "duplicates", "is duplicated by", {}),
      link("INWARD", "Duplicate", "duplicates", "is duplicated by", {}),
      link("OUTWARD", "Subtask", "parent for", "subtask of", children),
      link("INWARD", "Subtask", "parent for", "subtask of", i == head ? std::vector<int>{} : std::vector<int>{head}),
  };
  // Goes into the JSON unquoted, so "null" becomes a real null: issue 3 is due seven days after
  // its start, issue 4 has no due date.
  const std::string due = i % 3 == 0 ? fmt::format("{}", start + 7 * kDay) : "null";
  // Issue 12 gets "State 0", "user12", an estimate of 480 * 3 = 1440 minutes shown as "3d", and 4
  // story points.
  return fmt::format(
      R"({{"idReadable":"T-{0}","summary":"Timeline issue {0}","customFields":[)"
      R"({{"name":"Priority","value":{{"name":"Normal","$type":"EnumBundleElement"}},"$type":"SingleEnumIssueCustomField"}},)"
      R"({{"name":"Type","value":{{"name":"Task","$type":"EnumBundleElement"}},"$type":"SingleEnumIssueCustomField"}},)"
      R"({{"name":"State","value":{{"name":"State {1}","$type":"StateBundleElement"}},"$type":"StateIssueCustomField"}},)"
      R"({{"name":"Subsystem","value":null,"$type":"SingleOwnedIssueCustomField"}},)"
      R"({{"name":"Assignee","value":{{"login":"user{2}","fullName":"User Number {2}","$type":"User"}},)"
      R"("$type":"SingleUserIssueCustomField"}},)"
      R"({{"name":"Fix versions","value":[{{"name":"2.0","$type":"VersionBundleElement"}}],)"
      R"("$type":"MultiVersionIssueCustomField"}},)"
      R"({{"name":"Affected versions","value":[],"$type":"MultiVersionIssueCustomField"}},)"
      R"({{"name":"Estimation","value":{{"minutes":{3},"presentation":"{4}d","$type":"PeriodValue"}},)"
      R"("$type":"PeriodIssueCustomField"}},)"
      R"({{"name":"Spent time","value":null,"$type":"PeriodIssueCustomField"}},)"
      R"({{"name":"Start date","value":{5},"$type":"DateIssueCustomField"}},)"
      R"({{"name":"Due date","value":{6},"$type":"DateIssueCustomField"}},)"
      R"({{"name":"Story points","value":{7},"$type":"SimpleIssueCustomField"}}],"links":[{8}],"$type":"Issue"}})",
      i, i % 4, i % 50, 480 * (1 + i % 5), 1 + i % 5, start, due, i % 8, fmt::join(links, ","));
}

// The project of `count` issues served by `yt`.
inline void serve_timeline_project(FakeYouTrack& yt, int count) {
  std::vector<std::string> hits;
  for (int i = 0; i < count; ++i) hits.push_back(fmt::format(R"({{"id":"T-{0}","idReadable":"T-{0}"}})", i));
  yt.collection("/api/issues", fmt::format("[{}]", fmt::join(hits, ",")));
  yt.on("GET", "/api/issues/{id}", [](const RecordedRequest& r) {
    // The number is what follows the dash: "T-42" gives 42. It is not checked against `count`, so
    // a link past the end of the list can still be followed.
    const std::string id = r.capture("id");
    return Reply::json(timeline_issue_json(std::stoi(id.substr(id.find('-') + 1))));
  });
}

}  // namespace orvane::testing
