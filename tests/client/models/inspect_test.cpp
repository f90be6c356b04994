// The inspection and timeline documents.
#include "client/models/inspect.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/models/record_cases.h"

namespace orvane::models {
namespace {

// Empty lists and empty texts of the inspection itself are written out, so a reader finds the same
// top-level members whether or not there was data.
TEST(InspectRecords, InspectionWritesEveryMember) {
  IssueInspect empty;
  empty.issue.idReadable = "A-1";
  EXPECT_EQ(testing::written(empty),
            R"({"issue":{"idReadable":"A-1","summary":"","description":"","customFields":[]},)"
            R"("comments":[],"workItems":[],"sprints":[],"links":[],"warnings":[]})");

  IssueInspect full = empty;
  // The unset third value is the comment's `updated`, which prints as null. The issue's unset
  // `resolved` is omitted instead, so absence is not shown the same way in both records.
  full.comments.push_back(IssueComment{"c", 1, std::nullopt, "hi", Author{"ada", ""}});
  // The default author still prints as an object with empty `login` and `fullName`.
  full.workItems.push_back(WorkItem{2, WorkDuration{30, "30m"}, Author{}, ""});
  IssueLink link;
  link.direction = "OUTWARD";
  link.linkType.name = "Relates";
  link.verb = "relates to";
  // The values are positional, so they depend on the declaration order of Issue. The last three
  // are its empty lists, of which only `customFields` is printed.
  link.issues.push_back(Issue{"A-2", "", "", std::nullopt, {}, {}, {}});
  full.links.push_back(link);
  full.warnings.push_back("sprints: forbidden");
  EXPECT_EQ(testing::written(full),
            R"({"issue":{"idReadable":"A-1","summary":"","description":"","customFields":[]},)"
            R"("comments":[{"id":"c","created":1,"updated":null,"text":"hi",)"
            R"("author":{"login":"ada","fullName":""}}],)"
            R"("workItems":[{"date":2,"duration":{"minutes":30,"presentation":"30m"},)"
            R"("author":{"login":"","fullName":""},"text":""}],"sprints":[],)"
            R"("links":[{"direction":"OUTWARD","linkType":{"name":"Relates","directed":false},)"
            R"("verb":"relates to","issues":[{"idReadable":"A-2","summary":"","description":"",)"
            R"("customFields":[]}]}],"warnings":["sprints: forbidden"]})");
}

// Three entries cover nothing set, everything set and a mix. Optional members vanish when unset,
// while `dependencies` and `children` stay as empty lists.
TEST(InspectRecords, TimelineOmitsAbsentMembersInOrder) {
  TimelineEntry bare{"A-1", "s", {}, {}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(testing::written(bare),
            R"({"id":"A-1","summary":"s","dependencies":[],"children":[]})");

  TimelineEntry stored{"A-2", "", "2024-01-01", 480, "2024-01-05", true, "Ada, Bo",
                       {"A-1"}, "A-0", {"A-3"}};
  EXPECT_EQ(testing::written(stored),
            R"({"id":"A-2","summary":"","start_date":"2024-01-01","estimation_minutes":480,)"
            R"("end_date":"2024-01-05","end_date_stored":true,"assignee":"Ada, Bo",)"
            R"("dependencies":["A-1"],"parent":"A-0","children":["A-3"]})");

  // `end_date_stored` is set to false here, not left unset, so it is printed. The missing start
  // date and assignee leave no trace, and the remaining members keep their order.
  TimelineEntry computed{"A-3", "", {}, 60, "2024-01-02", false, {}, {}, "A-0", {}};
  EXPECT_EQ(testing::written(computed),
            R"({"id":"A-3","summary":"","estimation_minutes":60,"end_date":"2024-01-02",)"
            R"("end_date_stored":false,"dependencies":[],"parent":"A-0","children":[]})");

  // encode indents by two spaces and keeps an empty list on one line.
  EXPECT_EQ(record::encode(Timeline{}), "{\n  \"entries\": []\n}");
}

// Pins the defaults used when nothing is configured, spelling and case included.
TEST(InspectRecords, TimelineDefaults) {
  const TimelineConfig c = TimelineConfig::defaults();
  EXPECT_EQ(c.start_date_field, "Start date");
  EXPECT_EQ(c.estimation_field, "Estimation");
  EXPECT_EQ(c.due_date_field, "Due date");
  EXPECT_EQ(c.assignee_field, "Assignee");
  EXPECT_EQ(c.dependency_link, "depends on");
  EXPECT_EQ(c.aggregation_link, "parent for");
  // A day here is eight hours, whereas humanize_duration counts six: 480 minutes is one day by
  // this setting but reads as 1d 2h there.
  EXPECT_EQ(c.minutes_per_day, 480);
}

}  // namespace
}  // namespace orvane::models
