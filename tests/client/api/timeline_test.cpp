/*
 * Checks how issues become timeline entries and how a whole timeline is read from a fake YouTrack
 * server. The first tests decode issue JSON and convert it without any requests, covering dates,
 * estimations, assignees and links. The others build timelines from a list of ids or from a query,
 * where the query is first resolved to ids and each issue is then read on its own. The last one
 * measures how much reply memory is charged to a budget while a long timeline is built.
 */
#include "client/api/timeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "support/counting_budget.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"
#include "support/heap.h"
#include "support/timeline_project.h"

namespace orvane::api {
namespace {

using models::TimelineConfig;
using models::TimelineEntry;
using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;

constexpr std::int64_t kJan1 = 1704067200000;  // 2024-01-01T00:00:00Z
// Milliseconds in a day, 24 * 60 * 60 * 1000. kJan1 + 9 * kDay falls on 2024-01-10.
constexpr std::int64_t kDay = 86400000;

std::vector<std::string> ids_of(const models::Timeline& timeline) {
  std::vector<std::string> ids;
  for (const auto& entry : timeline.entries) ids.push_back(entry.id);
  return ids;
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed decode the test is
// marked as failed and goes on with an empty issue.
RawTimelineIssue issue_from(const std::string& json) {
  auto issue = record::decode<RawTimelineIssue>(json);
  EXPECT_TRUE(issue) << issue.error().to_string();
  return issue.value_or(RawTimelineIssue{});
}

// An issue holding these custom fields ("name": value pairs, written as JSON).
RawTimelineIssue with_fields(const std::string& fields) {
  std::string list;
  // The fields pass through a JSON object, which keeps their order but cannot hold one name twice.
  // A test that needs a repeated field has to write its JSON itself.
  auto parsed = nlohmann::ordered_json::parse("{" + fields + "}");
  // Each pair becomes one element of the customFields array, with a comma before all but the
  // first. The name is inserted as it stands, so it must need no JSON escaping.
  for (const auto& [name, value] : parsed.items())
    list += fmt::format("{}{{\"name\":\"{}\",\"value\":{}}}", list.empty() ? "" : ",", name, value.dump());
  return issue_from(fmt::format(R"({{"idReadable":"A-1","summary":"s","customFields":[{}]}})", list));
}

TEST(TimelineTest, DatesAndEstimation) {
  const std::string start = fmt::format(R"("Start date":{})", kJan1);
  // The computed end is the start plus the estimation in days, rounded up: 480 minutes at 480 per
  // day give one day and 2024-01-02, 481 give two and 2024-01-03. A rate of zero or less counts as
  // one minute per day, so 3 minutes end on 2024-01-04. An estimation that is not positive gives
  // no end but is still reported.
  struct Case {
    const char* name;
    std::string fields;
    std::int64_t minutes_per_day;
    std::optional<std::string> start, end;
    // Tells where the end came from: true for a stored due date, false for one computed from the
    // estimation, and empty when there is no end.
    std::optional<bool> stored;
    std::optional<std::int64_t> estimation;
  } cases[] = {
      {"two days", start + R"(,"Estimation":{"minutes":960})", 480, "2024-01-01", "2024-01-03", false, 960},
      {"481 minutes", start + R"(,"Estimation":{"minutes":481})", 480, "2024-01-01", "2024-01-03", false, 481},
      {"480 minutes", start + R"(,"Estimation":{"minutes":480})", 480, "2024-01-01", "2024-01-02", false, 480},
      {"1 minute", start + R"(,"Estimation":{"minutes":1})", 480, "2024-01-01", "2024-01-02", false, 1},
      {"1 per day", start + R"(,"Estimation":{"minutes":3})", 1, "2024-01-01", "2024-01-04", false, 3},
      {"0 per day", start + R"(,"Estimation":{"minutes":3})", 0, "2024-01-01", "2024-01-04", false, 3},
      {"negative per day", start + R"(,"Estimation":{"minutes":3})", -7, "2024-01-01", "2024-01-04", false, 3},
      {"due wins", start + fmt::format(R"(,"Estimation":{{"minutes":960}},"Due date":{})", kJan1 + 9 * kDay), 480,
       "2024-01-01", "2024-01-10", true, 960},
      {"due as object, no start", fmt::format(R"("Due date":{{"value":{}}})", kJan1 + kDay), 480, std::nullopt,
       "2024-01-02", true, std::nullopt},
      {"no start: no computed end", R"("Estimation":{"minutes":960})", 480, std::nullopt, std::nullopt, std::nullopt,
       960},
      {"zero estimation", start + R"(,"Estimation":{"minutes":0})", 480, "2024-01-01", std::nullopt, std::nullopt, 0},
      {"negative estimation", start + R"(,"Estimation":{"minutes":-5})", 480, "2024-01-01", std::nullopt,
       std::nullopt, -5},
      {"plain number is no estimation", start + R"(,"Estimation":960)", 480, "2024-01-01", std::nullopt,
       std::nullopt, std::nullopt},
      {"start as object", fmt::format(R"("Start date":{{"value":{}}})", kJan1 - 1), 480, "2023-12-31",
       std::nullopt, std::nullopt, std::nullopt},
      {"fractional start ignored", R"("Start date":1704067200000.5,"Estimation":{"minutes":9})", 480, std::nullopt,
       std::nullopt, std::nullopt, 9},
      {"huge estimation computes no end", start + R"(,"Estimation":{"minutes":9223372036854775807})", 480,
       "2024-01-01", std::nullopt, std::nullopt, 9223372036854775807},
      {"case-sensitive field names", fmt::format(R"("start date":{},"estimation":{{"minutes":9}})", kJan1), 480,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // All four results are checked in each case, so a value that should stay empty is tested as
  // strictly as one that is set. In "due wins" the estimation alone would give 2024-01-03, but the
  // due date 2024-01-10 is taken. One millisecond before kJan1 must give 2023-12-31, so days are
  // cut in UTC.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimelineConfig config;
    config.minutes_per_day = c.minutes_per_day;
    const TimelineEntry entry = timeline_entry_from_issue(with_fields(c.fields), config);
    EXPECT_EQ(entry.start_date, c.start);
    EXPECT_EQ(entry.end_date, c.end);
    EXPECT_EQ(entry.end_date_stored, c.stored);
    EXPECT_EQ(entry.estimation_minutes, c.estimation);
  }
}

TEST(TimelineTest, OnlyTheFirstFieldOfANameCounts) {
  // The first "Start date" is null and the second holds a real date; the null one decides, so no
  // start is set. The second "Assignee" is ignored in the same way, and Cy does not appear.
  auto issue = issue_from(fmt::format(
      R"({{"idReadable":"A-1","customFields":[{{"name":"Start date","value":null}},{{"name":"Start date","value":{}}},)"
      R"({{"name":"Assignee","value":[{{"fullName":"Ann","login":"a"}},{{"login":"b"}},{{"fullName":"Bob"}}]}},)"
      R"({{"name":"Assignee","value":{{"fullName":"Cy"}}}}]}})",
      kJan1));
  const TimelineEntry entry = timeline_entry_from_issue(issue, TimelineConfig{});
  EXPECT_EQ(entry.id, "A-1");
  // An issue without a summary still decodes, with an empty string in its place.
  EXPECT_EQ(entry.summary, "");
  EXPECT_FALSE(entry.start_date);
  // Several assignees are joined by a comma and a space. The one with only a login is left out
  // rather than shown by login.
  EXPECT_EQ(entry.assignee, "Ann, Bob");
  EXPECT_FALSE(timeline_entry_from_issue(with_fields(R"("Assignee":null)"), TimelineConfig{}).assignee);
}

TEST(TimelineTest, LinksGiveDependenciesParentAndChildren) {
  auto issue = issue_from(R"({"idReadable":"A-1","summary":"s","links":[
    {"direction":"OUTWARD","linkType":{"name":"Subtask","sourceToTarget":"Parent For","targetToSource":"subtask of"},
     "issues":[{"idReadable":"C-1"},{"idReadable":"C-2"}]},
    {"direction":"INWARD","linkType":{"name":"Subtask","sourceToTarget":"parent for","targetToSource":"subtask of"},
     "issues":[{"idReadable":"P-1"},{"idReadable":"P-2"}]},
    {"direction":"INWARD","linkType":{"name":"Subtask","sourceToTarget":"parent for","targetToSource":"subtask of"},
     "issues":[{"idReadable":"P-3"}]},
    {"linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for"},
     "issues":[{"idReadable":"D-1"},{"idReadable":"D-1"}]},
    {"direction":"INWARD","linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for"},
     "issues":[{"idReadable":"R-1"}]},
    {"direction":"BOTH","linkType":{"name":"Relates","sourceToTarget":"relates to"},"issues":[{"idReadable":"X-1"}]}
  ]})");
  TimelineConfig config;
  // Written in capitals to show that the link phrase is compared without regard to case.
  config.dependency_link = "DEPENDS ON";
  const TimelineEntry entry = timeline_entry_from_issue(issue, config);
  // A link without a direction is read by its sourceToTarget phrase, so D-1 counts. The INWARD one
  // reads "is required for", so R-1 is no dependency. An issue named twice stays in the list
  // twice.
  EXPECT_EQ(entry.dependencies, (std::vector<std::string>{"D-1", "D-1"}));
  EXPECT_EQ(entry.children, (std::vector<std::string>{"C-1", "C-2"}));
  // An entry has a single parent: the first issue of the first matching link wins, and P-2 and P-3
  // are dropped.
  EXPECT_EQ(entry.parent, "P-1");

