#include <gmock/gmock.h>

#include <filesystem>

#include "cli/commands/issue/attachment.h"
#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(IssueAttachmentSize, CountsInUnitsOf1024) {
  struct Case {
    std::int64_t bytes;
    std::string text;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.00 KB"},         {1536, "1.50 KB"},
      {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {-5, "0 B"},            {1073741824, "1.00 GB"},
      {5368709120, "5.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::issue::attachment::format_size(c.bytes), c.text) << c.bytes;
}

// Runs the body with the current directory moved to `dir`.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class IssueAttachmentTest : public CommandTest {
 protected:
  IssueAttachmentTest() {
    yt.on("GET", "/api/issues/{id}/attachments", Reply::json(R"([
      {"id":"8-1","name":"log.txt","url":"/files/1?sign=x","size":1536,"created":1700000000000,
       "author":{"login":"ann","fullName":"Ann"}},
      {"id":"8-2","name":"log.txt","url":"/files/2","size":0,"created":0},
      {"id":"8-3","name":"page.html","url":"/files/3"}])"));
    yt.on("GET", "/files/1", Reply::text(200, "first body", "application/octet-stream"));
    yt.on("GET", "/files/3", Reply::text(200, "<html>file</html>", "text/plain"));
  }

  std::string file(const std::string& name, const std::string& content) {
    home.write(name, content);
    return (home.path() / name).string();
  }
};

TEST_F(IssueAttachmentTest, ListPrintsTableOrJsonWhateverTheFlags) {
  auto r = run({"-q", "--dry-run", "issue", "attachment", "list", "A/1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+-----+-----------+---------+------------------+\n"
            "| ID  | NAME      | SIZE    | CREATED          |\n"
            "+==============================================+\n"
            "| 8-1 | log.txt   | 1.50 KB | 2023-11-14 22:13 |\n"
            "|-----+-----------+---------+------------------|\n"
            "| 8-2 | log.txt   | 0 B     | unknown-date     |\n"
            "|-----+-----------+---------+------------------|\n"
            "| 8-3 | page.html | 0 B     | unknown-date     |\n"
            "+-----+-----------+---------+------------------+\n");
  EXPECT_EQ(targets("GET", "/api/issues/A%2F1/attachments").front(),
            "/api/issues/A%2F1/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)"
            "&$top=100&$skip=0");
  auto json = run({"issue", "attachment", "list", "ABC-1", "--json"});
  EXPECT_THAT(json.out, HasSubstr("  {\n    \"id\": \"8-3\",\n    \"name\": \"page.html\",\n    \"url\": \"/files/3\",\n"
                                  "    \"size\": 0,\n    \"mimeType\": \"\",\n    \"created\": 0,\n    \"author\": {\n"
                                  "      \"login\": \"\",\n      \"fullName\": \"\"\n    }\n  }\n]\n"));

  yt.on("GET", "/api/issues/{id}/attachments", Reply::json("[]"));
  EXPECT_EQ(run({"-q", "issue", "attachment", "list", "ABC-1"}).out, "No attachments on ABC-1.\n");
  EXPECT_EQ(run({"issue", "attachment", "list", "ABC-1", "--json"}).out, "[]\n");
  yt.on("GET", "/api/issues/{id}/attachments", Reply::error(404));
  EXPECT_THAT(run({"issue", "attachment", "list", "ABC-1"}).err,
              HasSubstr("Error: list attachments\n\nCaused by:\n    HTTP 404 from "));
}

TEST_F(IssueAttachmentTest, AddUploadsTheFileAsOnePart) {
  yt.script("POST", "/api/issues/{id}/attachments",
            {Reply::json(R"([{"id":"8-9","name":"stored.txt"}])"), Reply::json("[]")});
  const std::string path = file("notes.txt", "hello\n");
  auto r = run({"issue", "attachment", "add", "ABC-1", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Attached stored.txt to ABC-1.\n");
  auto posts = yt.requests("POST", "/api/issues/ABC-1/attachments");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target,
            "/api/issues/ABC-1/attachments?fields=id,name,url,size,mimeType,created,author(login,fullName)");
  EXPECT_THAT(posts[0].body, HasSubstr("Content-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n\r\n"
                                       "hello\n\r\n"));

  // An empty reply reports the path as typed; the quiet flag silences the line.
  const std::string empty = file("empty.bin", "");
  EXPECT_EQ(run({"issue", "attachment", "add", "ABC-1", empty}).out, fmt::format("Attached {} to ABC-1.\n", empty));
  EXPECT_EQ(run({"-q", "issue", "attachment", "add", "ABC-1", empty}).out, "");

  yt.on("POST", "/api/issues/{id}/attachments", Reply::error(404));
  auto failed = run({"issue", "attachment", "add", "NOPE-1", path});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr(fmt::format("Error: upload {}\n\nCaused by:\n    HTTP 404 from {}/api/issues/NOPE-1/"
                                                "attachments?fields=",
                                                path, yt.base_url())));
}

TEST_F(IssueAttachmentTest, AddChecksTheFileAndHonoursDryRun) {
  const std::string path = file("notes.txt", "hello\n");
  const std::string missing = (home.path() / "missing.txt").string();
  for (const std::string& bad : std::vector<std::string>{missing, home.path().string()}) {
    auto r = run({"--dry-run", "issue", "attachment", "add", "ABC-1", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("Error: {} is not a regular file\n", bad));
  }
  EXPECT_EQ(run({"--dry-run", "issue", "attachment", "add", "ABC-1", path}).out,
            fmt::format("DRY-RUN: would attach {} to ABC-1.\n", path));
  auto quiet = run({"--dry-run", "-q", "issue", "attachment", "add", "ABC-1", path});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_TRUE(yt.requests("POST", "/api/issues/ABC-1/attachments").empty());
}

TEST_F(IssueAttachmentTest, GetWritesTheFirstExactlyNamedAttachment) {
  InDirectory in(home.path());
  home.write("log.txt", "old contents that are longer");
  // Neither the dry-run nor the quiet flag changes a download.
  auto r = run({"--dry-run", "-q", "issue", "attachment", "get", "ABC-1", "log.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Saved log.txt (10 bytes) to log.txt.\n");
  EXPECT_EQ(home.read("log.txt"), "first body");
  EXPECT_EQ(targets("GET", "/files/1"), std::vector<std::string>{"/files/1?sign=x"});
  EXPECT_TRUE(yt.requests("GET", "/files/2").empty());

  // A body starting "<html" passes when the Content-Type says it is no page.
  auto html = run({"issue", "attachment", "get", "ABC-1", "page.html", "--output", "sub.html"});
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(html.out, "Saved page.html (17 bytes) to sub.html.\n");

  auto missing = run({"issue", "attachment", "get", "ABC-1", "LOG.TXT"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: no attachment named `LOG.TXT` on ABC-1\n");
}

TEST_F(IssueAttachmentTest, GetKeepsServerNamesInsideTheCurrentDirectory) {
  std::filesystem::create_directories(home.path() / "work");
  InDirectory in(home.path() / "work");
  yt.on("GET", "/api/issues/{id}/attachments",
        Reply::json(R"([{"id":"8-1","name":"../up.txt","url":"/files/1"},{"id":"8-2","name":"/tmp/abs.txt","url":"/files/1"},
                        {"id":"8-3","name":"..","url":"/files/1"}])"));
  for (const char* name : {"../up.txt", "/tmp/abs.txt", ".."}) {
    auto r = run({"issue", "attachment", "get", "ABC-1", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, fmt::format("Error: attachment name `{}` is not a plain file name; pass --output to choose the "
                                 "destination\n",
                                 name));
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "up.txt"));
  EXPECT_TRUE(yt.requests("GET", "/files/1").empty());
  // An explicit destination is the user's choice and is used as typed.
  auto chosen = run({"issue", "attachment", "get", "ABC-1", "../up.txt", "--output", "here.txt"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "Saved ../up.txt (10 bytes) to here.txt.\n");
}

TEST_F(IssueAttachmentTest, GetRefusesPagesAndReportsWriteFailures) {
  const std::string dest = (home.path() / "out.bin").string();
  struct Case {
    Reply reply;
    std::string cause;
  } cases[] = {
      {Reply::text(200, "<html>sign in</html>", "text/html; charset=UTF-8"),
       "attachment download from {}/files/1?sign=x returned an HTML page (Content-Type: text/html; charset=UTF-8) "
       "instead of file bytes; the YouTrack web UI was served rather than the file endpoint"},
      {Reply::text(200, "  \n<!DOCTYPE html><html></html>", ""),
       "attachment download from {}/files/1?sign=x returned an HTML page instead of file bytes; the YouTrack web UI "
       "was served rather than the file endpoint"},
      {Reply::error(403), "HTTP 403 from {}/files/1?sign=x: "},
  };
  for (const auto& c : cases) {
    yt.on("GET", "/files/1", c.reply);
    auto r = run({"issue", "attachment", "get", "ABC-1", "log.txt", "--output", dest});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Error: download /files/1?sign=x\n\nCaused by:\n    " +
                                 fmt::format(fmt::runtime(c.cause), yt.base_url())));
  }
  EXPECT_FALSE(std::filesystem::exists(dest));

  yt.on("GET", "/files/1", Reply::text(200, "bytes", "application/octet-stream"));
  auto dir = run({"issue", "attachment", "get", "ABC-1", "log.txt", "--output", home.path().string()});
  EXPECT_EQ(dir.status, 1);
  EXPECT_THAT(dir.err, HasSubstr(fmt::format("Error: write {}\n\nCaused by:\n    ", home.path().string())));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "log.txt"));
}

TEST_F(IssueAttachmentTest, GetLeavesTheDestinationAloneUnlessTheWholeFileArrived) {
  home.write("dl/out.bin", "kept");
  const std::string dest = (home.path() / "dl" / "out.bin").string();
  for (const Reply& reply : {Reply::cut(200, "partial"), Reply::text(200, "<html>sign in</html>")}) {
    yt.on("GET", "/files/1", reply);
    auto r = run({"issue", "attachment", "get", "ABC-1", "log.txt", "--output", dest});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: download /files/1?sign=x\n"));
    EXPECT_EQ(home.read("dl/out.bin"), "kept");
    std::vector<std::string> files;  // no temporary file is left behind
    for (const auto& e : std::filesystem::directory_iterator(home.path() / "dl"))
      if (e.is_regular_file()) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"out.bin"});
  }
}

TEST_F(IssueAttachmentTest, RemoveDeletesAtOnceUnlessDryRun) {
  yt.on("DELETE", "/api/issues/{id}/attachments/{aid}", Reply::json(""));
  EXPECT_EQ(run({"--dry-run", "issue", "attachment", "remove", "ABC-1", "8 1"}).out,
            "DRY-RUN: would remove attachment 8 1 from ABC-1.\n");
  EXPECT_EQ(run({"--dry-run", "-q", "issue", "attachment", "remove", "ABC-1", "8 1"}).out, "");
  EXPECT_TRUE(yt.journal().empty());

  auto r = run({"issue", "attachment", "remove", "A/1", "8 1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed attachment 8 1 from A/1.\n");
  EXPECT_EQ(yt.requests("DELETE", "/api/issues/A%2F1/attachments/8%201").size(), 1u);
  EXPECT_EQ(run({"-q", "issue", "attachment", "remove", "ABC-1", "8-1"}).out, "");

  yt.on("DELETE", "/api/issues/{id}/attachments/{aid}", Reply::error(404));
  EXPECT_THAT(run({"issue", "attachment", "remove", "ABC-1", "8-7"}).err,
              HasSubstr("Error: delete attachment 8-7\n\nCaused by:\n    HTTP 404 from "));
}

}  // namespace
}  // namespace orvane::testing
