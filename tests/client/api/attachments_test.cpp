/*
 * Checks listing, deleting, uploading and downloading of attachments against a fake YouTrack, by
 * the requests sent and by the results or error texts. Uploads read real files from a temporary
 * home, so local failures can be told from replies the server sends. Downloads depend on a
 * separate check that recognises an HTML page, which is also tested by itself.
 */
#include "client/api/attachments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"
#include "support/temp_home.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;
using orvane::testing::TempHome;

// Listing and uploading ask for the same fields, so this text appears in both targets and in the
// URLs that upload errors quote.
constexpr const char* kFields = "fields=id,name,url,size,mimeType,created,author(login,fullName)";

TEST(AttachmentsTest, ListAndDeleteEncodeIds) {
  FakeYouTrack yt;
  // The collection is registered under the encoded path, because the space in "A 1" and "8 1" must
  // reach the server as %20.
  yt.collection("/api/issues/A%201/attachments",
                R"([{"id":"8 1","name":"a.txt","url":"/files/8-1?sign=x","size":3,"mimeType":"text/plain",)"
                R"("created":5,"author":{"login":"ann","fullName":"Ann"}}])");
  const auto client = fake_client(yt);
  auto listed = list_attachments(client, "A 1");
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].url, "/files/8-1?sign=x");
  EXPECT_EQ((*listed)[0].author.login, "ann");
  ASSERT_TRUE(delete_attachment(client, "A 1", "8 1"));
  const auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].target, fmt::format("/api/issues/A%201/attachments?{}&$top=100&$skip=0", kFields));
  EXPECT_EQ(journal[1].method + " " + journal[1].target, "DELETE /api/issues/A%201/attachments/8%201");
  // The fake removed the item, so the delete named the right attachment and not just a path that
  // happened to answer.
  EXPECT_EQ(yt.items("/api/issues/A%201/attachments"), "[]");
}

TEST(AttachmentsTest, UploadSendsOneFilePartAndReturnsTheReplyList) {
  TempHome home;
  // The explicit length keeps the NUL inside the text, where a plain literal would end. The 13
  // bytes are "line", CR LF, NUL, "bytes" and the literal's own closing NUL: 4 + 2 + 1 + 5 + 1.
  home.write("dir/report v2.txt", std::string("line\r\n\0bytes", 13));
  FakeYouTrack yt;
  // The reply names two attachments although one file is sent, which shows that the whole reply
  // list is returned.
  yt.on("POST", "/api/issues/{id}/attachments",
        Reply::json(R"([{"id":"8-1","name":"report v2.txt"},{"id":"8-2","name":"other"}])"));
  auto uploaded = upload_attachment(fake_client(yt), "A/1", home.path() / "dir" / "report v2.txt");
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  ASSERT_EQ(uploaded->size(), 2u);
  EXPECT_EQ((*uploaded)[1].id, "8-2");

  const auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].target, fmt::format("/api/issues/A%2F1/attachments?{}", kFields));
  const std::string type = journal[0].header("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is known only once the request is made, so it is taken from the header and used
  // to build the expected body.
  const std::string boundary = type.substr(type.find('=') + 1);
  // The file name is the last path component alone, without "dir", and the 13 bytes stand
  // unchanged between the part header and the closing boundary.
  EXPECT_EQ(journal[0].body, fmt::format("--{0}\r\nContent-Disposition: form-data; name=\"file\"; "
                                         "filename=\"report v2.txt\"\r\n\r\n{1}\r\n--{0}--\r\n",
                                         boundary, std::string("line\r\n\0bytes", 13)));
  EXPECT_EQ(journal[0].header("Accept"), "application/json");
}