  // The JSON form: optional members left out, lists always present.
  EXPECT_EQ(json::compact(record::to_value(entry)),
            R"({"id":"A-1","summary":"s","dependencies":["D-1","D-1"],"parent":"P-1","children":["C-1","C-2"]})");
}

TEST(TimelineTest, BuildFromIdsReadsEachIssueInOrder) {
  FakeYouTrack yt;
  // Sends back the id as it stands in the path, still escaped. The entry ids below are therefore
  // "B%202", which shows that an entry takes its id from the reply and not from the selector.
  yt.on("GET", "/api/issues/{id}", [](const RecordedRequest& r) {
    return Reply::json(fmt::format(R"({{"idReadable":"{}","summary":"s"}})", r.capture("id")));
  });
  auto timeline = build_timeline(fake_client(yt), TimelineSelector::of_ids({"B 2", "A-1", "B 2"}), TimelineConfig{});
  ASSERT_TRUE(timeline) << timeline.error().message();
  std::vector<std::string> ids, targets;
  for (const auto& e : timeline->entries) ids.push_back(e.id);
  for (const auto& r : yt.journal()) targets.push_back(r.target);
  EXPECT_EQ(ids, (std::vector<std::string>{"B%202", "A-1", "B%202"}));
  const std::string fields = std::string("?fields=") + std::string(kTimelineIssueFields);
  // The repeated id is read a second time: ids are neither sorted nor merged, so entries match the
  // selector one for one.
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/issues/B%202" + fields, "/api/issues/A-1" + fields,
                                               "/api/issues/B%202" + fields}));
  // Spelled out in full, because the comparison above uses the constant itself and would not
  // notice a change to it.
  EXPECT_EQ(kTimelineIssueFields,
            "idReadable,summary,customFields(name,value(login,fullName,presentation,name,minutes)),"
            "links(direction,linkType(name,sourceToTarget,targetToSource),issues(idReadable))");

  // Emptied so that the check below speaks only for the empty selector, which must succeed without
  // sending a request.
  yt.clear_journal();
  auto empty = build_timeline(fake_client(yt), TimelineSelector::of_ids({}), TimelineConfig{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_TRUE(yt.journal().empty());
}

TEST(TimelineTest, BuildFromQuery) {
  FakeYouTrack yt;
  yt.on("GET", "/api/issues", Reply::json(R"([{"idReadable":"A-2"},{"idReadable":"A-1"}])"));
  // Two replies for two issue reads: A-2 succeeds and A-1 gets the 404. Resolving the ids uses
  // only the list route, so it does not use up either of them.
  yt.script("GET", "/api/issues/{id}",
            {Reply::json(R"({"idReadable":"A-2"})"), Reply::error(404)});
  const auto client = fake_client(yt);

  auto ids = resolve_timeline_ids(client, TimelineSelector::of_query("project: A #Unresolved"));
  ASSERT_TRUE(ids) << ids.error().message();
  // The hits keep the server's order, A-2 before A-1.
  EXPECT_EQ(*ids, (std::vector<std::string>{"A-2", "A-1"}));
  // The query is escaped as one value: the colon becomes %3A, the space %20 and the # %23. A bare
  // # would otherwise start a fragment and cut the query short.
  EXPECT_EQ(yt.journal().at(0).target,
            "/api/issues?fields=idReadable&query=project%3A%20A%20%23Unresolved&$top=100&$skip=0");

  // The second issue read fails: no partial timeline.
  auto timeline = build_timeline(client, TimelineSelector::of_query("project: A"), TimelineConfig{});
  ASSERT_FALSE(timeline);
  ASSERT_NE(timeline.error().as_client(), nullptr);
  EXPECT_TRUE(timeline.error().as_client()->is_status(404));
}

TEST(TimelineTest, HitsAndIssuesNeedTheirReadableId) {
  FakeYouTrack yt;
  // The second hit has only the internal id. That does not replace the readable one, so the whole
  // list fails to decode instead of losing one hit.
  yt.on("GET", "/api/issues", Reply::json(R"([{"idReadable":"A-1"},{"id":"2-1"}])"));
  yt.on("GET", "/api/issues/{id}", Reply::json(R"({"summary":"no id"})"));
  const auto client = fake_client(yt);
  auto ids = resolve_timeline_ids(client, TimelineSelector::of_query("x"));
  ASSERT_FALSE(ids);
  ASSERT_NE(ids.error().as_client(), nullptr);
  EXPECT_NE(ids.error().as_client()->as_decode(), nullptr);
  // Selecting by id skips the search, so this error comes from reading the issue itself. Its
  // message names the address that was read.
  auto timeline = build_timeline(client, TimelineSelector::of_ids({"A-1"}), TimelineConfig{});
  ASSERT_FALSE(timeline);
  EXPECT_NE(timeline.error().as_client()->as_decode(), nullptr);
  EXPECT_TRUE(timeline.error().message().starts_with(
      fmt::format("decode response from {}/api/issues/A-1?fields=", yt.base_url())));
}

// A long timeline's charge follows what it keeps: each issue's text, tree and
// record are given back once its entry is made, and the list of ids once
// every issue is read, so the most charged at once stays near what the
// entries hold, as the allocator counts them, where keeping each record's
// charge would pass it many times over. The entries are those read without
// a budget.
TEST(TimelineTest, ALongTimelinesChargeFollowsWhatItKeeps) {
  // Large enough that charges kept for every record would far outgrow the entries, and that the
  // query has to read many pages of 100.
  constexpr int kIssues = 2000;
  FakeYouTrack yt;
  orvane::testing::serve_timeline_project(yt, kIssues);
  const auto unbudgeted = build_timeline(fake_client(yt), TimelineSelector::of_query("project: T"), TimelineConfig{});
  ASSERT_TRUE(unbudgeted) << unbudgeted.error().debug_string();
  // The same issues are chosen both ways, the second time by the ids the first run found, so both
  // runs must equal the timeline built without a budget.
  for (const auto& selector : {TimelineSelector::of_query("project: T"), TimelineSelector::of_ids(ids_of(*unbudgeted))}) {
    SCOPED_TRACE(selector.value.index());
    // A new budget for each selector, since the highest charge of one run must not count for the
    // next. It is declared before the client that points to it, so it outlives that client.
    orvane::testing::CountingBudget budget;
    client::ClientOptions options = orvane::testing::kNoRetryPauses;
    options.reply_budget = &budget;
    auto timeline = build_timeline(fake_client(yt, options), selector, TimelineConfig{});
    ASSERT_TRUE(timeline) << timeline.error().debug_string();
    ASSERT_EQ(timeline->entries.size(), static_cast<std::size_t>(kIssues));
    EXPECT_EQ(*timeline, *unbudgeted);
    // The entries are measured by freeing them: heap use before, minus heap use after. The clear
    // alone would keep the vector's own storage, hence the shrink_to_fit. The comparison with
    // unbudgeted has to come first, while the entries still exist.
    const std::size_t with = orvane::testing::heap_in_use();
    timeline->entries.clear();
    timeline->entries.shrink_to_fit();
    const std::size_t entries = with - orvane::testing::heap_in_use();
    // The charge still held must cover at least what the entries took, so memory that is kept does
    // not go uncounted.
    EXPECT_GE(budget.held, entries);
    // Allows half as much again for what is charged only for a time: if the entries hold 1000000
    // bytes, the peak may reach 1500000.
    EXPECT_LE(budget.most, entries * 3 / 2) << "the entries hold " << entries << " bytes";
  }
}

}  // namespace
}  // namespace orvane::api
