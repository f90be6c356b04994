// The attachment tools: listing, download as Base64, upload from Base64
// content or a local file (single-user server only), deletion.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "client/client.h"
#include "support/client_options.h"
#include "support/counting_budget.h"
#include "mcp/tools/attachments.h"
#include "mcp/tools/issue_tools_fixture.h"

namespace orvane::mcp::issue_testing {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tools::issues::resolve_upload_source;
using tools::issues::UploadSource;

// The second entry leaves out created and author and has a size of 0, so the tests cover a sparse
// entry and an empty file as well as a full one. The first entry's url carries a query, which a
// download has to keep.
constexpr const char* kListed = R"([
  {"id":"9-1","name":"log.txt","url":"/api/files/9-1?sign=x","size":5,"mimeType":"text/plain","created":1,
   "author":{"login":"ann","fullName":"Ann"}},
  {"id":"9-2","name":"empty.bin","url":"/api/files/9-2","size":0,"mimeType":"application/octet-stream"}])";

// The temporary directory is one of the test's own, so an upload that left a
// file behind would show.
class AttachmentToolTest : public IssueToolTest {
 protected:
  // The process id in the name keeps test processes running side by side apart, and remove_all
  // clears what an earlier process with the same id may have left. temp_ must be worked out before
  // TMPDIR is changed, since temp_directory_path reads that variable on POSIX.
  AttachmentToolTest() {
    temp_ = stdfs::temp_directory_path() / fmt::format("orvane-attach-test-{}", ::getpid());
    stdfs::remove_all(temp_);
    stdfs::create_directories(temp_);
    const char* old = std::getenv("TMPDIR");
    // The value is copied because the pointer from getenv may no longer be good after the setenv
    // that follows.
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  // TMPDIR is put back before the directory goes, so later tests in this process are not pointed
  // at a path that is gone.
  ~AttachmentToolTest() override {
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    stdfs::remove_all(temp_);
  }

  stdfs::path temp_;

 private:
  // Holds nothing when TMPDIR was not set at all, which differs from set but empty: the first is
  // undone with unsetenv, the second with setenv.
  std::optional<std::string> old_tmpdir_;
};

TEST(UploadSourceTest, RefusalsInTheOrderOfTheChecks) {
  // 76 + 1 + 7 is 84 characters, a multiple of four, so the length is in order and only the line
  // break can be refused. It is byte 10 at offset 76, as the expected message says.
  const std::string wrapped = std::string(76, 'A') + "\n" + std::string(7, 'A');
  // Some cases break two rules at once to fix which check wins: content "!" with an empty filename
  // reports the filename, so the name is checked before decoding. An empty content beside a path
  // still counts as given. The decoder names symbols by byte value, 61 for '=' and 82 for 'R'.
  // "QR==" fails where "QQ==" passes because R is 17, binary 010001, and its low four bits, which
  // belong to no byte, are not zero.
  struct Case {
    tools::issues::AddAttachmentArgs args;
    const char* message;
  } cases[] = {
      {{"A-1", {}, {}, "x.txt", {}}, "provide a file_path or base64 content to upload"},
      {{"A-1", "/p", "", {}, {}}, "provide either file_path or content, not both"},
      {{"A-1", {}, "QQ==", {}, {}}, "filename is required when uploading base64 content"},
      {{"A-1", {}, "!", "", {}}, "filename is not a valid file name"},
      {{"A-1", {}, "QQ==", "..", {}}, "filename is not a valid file name"},
      {{"A-1", {}, "QQ==", "logs/..", {}}, "filename is not a valid file name"},
      {{"A-1", {}, "QQ==", "/", {}}, "filename is not a valid file name"},
      {{"A-1", {}, "QQ==", "./", {}}, "filename is not a valid file name"},
      {{"A-1", {}, wrapped, "a", {}}, "content is not valid base64: Invalid symbol 10, offset 76."},
      {{"A-1", {}, "QQ", "a", {}}, "content is not valid base64: Invalid padding"},
      {{"A-1", {}, "QQ=", "a", {}}, "content is not valid base64: Invalid padding"},
      {{"A-1", {}, "QUJD=", "a", {}}, "content is not valid base64: Invalid symbol 61, offset 4."},
      {{"A-1", {}, "QQ==QQ==", "a", {}}, "content is not valid base64: Invalid symbol 61, offset 2."},
      {{"A-1", {}, "QUJDR", "a", {}}, "content is not valid base64: Invalid input length: 5"},
      {{"A-1", {}, "QR==", "a", {}}, "content is not valid base64: Invalid last symbol 82, offset 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto source = resolve_upload_source(c.args);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(), (McpError{kInvalidParams, c.message, std::nullopt}));
  }
}

// With a path the filename argument is dropped. With content the filename is cut to its last real
// component, so trailing slashes and "." parts fall away and a leading ".." does not survive.
TEST(UploadSourceTest, AcceptedSources) {
  auto path = resolve_upload_source({"A-1", "/var/log/x.log", {}, "ignored.txt", {}});
  ASSERT_TRUE(path);
  EXPECT_EQ(std::get<UploadSource::Path>(path->value).path, "/var/log/x.log");

  const std::pair<const char*, const char*> names[] = {
      {"logs/run.txt", "run.txt"}, {"reports/", "reports"}, {"a/./", "a"}, {"../up.txt", "up.txt"}};
  for (const auto& [given, used] : names) {
    auto bytes = resolve_upload_source({"A-1", {}, "QUI=", given, {}});
    ASSERT_TRUE(bytes) << given;
    EXPECT_EQ(std::get<UploadSource::Bytes>(bytes->value).filename, used);
    EXPECT_EQ(std::get<UploadSource::Bytes>(bytes->value).data, "AB");
  }
  // Empty content is a valid upload of zero bytes; only content that is absent, with no path
  // either, is refused.
  auto empty = resolve_upload_source({"A-1", {}, "", "e.txt", {}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<UploadSource::Bytes>(empty->value).data, "");
}

// The limit is 25 * 1024 * 1024 and applies to the decoded bytes, not to the longer Base64 text.
TEST(UploadSourceTest, TheLimitIsInclusive) {
  const std::size_t limit = tools::issues::kUploadLimit;
  ASSERT_EQ(limit, 26'214'400u);
  auto at_limit = resolve_upload_source({"A-1", {}, base64::encode(std::string(limit, 'x')), "big", {}});
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(std::get<UploadSource::Bytes>(at_limit->value).data.size(), limit);
  // Both inputs encode to 34952536 characters, since 26214400 and 26214401 bytes each need 8738134
  // groups of four. They differ in padding alone, so the length of the text cannot decide this
  // case.
  auto over = resolve_upload_source({"A-1", {}, base64::encode(std::string(limit + 1, 'x')), "big", {}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "attachment is 26214401 bytes, which exceeds the 26214400-byte limit");
}

TEST_F(AttachmentToolTest, ListAndDownload) {
  yt.on("GET", "/api/issues/A-1/attachments", Reply::json("[]"));
  EXPECT_EQ(text("list_issue_attachments", R"({"issue_id":"A-1"})"), "[]");
  yt.on("GET", "/api/issues/A-1/attachments", Reply::json(kListed));
  ordered_json listed = json_of("list_issue_attachments", R"({"issue_id":"A-1"})");
  ASSERT_EQ(listed.size(), 2u);
  // The whole entry is compared, so created and the nested author must come through the listing
  // unchanged.
  EXPECT_EQ(listed[0], ordered_json::parse(kListed)[0]);

  // The length is passed explicitly because a plain literal would end at the NUL. The byte has to
  // survive into the Base64 text.
  yt.on("GET", "/api/files/9-1", Reply::text(200, std::string("he\0lo", 5), "application/octet-stream"));
  yt.on("GET", "/api/files/9-2", Reply::text(200, "", "application/octet-stream"));
  // Comparing the dump also fixes the key order. A download's answer leaves out created and
  // author, which the listing keeps.
  EXPECT_EQ(json_of("get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1"})").dump(),
            R"({"id":"9-1","name":"log.txt","url":"/api/files/9-1?sign=x","size":5,"mimeType":"text/plain",)"
            R"("content_base64":"aGUAbG8="})");
  ordered_json empty = json_of("get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-2"})");
  EXPECT_EQ(empty["content_base64"], "");
  EXPECT_EQ(empty["size"], 0);
  auto fetched = yt.requests("GET", "/api/files/9-1");
  ASSERT_EQ(fetched.size(), 1u);
  // The request uses the url from the listing with its query intact; a path built from the id
  // alone would lose sign=x.
  EXPECT_EQ(fetched[0].target, "/api/files/9-1?sign=x");
  EXPECT_EQ(fetched[0].header("Accept"), "*/*");
}

using orvane::testing::CountingBudget;

// Each call's client charges its budget.
class ChargedAccounts final : public AccountClients {
 public:
  explicit ChargedAccounts(std::string base_url) : base_url_(std::move(base_url)) {}
  // The account number is ignored: every account gets a client for the same fake server and token.
  // What the test needs from here is that the call's budget reaches the client options.
  Result<client::Client> client_for_account(std::int64_t, CallReplies replies) const override {
    client::ClientOptions options = orvane::testing::kNoRetryPauses;
    options.reply_budget = replies.get();
    return client::Client::create(base_url_, FakeYouTrack::kToken, options);
  }

 private:
  std::string base_url_;
};

// A hosted call's download is given back once its text is made of it, which
// is charged before it is: the call holds that text and its answer, not the
// download beside them.
TEST_F(AttachmentToolTest, ADownloadIsGivenBackOnceEncoded) {
  // 3 MiB divides evenly by three, so the encoded text is exactly 4 MiB without padding. The
  // checks below then ask for a peak of at least 10 MiB and at most 8.25 MiB held at the end. The
  // 256 KiB of slack is far smaller than the download.
  const std::size_t size = 3 * 1024 * 1024;
  yt.on("GET", "/api/issues/A-1/attachments", Reply::json(kListed));
  yt.on("GET", "/api/files/9-1", Reply::text(200, std::string(size, 'z'), "application/octet-stream"));
  const OrvaneMcpServer hosted(ClientSource{ClientSource::PerAccount{std::make_shared<const ChargedAccounts>(yt.base_url())}});
  auto budget = std::make_shared<CountingBudget>();
  RequestContext context;
  HttpRequestParts parts;
  // The principal goes into the extensions of the HTTP parts, and those parts go into the
  // context's own extensions, one level further out than the budget.
  parts.extensions.insert(Principal{7, "client", "mcp"});
  context.extensions.insert(std::move(parts));
  // The test keeps its own share of the budget, because the context is moved into the call and the
  // counters are read afterwards.
  context.extensions.insert(CallReplies(budget));
  ToolOutcome outcome = prepare_tools_call(hosted, "get_issue_attachment",
                                           ordered_json::parse(R"({"issue_id":"A-1","attachment_id":"9-1"})"),
                                           false)(std::move(context));
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_EQ(outcome->texts.size(), 1u);
  const std::size_t encoded = base64::encode(std::string(size, 'z')).size();
  EXPECT_EQ(ordered_json::parse(outcome->texts.front())["content_base64"].get<std::string>().size(), encoded);
  // The download and its text were both charged at once.
  EXPECT_GE(budget->most, 2 * size + encoded);
  // Its text and the answer's, and the little the list holds; not the download.
  EXPECT_LE(budget->held, 2 * encoded + 256 * 1024);
}

TEST_F(AttachmentToolTest, DownloadRefusals) {
  yt.on("GET", "/api/issues/A-1/attachments", Reply::json(kListed));
  // Ids must match exactly: a trailing space or an extra character after a real id does not find
  // it.
  for (const char* id : {"9-3", "9-1 ", "9-1X"}) {
    SCOPED_TRACE(id);
    // The journal is emptied on each pass so that the count below covers one call. That single
    // request is the listing, so nothing is downloaded for an unknown id.
    yt.clear_journal();
    EXPECT_EQ(error_of("get_issue_attachment", fmt::format(R"({{"issue_id":"A-1","attachment_id":"{}"}})", id)),
              (McpError{kInvalidParams, fmt::format("no attachment with id {} on issue A-1", id), std::nullopt}));
    EXPECT_EQ(yt.journal().size(), 1u);
  }

  const std::string page = "attachment download from " + url("/api/files/9-1?sign=x") + " returned an HTML page";
  const std::string tail = " instead of file bytes; the YouTrack web UI was served rather than the file endpoint";
  // The first case is decided by the content type, matched without regard to case and quoted in
  // the message as it was received. The second has no type, so the body is examined, past leading
  // blanks and again ignoring case.
  struct Case {
    Reply reply;
    std::string message;
  } cases[] = {
      {Reply::text(200, "bytes", "Text/HTML; charset=utf-8"), page + " (Content-Type: Text/HTML; charset=utf-8)" + tail},
      {Reply::text(200, "  <!DOCTYPE HTML><p>", ""), page + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    yt.on("GET", "/api/files/9-1", c.reply);
    EXPECT_EQ(error_of("get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1"})"),
              (McpError{kInternalError, c.message, std::nullopt}));
  }
  // Any other type is taken as the file, whatever the body.
  yt.on("GET", "/api/files/9-1", Reply::text(200, "<html>", "text/plain"));
  EXPECT_EQ(json_of("get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1"})")["content_base64"],
            base64::encode("<html>"));
}

TEST_F(AttachmentToolTest, UploadFromContentLeavesNothingBehind) {
  const std::string created = R"([{"id":"9-5","name":"run.txt","url":"/f","size":2,"mimeType":"text/plain"}])";
  yt.on("POST", "/api/issues/A-1/attachments", Reply::json(created));
  ordered_json got = json_of("add_issue_attachment", R"({"issue_id":"A-1","content":"aGk=","filename":"logs/run.txt"})");
  EXPECT_EQ(got[0]["id"], "9-5");
  auto posts = yt.requests("POST", "/api/issues/A-1/attachments");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0].target, StartsWith("/api/issues/A-1/attachments?fields=id,name,url,size,mimeType,created,"));
  EXPECT_THAT(posts[0].body, HasSubstr(R"(name="file"; filename="run.txt")"));
  // "aGk=" decodes to "hi". The blank line ends the part's headers, and the CRLF straight after
  // the two bytes shows that nothing was added to the data.
  EXPECT_THAT(posts[0].body, HasSubstr("\r\n\r\nhi\r\n"));
  // TMPDIR points here, so a temporary file made through it and not removed would be found.
  EXPECT_TRUE(stdfs::is_empty(temp_));

  // A failed upload leaves nothing either.
  yt.on("POST", "/api/issues/A-1/attachments", Reply::error(500));
  McpError e = error_of("add_issue_attachment", R"({"issue_id":"A-1","content":"aGk=","filename":"run.txt"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 500 from "));
  // The count includes the successful upload above: one from that and one from the failure.
  EXPECT_EQ(yt.requests("POST", "/api/issues/A-1/attachments").size(), 2u);  // never retried
  EXPECT_TRUE(stdfs::is_empty(temp_));
}