// These problems are found locally, so the error is of the invalid-input kind and the journal
// stays empty. Messages quote the path as given: "dir/.." is not normalised.
TEST(AttachmentsTest, UploadFailures) {
  TempHome home;
  home.write("dir/ok.txt", "x");
  // The byte 0xFF cannot occur in UTF-8. The file does exist, so the refusal is about its name and
  // not about a missing file.
  home.write(std::string("dir/bad\xff.txt"), "x");
  const auto dir = home.path() / "dir";
  struct Case {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {dir, fmt::format("read {}: Is a directory", dir.string())},
      {dir / "..", fmt::format("read {}/..: Is a directory", dir.string())},
      {dir / "missing.txt", fmt::format("read {}/missing.txt: No such file or directory", dir.string())},
      {dir / "bad\xff.txt", fmt::format("invalid filename: {}/bad\xff.txt", dir.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    FakeYouTrack yt;
    auto uploaded = upload_attachment(fake_client(yt), "A-1", c.path);
    ASSERT_FALSE(uploaded);
    ASSERT_NE(uploaded.error().as_invalid(), nullptr);
    EXPECT_EQ(uploaded.error().message(), c.error);
    EXPECT_TRUE(yt.journal().empty());
  }
}

TEST(AttachmentsTest, UploadReplyErrors) {
  TempHome home;
  home.write("ok.txt", "x");
  struct Case {
    Reply reply;
    std::string error;  // prefix; {url} is the upload URL
  } cases[] = {
      {Reply::text(413, "too large", "text/plain"), "HTTP 413 from {url}: too large"},
      {Reply::json(R"({"id":"8-1"})"), "decode response from {url}: "},
      {Reply::json(R"([{"name":"no id"}])"), "decode response from {url}: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeYouTrack yt;
    // The second scripted reply would succeed, so a repeated upload would show up as a success and
    // as two journal entries.
    yt.script("POST", "/api/issues/{id}/attachments", {c.reply, Reply::json("[]")});
    auto uploaded = upload_attachment(fake_client(yt), "A-1", home.path() / "ok.txt");
    ASSERT_FALSE(uploaded);
    ASSERT_NE(uploaded.error().as_client(), nullptr);
    const std::string url = fmt::format("{}/api/issues/A-1/attachments?{}", yt.base_url(), kFields);
    std::string expected = c.error;
    // The 5 is the length of "{url}". The base URL comes from the running fake, so it can only be
    // filled in here.
    expected.replace(expected.find("{url}"), 5, url);
    // Only the start is compared, since the decode rows leave the decoder's own detail after the
    // prefix open.
    EXPECT_TRUE(uploaded.error().message().starts_with(expected)) << uploaded.error().message();
    EXPECT_EQ(yt.journal().size(), 1u);
  }
}

// A given content type decides alone: HTML bytes labelled application/pdf are not taken for a
// page, while "%PDF" labelled text/html is. Without one the body is examined, ignoring leading
// whitespace and letter case. In the row with 60 spaces the tag covers bytes 60 to 65, so a
// 64-byte window sees only "<htm".
TEST(AttachmentsTest, ResponseIsHtml) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    bool html;
  } cases[] = {
      {" TEXT/HTML; charset=UTF-8", "%PDF", true},
      {"application/pdf", "<!DOCTYPE html><html></html>", false},
      {"text/plain", "<html>", false},
      {std::nullopt, " \n\t<!DOCTYPE HTML>", true},
      {std::nullopt, "<HTML lang=en>", true},
      {std::nullopt, std::string(60, ' ') + "<html>", false},  // past the first 64 bytes
      {std::nullopt, "\xff<html>", false},
      {std::nullopt, "", false},
      {std::nullopt, "%PDF-1.7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " / " + c.body);
    EXPECT_EQ(response_is_html(c.content_type, c.body), c.html);
  }
}

TEST(AttachmentsTest, DownloadRefusesTheWebInterfacePage) {
  struct Case {
    const char* href;
    Reply reply;
    const char* error;  // nullptr: the bytes are handed on; {url} is the fetched URL
  } cases[] = {
      {"/files/8-1?sign=x", Reply::text(200, "%PDF-1.7", "application/pdf"), nullptr},
      {"files/8-1", Reply::text(200, "", ""), nullptr},
      {"/files/8-1", Reply::text(200, "<html></html>", "Text/HTML; charset=utf-8"),
       "attachment download from {url} returned an HTML page (Content-Type: Text/HTML; charset=utf-8) instead of "
       "file bytes; the YouTrack web UI was served rather than the file endpoint"},
      {"/files/8-1", Reply::text(200, "  <!DOCTYPE html>", ""),
       "attachment download from {url} returned an HTML page instead of file bytes; the YouTrack web UI was served "
       "rather than the file endpoint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    FakeYouTrack yt;
    yt.on("GET", "/files/8-1", c.reply);
    auto file = download_attachment(fake_client(yt), c.href);
    // An href without a leading slash is joined to the base URL with one, so "files/8-1" and
    // "/files/8-1" fetch the same address.
    const std::string path = std::string(c.href).starts_with("/") ? c.href : std::string("/") + c.href;
    const std::string url = yt.base_url() + path;
    if (c.error == nullptr) {
      ASSERT_TRUE(file) << file.error().message();
      EXPECT_EQ(file->bytes, c.reply.body);
      EXPECT_EQ(file->url, url);
      // A reply without a content type is reported as no value, not as an empty string.
      EXPECT_EQ(file->content_type,
                c.reply.content_type.empty() ? std::nullopt : std::optional<std::string>(c.reply.content_type));
    } else {
      ASSERT_FALSE(file);
      std::string expected = c.error;
      expected.replace(expected.find("{url}"), 5, url);
      EXPECT_EQ(file.error().message(), expected);
    }
    ASSERT_EQ(yt.journal().size(), 1u);
    // A download may be of any type, so it must not ask for JSON as the upload does.
    EXPECT_EQ(yt.journal()[0].header("Accept"), "*/*");
  }
}

}  // namespace
}  // namespace orvane::api
