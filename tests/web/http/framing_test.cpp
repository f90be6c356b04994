/*
 * Tests the checks on a request's framing, from the first bytes of its head to the chunk lines of
 * its body. Some work on parsed fields, others on raw text or on bytes as they arrive, since
 * folding and unfinished lines show only there. The tests walk tables of named cases, apart from
 * the one for oversized heads, and SCOPED_TRACE puts the case's name into a failure. A head check
 * that returns nothing lets the request go on, which the tables write as status 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/http/framing.h"

namespace orvane::testing {
namespace {

// Adds the lines in turn and does not go through a map, so a name given twice reaches check_head
// twice, as the cases with two Host or two Transfer-Encoding fields need.
web::http::Headers headers_of(const std::vector<web::http::Header>& lines) {
  web::http::Headers headers;
  for (const auto& [name, value] : lines) headers.add(name, value);
  return headers;
}

// Several Transfer-Encoding fields are read as one list in their order. Chunked has to come last,
// or the body's end cannot be found: "chunked" then "gzip" is 400, while "gzip" then "chunked" is
// well formed but has a coding that is not supported, so it is 501.
TEST(RequestHead, FramingHostAndTargetDecideBeforeTheBodyIsRead) {
  // The two targets lie on either side of the bound: one of exactly kTargetLimit bytes is served,
  // and one byte more is 414.
  const std::string fitting(web::http::kTargetLimit, 'a');
  const std::string over(web::http::kTargetLimit + 1, 'a');
  struct Case {
    const char* name;
    // 11 stands for HTTP/1.1 and 10 for HTTP/1.0. A missing Host is 400 under 11 but served under
    // 10, and chunked is accepted under 11 but 400 under 10. Two Host fields are refused under
    // both, even when their values are equal.
    unsigned version;
    std::string target;
    // Transfer-Encoding beside Content-Length is 400, because one reader could take the body's end
    // from the chunks and another from the length.
    std::vector<web::http::Header> headers;
    unsigned status;  // 0: served
  } cases[] = {
      {"plain GET", 11, "/", {{"Host", "x"}}, 0},
      {"Content-Length body", 11, "/", {{"Host", "x"}, {"Content-Length", "3"}}, 0},
      {"chunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, 0},
      {"chunked in any case, with blanks", 11, "/", {{"Host", "x"}, {"transfer-encoding", " Chunked\t"}}, 0},
      {"chunked, identity", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked, identity"}}, 400},
      {"xchunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "xchunked"}}, 400},
      {"gzip", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "gzip"}}, 400},
      {"empty", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", ""}}, 400},
      {"only commas", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", " , "}}, 400},
      {"chunked twice", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked, chunked"}}, 400},
      {"chunked then gzip, two fields", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}, 400},
      {"gzip then chunked, two fields", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, 501},
      {"gzip, chunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}, 501},
      {"chunked beside Content-Length", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, 400},
      {"gzip beside Content-Length", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Content-Length", "3"}}, 400},
      {"chunked in HTTP/1.0", 10, "/", {{"Transfer-Encoding", "chunked"}}, 400},
      {"HTTP/1.1 without Host", 11, "/", {}, 400},
      {"HTTP/1.1 with two Host", 11, "/", {{"Host", "x"}, {"host", "y"}}, 400},
      {"HTTP/1.0 without Host", 10, "/", {}, 0},
      {"HTTP/1.0 with two Host", 10, "/", {{"Host", "x"}, {"Host", "x"}}, 400},
      {"empty Host", 11, "/", {{"Host", ""}}, 0},
      {"target at the limit", 11, fitting, {{"Host", "x"}}, 0},
      {"target over the limit", 11, over, {{"Host", "x"}}, 414},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = web::http::check_head(c.version, c.target, headers_of(c.headers));
    EXPECT_EQ(refused ? refused->status : 0u, c.status);
  }
}

// Heads as received: a line that starts with a blank continues the one
// before, which one reader joins and another reads as a field of its own.
TEST(RequestHead, AFoldedLineIsRefused) {
  struct Case {
    const char* name;
    // Only a blank at the start of a line counts: "a \t b" inside a value and a tab right after
    // the colon are served. The first line may be a request line, the CRLF that closes a chunk or
    // the last chunk's size, so the same check serves heads and trailers.
    std::string head;
    unsigned status;  // 0: served
  } cases[] = {
      {"plain", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 0},
      {"blanks and tabs inside values", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a \t b\r\nX-B:\tc\r\n\r\n", 0},
      {"Transfer-Encoding folded", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n chunked\r\n\r\n", 400},
      {"Content-Length folded", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\t5\r\n\r\n", 400},
      {"a value continued", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", 400},
      {"a continuation that reads as a field", "GET / HTTP/1.1\r\nX-A: a\r\n Host: x\r\n\r\n", 400},
      {"the first field folded", "GET / HTTP/1.1\r\nHost:\r\n x\r\n\r\n", 400},
      // The last chunk and trailer of a chunked body, as the parser takes them.
      {"a trailer", "\r\n0\r\nX-T: 1\r\nX-U:\t2\r\n\r\n", 0},
      {"a trailer folded", "0\r\nX-T: 1\r\n 2\r\n\r\n", 400},
      {"a trailer folded with a tab", "\r\n0;a=b\r\nX-T: 1\r\n\t2\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = web::http::check_head_lines(c.head);
    EXPECT_EQ(refused ? refused->status : 0u, c.status);
  }
}

TEST(ChunkExtensions, OnlyWhatTheGrammarWritesWithinTheLimitIsRead) {
  // One semicolon and kChunkExtensionLimit - 1 letters make exactly the limit, so the semicolon
  // counts towards it. A further letter is refused although the grammar still holds.
  const std::string name_at_limit = ";" + std::string(web::http::kChunkExtensionLimit - 1, 'a');
  struct Case {
    const char* name;
    // The NUL case passes its length of 8, because a string built from the literal alone would
    // stop at the NUL and test an unterminated quote instead.
    std::string extensions;
    // Quotes admit blanks, tabs and bytes above 0x7f, and a backslash takes the next character
    // literally. Control bytes such as CR, LF, NUL and DEL stay forbidden there, and a backslash
    // does not make an LF acceptable.
    bool valid;
  } cases[] = {
      {"none", "", true},
      {"a name", ";a", true},
      {"a token value", ";a=b", true},
      {"several", ";a;b=c;d=\"e\"", true},
      {"blanks around the separators", " ; a = b\t;\tc", true},
      {"a quoted value with blanks and obs-text", ";a=\"x y\tz \xc3\xa9\"", true},
      {"a quoted pair", ";a=\"x\\\"y\\\\\"", true},
      {"an empty quoted value", ";a=\"\"", true},
      {"at the limit", name_at_limit, true},
      {"over the limit", name_at_limit + "a", false},
      {"64 KiB", ";a=" + std::string(64 * 1024, 'b'), false},
      {"a bare LF quoted", ";a=\"x\ny\"", false},
      {"a CR quoted", ";a=\"x\ry\"", false},
      {"a NUL quoted", std::string(";a=\"x\0y\"", 8), false},
      {"DEL quoted", ";a=\"x\x7fy\"", false},
      {"a LF after a backslash", ";a=\"x\\\ny\"", false},
      {"an unterminated quote", ";a=\"xy", false},
      {"a backslash at the end", ";a=\"xy\\", false},
      {"no semicolon", "a", false},
      {"no name", ";=b", false},
      {"no value", ";a=", false},
      {"a blank inside a token value", ";a=b c", false},
      {"a separator as a value", ";a=@", false},
      {"a bare LF unquoted", ";a=b\n", false},
      {"text after a quoted value", ";a=\"b\"c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web::http::valid_chunk_extensions(c.extensions), c.valid);
  }
}

// What the parser of a chunked body left unread while it waits for more: a
// chunk line that ended is judged then, since the parser reads an open
// quoted value on past the line's end.
TEST(ChunkExtensions, ALineThatEndedIsJudgedWhileTheParserWaits) {
  struct Case {
    const char* name;
    // A CRLF at the very start closes the chunk before and does not end a size line, so "\r\n1f"
    // is still unfinished. After the line of a 0 chunk come trailer lines, which are not judged as
    // chunk lines.
    std::string unread;
    // False means the unread bytes already hold a finished chunk line that breaks the grammar.
    // 5;a="xy may wait, since its closing quote can still come; with CRLF after it the quote is
    // left open and the line is refused. Waiting on would let the quoted value swallow the data
    // and the GET that follow.
    bool may_wait;
  } cases[] = {
      {"nothing", "", true},
      {"the end of the chunk before", "\r", true},
      {"a size not yet ended", "\r\n1f", true},
      {"an open quote on a line not yet ended", "5;a=\"xy", true},
      {"the last chunk waiting for its trailer", "\r\n0\r\nX-T: 1\r\n", true},
      {"the last chunk with extensions", "0 ; a=\"b c\"\r\n", true},
      {"an open quote at the line's end", "5;a=\"xy\r\nhello\r\n0\r\n\r\nGET / HTTP/1.1\r\n", false},
      {"after the chunk before", "\r\n5;a=\"xy\r\n", false},
      {"on the last chunk", "0;a=\"xy\r\n\r\n", false},
      {"a bare LF inside the quote", "5;a=\"x\ny\r\n", false},
      {"a backslash before the line's end", "5;a=\"x\\\r\n", false},
      {"no name", "0;\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(web::http::chunk_line_may_wait(c.unread), c.may_wait);
  }
}

// Without an LF the request line itself is what grew too long, hence 414; once that line has
// ended, the fields are to blame, hence 431. The heads here are far below 64 KiB, so
// oversized_head does not measure anything: it relies on its caller having found the bound
// exceeded, and uses the number for its message.
TEST(RequestHead, AnOversizedHeadIs414WhileItsRequestLineNeverEnded) {
  auto read = [](std::string_view bytes) {
    web::http::HeadLines lines;
    lines.take(bytes);
    return lines;
  };
  EXPECT_EQ(web::http::oversized_head(read("GET /" + std::string(100, 'a')), 64 * 1024).status, 414u);
  const auto refused = web::http::oversized_head(read("GET / HTTP/1.1\r\nX-Big: aaaa"), 64 * 1024);
  EXPECT_EQ(refused.status, 431u);
  EXPECT_EQ(refused.body, "Request Header Fields Too Large: a request head may hold at most 64 KiB");
  EXPECT_EQ(web::http::too_many_fields().body,
            "Request Header Fields Too Large: a request head may have at most 100 field lines");
}

// A head's lines as they arrive, in pieces cut anywhere: a line ends at its
// LF, and the head at its first empty line after the first, whatever follows.
TEST(RequestHead, HeadLinesAreCountedAsTheirBytesArrive) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    // Counts ended lines after the first, without the empty one that closes the head. Of three
    // "a:" lines with the last unfinished, 2 count; a folded line counts as its own, and in a
    // trailer the "0" line counts as well.
    std::size_t fields;
    bool ended;
    bool folded;
    // For the head cut inside its CRLFs, the four pieces give 15, 9, 2 and 1 bytes, 27 in all;
    // "body" in the last piece is left over.
    std::size_t taken;  // of all the pieces, the head's bytes
  } cases[] = {
      {"nothing yet", {}, 0, false, false, 0},
      {"a request line not ended", {"GET / HT"}, 0, false, false, 8},
      {"a request line", {"GET / HTTP/1.1\r\n"}, 0, false, false, 16},
      {"a whole head", {"GET / HTTP/1.1\r\nHost: x\r\n\r\n"}, 1, true, false, 27},
      {"and a body after it", {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody\r\n\r\n"}, 1, true, false, 27},
      {"cut inside CRLFs", {"GET / HTTP/1.1\r", "\nHost: x\r", "\n\r", "\nbody"}, 1, true, false, 27},
      {"byte by byte", {"G", "\r", "\n", "a", ":", "\r", "\n", "\r", "\n", "x"}, 1, true, false, 9},
      {"bare LFs", {"GET / HTTP/1.1\nA: 1\nB: 2\n\n"}, 2, true, false, 26},
      {"empty fields, not yet ended", {"GET / HTTP/1.1\r\na:\r\na:\r\na:"}, 2, false, false, 26},
      {"a folded line", {"GET / HTTP/1.1\r\nA: 1\r\n", " 2\r\n\r\n"}, 2, true, true, 28},
      {"a blank before the first field", {"GET / HTTP/1.1\r\n\tA: 1\r\n\r\n"}, 1, true, true, 25},
      {"a blank inside a value", {"GET / HTTP/1.1\r\nA: 1 \t 2\r\n\r\n"}, 1, true, false, 28},
      // The last chunk and trailer of a chunked body: its first line is the
      // CRLF ending the chunk before.
      {"a trailer", {"\r\n0\r\nX-T: 1\r\n\r\n"}, 2, true, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web::http::HeadLines lines;
    std::size_t taken = 0;
    // One HeadLines has to see the pieces in order, because it remembers between calls where in a
    // line it stopped: a CR ending one piece and an LF starting the next still end one line.
    for (const std::string& piece : c.pieces) taken += lines.take(piece);
    EXPECT_EQ(lines.fields(), c.fields);
    EXPECT_EQ(lines.ended(), c.ended);
    EXPECT_EQ(lines.folded(), c.folded);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(lines.bytes(), c.taken);
  }
}

}  // namespace
}  // namespace orvane::testing
