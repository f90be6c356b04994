/*
 * Reads lists page by page from a fake YouTrack, as raw JSON with fetch_all_pages and through a
 * decoder with fetch_all_pages_with, and checks the records, the errors and the memory charged for
 * them. A test sets the fake's replies first, makes a client on it, reads, then compares the
 * result with the journal of requests the fake received. The budget tests hand the client a
 * pointer to a budget on the test's own stack, so the budget has to outlive the client. Growing a
 * list within its room and reading nested strings are checked without a server.
 */
#include "client/paging.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "client/api/records.h"
#include "client/models/content.h"
#include "support/counting_budget.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"
#include "support/heap.h"

namespace orvane::api {
namespace {

using orvane::testing::CountingBudget;
using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// Builds a JSON array whose ids run from `from` to `from + count - 1`: items(100, 2) holds 1-100
// and 1-101, and a count of 0 gives "[]". The doubled braces are fmt's escape for a literal brace.
std::string items(int from, int count) {
  std::vector<std::string> parts;
  for (int i = from; i < from + count; ++i) parts.push_back(fmt::format(R"({{"id":"1-{}","login":"u{}"}})", i, i));
  return fmt::format("[{}]", fmt::join(parts, ","));
}

// Only a page of fewer than 100 records ends the read. A list of exactly 100 therefore costs a
// second request, which comes back empty, while 250 takes three, of 100, 100 and 50 records.
TEST(RestClientPagingTest, ReadsPagesOfAHundredUntilAShortOne) {
  struct Case {
    int size;
    std::vector<std::string> targets;
  } cases[] = {
      {0, {"/api/users?fields=id,login&$top=100&$skip=0"}},
      {99, {"/api/users?fields=id,login&$top=100&$skip=0"}},
      {100, {"/api/users?fields=id,login&$top=100&$skip=0", "/api/users?fields=id,login&$top=100&$skip=100"}},
      {250,
       {"/api/users?fields=id,login&$top=100&$skip=0", "/api/users?fields=id,login&$top=100&$skip=100",
        "/api/users?fields=id,login&$top=100&$skip=200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FakeYouTrack yt;
    yt.collection("/api/users", items(0, c.size));
    auto all = fetch_all_pages(fake_client(yt), "/api/users?fields=id,login");
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_EQ(all->size(), static_cast<std::size_t>(c.size));
    // The ids are compared by position, so a page repeated, dropped or joined out of order shows
    // even when the total is right.
    for (int i = 0; i < c.size; ++i) EXPECT_EQ((*all)[i]["id"], fmt::format("1-{}", i));
    std::vector<std::string> targets;
    for (const auto& r : yt.journal()) targets.push_back(r.target);
    EXPECT_EQ(targets, c.targets);
  }
}

// The 200 records of the two good pages are not handed out as a partial list: the caller gets the
// error alone.
TEST(RestClientPagingTest, AFailingPageFailsTheWholeRead) {
  FakeYouTrack yt;
  // Both good pages are full, which is what makes the reader go on to the third request, at
  // $skip=200, and meet the 403.
  yt.script("GET", "/api/users", {Reply::json(items(0, 100)), Reply::json(items(100, 100)), Reply::error(403)});
  const auto client = fake_client(yt);
  auto all = fetch_all_pages(client, "/api/users?fields=id");
  ASSERT_FALSE(all);
  ASSERT_NE(all.error().as_client(), nullptr);
  EXPECT_TRUE(all.error().as_client()->is_status(403));
  // Only the start of the message is fixed, as far as the colon; the text after it is left open.
  EXPECT_TRUE(all.error().message().starts_with(
      fmt::format("HTTP 403 from {}/api/users?fields=id&$top=100&$skip=200: ", yt.base_url())))
      << all.error().message();
  // Three requests in all: the 403 is neither tried again nor followed by a further page.
  EXPECT_EQ(yt.journal().size(), 3u);
}

// The URL in a decode error is that of the page that failed, paging parameters included, so the
// bad page can be asked for again by hand.
TEST(RestClientPagingTest, PagesThatDoNotDecodeNameTheirUrl) {
  FakeYouTrack yt;
  // The first page is full so that a second is read; that one is valid JSON but no array, hence
  // $skip=100 in the expected URL.
  yt.script("GET", "/api/tags", {Reply::json(items(0, 100)), Reply::json(R"({"not":"an array"})")});
  const auto client = fake_client(yt);
  auto raw = fetch_all_pages(client, "/api/tags?fields=id");
  ASSERT_FALSE(raw);
  // as_client() may give null for an error of another kind, so it is tested before as_decode() is
  // called on it.
  const auto* d = raw.error().as_client() ? raw.error().as_client()->as_decode() : nullptr;
  ASSERT_NE(d, nullptr) << raw.error().debug_string();
  EXPECT_EQ(d->url, yt.base_url() + "/api/tags?fields=id&$top=100&$skip=100");

  // A typed decoder: its error becomes the decode cause.
  yt.script("GET", "/api/tags", {Reply::json("[1,2]")});
  int calls = 0;
  // The decoder gets the page's text and returns its elements. Two elements are fewer than 100, so
  // the read ends after this page.
  auto typed = fetch_all_pages_with<int>(client, "/api/tags?fields=id",
                                         [&](std::string_view body, const json::Room*) -> Result<std::vector<int>> {
    ++calls;
    if (body != "[1,2]") return fail("unexpected page");
    return std::vector<int>{1, 2};
  });
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, (std::vector<int>{1, 2}));
  // This decoder fails whatever the body, so the error must come from the first page, at $skip=0.
  auto broken = fetch_all_pages_with<int>(client, "/api/tags?fields=id",
                                          [](std::string_view, const json::Room*) -> Result<std::vector<int>> {
                                            return fail("missing field `id`");
                                          });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(),
            fmt::format("decode response from {}/api/tags?fields=id&$top=100&$skip=0: missing field `id`", yt.base_url()));
  // The message wraps the decoder's text with the URL; cause() gives that text back alone.
  EXPECT_EQ(broken.error().cause(), "missing field `id`");
}

// A list's growth is taken from its room as the bytes it reserves, whatever
// the size of its elements, and a growth refused leaves it as it was.
TEST(RestClientPagingTest, AListGrowsWithinItsRoomByTheBytesItReserves) {
  // One record is 1 KiB, so the room's 64 KiB stand for 64 records and the steps can be reckoned
  // in KiB.
  struct Record {
    char bytes[1024];
  };
  std::size_t taken = 0;
  // A refusal leaves `taken` untouched, and a request that lands on exactly 64 KiB still fits.
  const json::Room room = [&](std::size_t bytes) {
    if (taken + bytes > 64 * 1024) return false;
    taken += bytes;
    return true;
  };
  // The sizes asked for are 10, 20, 21, 40 and 41 records. The last would hold only 41 KiB, yet it
  // is refused: the room is charged for what the list would reserve, not for what its elements
  // fill.
  struct Step {
    std::size_t more;
    bool fits;
  } steps[] = {{10, true}, {10, true}, {1, true}, {19, true}, {1, false}};
  std::vector<Record> all;
  for (const Step& step : steps) {
    SCOPED_TRACE(all.size() + step.more);
    const std::size_t capacity = all.capacity();
    EXPECT_EQ(grow_within(all, step.more, &room), step.fits);
    if (step.fits) {
      EXPECT_GE(all.capacity(), all.size() + step.more);
      // The growth was granted just before, so this resize stays within the capacity and allocates
      // nothing that the room did not see.
      all.resize(all.size() + step.more);
    } else {
      EXPECT_EQ(all.capacity(), capacity);
    }
    // Holds after the refused step too: the room has been charged for at least the whole capacity.
    EXPECT_GE(taken, all.capacity() * sizeof(Record));
  }
}

// A budget that refuses what is built past `limit` bytes; bodies are free.
class BuildBudget final : public client::ReplyBudget {
 public:
  explicit BuildBudget(std::size_t limit) : limit_(limit) {}
  bool take(std::size_t) override { return true; }
  // The bytes are added before the comparison, so a refused request is counted as well. The total
  // then stays above the limit, and each later request is refused too.
  bool build(std::size_t bytes) override {
    built += bytes;
    return built <= limit_;
  }
  std::string refusal() const override { return "past the budget"; }
  // Read by the test once the read has ended, to tell that the limit was really passed.
  std::size_t built = 0;