TEST_F(AttachmentToolTest, UploadFromContentRefusesANulInTheName) {
  // A NUL would cut the name short in the part header.
  McpError e = error_of("add_issue_attachment", R"({"issue_id":"A-1","content":"aGk=","filename":"a\u0000b"})");
  EXPECT_EQ(e, (McpError{kInternalError, "file name contained an unexpected NUL byte", std::nullopt}));
  // The refusal comes before any request goes out, so no upload under a shortened name can reach
  // the server.
  EXPECT_TRUE(sent().empty());
}

TEST_F(AttachmentToolTest, UploadFromALocalPath) {
  yt.on("POST", "/api/issues/A-1/attachments", Reply::json(R"([{"id":"9-6","name":"notes.md"}])"));
  const stdfs::path file = temp_ / "notes.md";
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // tool reads the file.
  std::ofstream(file) << "# n";
  EXPECT_EQ(json_of("add_issue_attachment",
                    fmt::format(R"({{"issue_id":"A-1","file_path":"{}","filename":"other.txt"}})", file.string()))[0]["id"],
            "9-6");
  auto posts = yt.requests("POST", "/api/issues/A-1/attachments");
  ASSERT_EQ(posts.size(), 1u);
  // The part is named after the file on disk; the filename argument "other.txt" has no effect
  // beside a path.
  EXPECT_THAT(posts[0].body, HasSubstr(R"(filename="notes.md")"));

  const std::string missing = (temp_ / "missing.bin").string();
  EXPECT_EQ(error_of("add_issue_attachment", fmt::format(R"({{"issue_id":"A-1","file_path":"{}"}})", missing)),
            (McpError{kInvalidParams, "cannot read " + missing + ": No such file or directory", std::nullopt}));
  // A directory passes the size check and fails when it is read.
  McpError e = error_of("add_issue_attachment", fmt::format(R"({{"issue_id":"A-1","file_path":"{}"}})", temp_.string()));
  EXPECT_EQ(e.code, kInternalError);
  // Only the start is compared, leaving the system's own wording of the failure open. Unlike a
  // missing file, this one is reported as an internal error.
  EXPECT_THAT(e.message, StartsWith("read " + temp_.string() + ": "));
  EXPECT_EQ(yt.requests("POST", "/api/issues/A-1/attachments").size(), 1u);
  // The text before a NUL names an existing file; it must not be sent.
  EXPECT_EQ(error_of("add_issue_attachment",
                     fmt::format(R"({{"issue_id":"A-1","file_path":"{}\u0000.txt"}})", file.string())),
            (McpError{kInvalidParams, "file_path holds a NUL character", std::nullopt}));
  EXPECT_EQ(yt.requests("POST", "/api/issues/A-1/attachments").size(), 1u);

  // The hosted service never looks at its own disk for a caller.
  e = error_of("add_issue_attachment", fmt::format(R"({{"issue_id":"A-1","file_path":"{}"}})", file.string()), true);
  // The same path was uploaded earlier in this test, so the refusal is due to the hosted mode and
  // not to the file.
  EXPECT_EQ(e.code, kInvalidParams);
  EXPECT_THAT(e.message, HasSubstr("`content` together with `filename`"));
  EXPECT_EQ(yt.requests("POST", "/api/issues/A-1/attachments").size(), 1u);
}

