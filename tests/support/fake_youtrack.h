// An in-process stand-in for a YouTrack server on 127.0.0.1 (a free port),
// speaking HTTP/1.1 to the REST client, in plain text or over TLS, and
// HTTP/2 over TLS when asked to (Options::http2).
//
//   FakeYouTrack yt;                                        // checks "Bearer " + kToken
//   yt.collection("/api/users", R"([{"id":"1-1","login":"ann"}])");
//   yt.on("GET", "/api/issues/{id}", [](const RecordedRequest& r) {
//     return Reply::json(fmt::format(R"({{"idReadable":"{}"}})", r.capture("id")));
//   });
//   yt.script("GET", "/api/admin/projects", {Reply::error(503), Reply::json("[]")});
//   auto client = *client::Client::create(yt.base_url(), FakeYouTrack::kToken);
//   ... yt.requests("GET", "/api/users")[0].target ...
//
// Every request is journaled as received. Routes are tried newest first; then
// the fixture collections; anything else is answered 404.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_tls.h"

namespace orvane::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target exactly as received, context path included
  std::string path;    // the target's path without the context path and query
  std::string query;   // the raw query, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::map<std::string, std::string> captures;  // raw segments matched by "{name}" in the route

  // The first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
  // A query parameter, percent-decoded ("+" as a blank).
  std::optional<std::string> param(std::string_view name) const;
  // A "{name}" segment of the route ("" when the route has none of that name).
  std::string capture(std::string_view name) const;
};

struct Reply {
  enum class Fault {
    None,
    Drop,  // the connection closes before any byte of a reply
    Cut,   // the head and part of the body are sent, then the connection closes
    Hang,  // nothing is ever sent: the request waits until the client gives up on it
    Reset,  // the connection is reset (RST) before any byte of a reply
    // Over HTTP/2 the stream is reset with REFUSED_STREAM, the server's word
    // that it did not act on the request; the connection goes on. Over
    // HTTP/1.1, which has no such word, the connection is reset.
    Refuse,
  };

  int status = 200;
  std::string body;
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::None;
  // In place of `body`: this many filler bytes, made while sending.
  std::uint64_t filler_bytes = 0;
  bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length

  static Reply json(std::string body, int status = 200);
  // A JSON error body like YouTrack's.
  static Reply error(int status);
  // A body that is not JSON (an HTML error page of a proxy, say).
  static Reply text(int status, std::string body, std::string content_type = "text/html");
  static Reply drop();
  // The connection reset once the request has arrived, as a crashing proxy does.
  static Reply reset();
  static Reply refuse();
  // No reply at all; the client closing the connection counts as abandoned().
  static Reply hang();
  static Reply cut(int status = 200, std::string partial_body = "");
  static Reply redirect(int status, std::string location);
  // A body of `bytes` filler bytes that the server never holds whole.
  static Reply large(int status, std::uint64_t bytes, bool chunked = false,
                     std::string content_type = "application/octet-stream");

  // This reply, sent only after `d`.
  Reply delayed(std::chrono::milliseconds d) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakeYouTrack {
 public:
  static constexpr std::string_view kToken = "perm:fake-token";

  struct Options {
    // The bearer token every request must carry; nullopt: no check.
    std::optional<std::string> token = std::string(kToken);
    // A context path such as "/yt": base_url() ends in it and routes live below it.
    std::string context_path;
    // The IPv4 loopback address to listen on ("127.0.0.2" for a second host).
    std::string address = "127.0.0.1";
    // Serves TLS with this certificate (base_url() then begins "https://").
    std::optional<TlsIdentity> tls = std::nullopt;
    // With tls: offers HTTP/2 in the handshake (ALPN "h2", as a proxy in
    // front of YouTrack does), and serves it to a client that takes it.
    bool http2 = false;
    // Sends these bytes on every connection as soon as it opens, reads
    // nothing and closes it: a server that fails every connection at once.
    std::optional<std::string> at_connect = std::nullopt;
  };

  FakeYouTrack();
  explicit FakeYouTrack(Options options);
  ~FakeYouTrack();
  FakeYouTrack(const FakeYouTrack&) = delete;
  FakeYouTrack& operator=(const FakeYouTrack&) = delete;

  // "http://{address}:{port}" (or "https://") followed by the context path.
  std::string base_url() const;
  int port() const;

  // Routes for a method and a path pattern whose "{name}" segments match any
  // one segment. A later route for the same request wins over an earlier one.
  void on(std::string method, std::string pattern, Handler handler);
  void on(std::string method, std::string pattern, Reply reply);
  // The replies in order, one per request; the last one repeats.
  void script(std::string method, std::string pattern, std::vector<Reply> replies);

  // A fixture collection (a JSON array of objects with "id") served at `path`:
  //   GET path               the items, paged by $top and $skip
  //   GET path/{id}          one item
  //   POST path              appends the body (given an "id" when it has none)
  //   POST path/{id}         merges the body's members into the item
  //   DELETE path/{id}       removes the item
  // Writes answer with the item as it would be after the write.
  void collection(std::string path, std::string_view json_array);
  // The collection's items now, as a JSON array.
  std::string items(std::string_view path) const;
  // Writes to the collection are answered as if applied but change nothing.
  void ignore_writes(std::string_view path, bool ignore = true);

  // Hung requests whose client gave them up: closed the connection or, over
  // HTTP/2, reset the stream.
  std::size_t abandoned() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // TLS handshakes so far that resumed a session of an earlier connection.
  std::size_t resumed() const;
  // The connections open now are forgotten, as by a NAT or a proxy that
  // drops idle connections without a word: each is reset at its next request
  // (journaled, never answered). Connections opened later are served.
  void forget_open_connections();

  std::vector<RecordedRequest> journal() const;
  // The journaled requests other than GET and HEAD: every write attempted, applied or not.
  std::vector<RecordedRequest> writes() const;
  // The journaled requests with this method and path (context path removed).
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  void clear_journal();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that nothing listens on, and that stays so: it is
// held bound by this process.
int closed_port();

}  // namespace orvane::testing