 private:
  std::size_t limit_;
};

// Pages without end of records that hold next to nothing still fill the
// client's budget as they accumulate (their trees, the records and the list
// that keeps them), so the read ends after a bounded number of pages, raw
// or typed, with a decode error of the page that passed it.
TEST(RestClientPagingTest, PagesWithoutEndOfSmallRecordsEndAtTheBudget) {
  FakeYouTrack yt;
  // A hundred records make a full page, and the same reply answers each request, so no short page
  // ever ends the read.
  std::vector<std::string> empty(100, R"({"id":"4-1"})");
  yt.on("GET", "/api/issues/P-1/comments", Reply::json(fmt::format("[{}]", fmt::join(empty, ","))));
  struct Case {
    const char* name;
    // Both readers return only the number of records, which lets the raw and the typed read share
    // one signature.
    std::function<ApiResult<std::size_t>(const client::Client&)> read;
  } cases[] = {
      {"raw", [](const client::Client& c) -> ApiResult<std::size_t> {
         auto all = fetch_all_pages(c, "/api/issues/P-1/comments?fields=id");
         if (!all) return std::unexpected(all.error());
         return all->size();
       }},
      {"records", [](const client::Client& c) -> ApiResult<std::size_t> {
         auto all = fetch_all_pages_with<models::IssueComment>(
             c, "/api/issues/P-1/comments?fields=id", [](std::string_view body, const json::Room* room) {
               return record::decode<std::vector<models::IssueComment>>(body, *room);
             });
         if (!all) return std::unexpected(all.error());
         return all->size();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    yt.clear_journal();
    // A new budget and a cleared journal for each case, as both are judged by their totals. The
    // options keep only a pointer, so the budget is declared outside the call that makes the
    // client.
    BuildBudget budget(4 * 1024 * 1024);
    client::ClientOptions options = orvane::testing::kNoRetryPauses;
    options.reply_budget = &budget;
    auto read = c.read(orvane::testing::fake_client(yt, options));
    ASSERT_FALSE(read);
    const auto* decode = read.error().as_client() ? read.error().as_client()->as_decode() : nullptr;
    ASSERT_NE(decode, nullptr) << read.error().debug_string();
    EXPECT_GT(budget.built, 4u * 1024 * 1024);
    // A thousand pages would be 100,000 records; to stay within 4 MiB they would have to be
    // charged less than 42 bytes each.
    EXPECT_LT(yt.journal().size(), 1000u);
  }
}

// A long list's charge follows what it holds: each page's text and tree are
// given back once its records are made, so the most charged at once stays
// near what the records themselves hold, as the allocator counts them, where
// keeping every page's charge would pass it three times over.
TEST(RestClientPagingTest, ALongListsChargeFollowsWhatItHolds) {
  FakeYouTrack yt;
  nlohmann::ordered_json comments = nlohmann::ordered_json::array();
  // Ten thousand comments make 100 full pages, with over 200 characters of text in each record so
  // that the records outweigh the fixed costs.
  for (int i = 0; i < 10000; ++i)
    comments.push_back({{"id", fmt::format("4-{}", i)}, {"text", fmt::format("comment {} {}", i, std::string(200, 'c'))},
                        {"author", {{"login", "ann"}, {"fullName", "Ann"}}}});
  yt.collection("/api/issues/P-1/comments", comments.dump());
  // The tree is freed before the heap's baseline is taken; freed later, it would be subtracted
  // from what the records hold.
  comments = nullptr;
  CountingBudget budget;
  client::ClientOptions options = orvane::testing::kNoRetryPauses;
  options.reply_budget = &budget;
  const client::Client client = orvane::testing::fake_client(yt, options);
  // Taken once the client exists, so that what making it allocated is not counted as records.
  const std::size_t before = orvane::testing::heap_in_use();
  auto all = fetch_all_records<models::IssueComment>(client, "/api/issues/P-1/comments?fields=id,text,author(login)");
  ASSERT_TRUE(all) << all.error().debug_string();
  ASSERT_EQ(all->size(), 10000u);
  // Measured while `all` is still alive: the difference is what the read left on the heap.
  const std::size_t records = orvane::testing::heap_in_use() - before;
  EXPECT_GE(budget.most, records);
  // The peak may pass the records by half at most: records of 4,000,000 bytes allow 6,000,000.
  EXPECT_LE(budget.most, records * 3 / 2) << "records hold " << records << " bytes";
  // What is left charged is the records and the list.
  EXPECT_LE(budget.held, budget.most);
  EXPECT_GE(budget.held, records);
}

// A missing key, a value of another type at either level, or a root that is no object gives an
// empty string rather than an error or an exception.
TEST(RestClientPagingTest, NestedStrReadsOnlyNestedStrings) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"project":{"shortName":"DEMO"}})", "DEMO"},
      {R"({"project":{"shortName":7}})", ""},
      {R"({"project":{"shortName":null}})", ""},
      {R"({"project":null})", ""},
      {R"({"project":["shortName"]})", ""},
      {R"({"other":{"shortName":"X"}})", ""},
      {R"([{"project":{"shortName":"X"}}])", ""},
      {R"("project")", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nested_str(nlohmann::ordered_json::parse(c.json), "project", "shortName"), c.expected) << c.json;
}

}  // namespace
}  // namespace orvane::api