TEST_F(AttachmentToolTest, DeleteIsSentUnchecked) {
  // Each placeholder stands for one path segment, and an encoded slash does not split it.
  yt.on("DELETE", "/api/issues/{id}/attachments/{a}", Reply::json(""));
  EXPECT_EQ(text("delete_issue_attachment", R"({"issue_id":"A 1","attachment_id":"9/1"})"),
            "{\n  \"ok\": true,\n  \"issue_id\": \"A 1\",\n  \"attachment_id\": \"9/1\"\n}");
  // One request in all: the attachment is not looked up first. The ids are percent-encoded in the
  // path, so "9/1" stays a single segment, while the answer repeats them as they were given.
  ASSERT_EQ(yt.journal().size(), 1u);
  EXPECT_EQ(yt.journal()[0].target, "/api/issues/A%201/attachments/9%2F1");

  yt.on("DELETE", "/api/issues/{id}/attachments/{a}", Reply::error(404));
  McpError e = error_of("delete_issue_attachment", R"({"issue_id":"A-1","attachment_id":"9-1"})");
  // With no lookup beforehand, an unknown attachment shows up as the server's 404, passed on as an
  // internal error and not as invalid parameters.
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues/A-1/attachments/9-1") + ": "));
}

}  // namespace
}  // namespace orvane::mcp::issue_testing
