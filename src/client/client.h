// The authenticated REST client of one YouTrack server: base URL, token and
// one connection pool. Reads are retried after transport failures and 5xx
// replies; writes are sent exactly once. Every request on the wire counts,
// curl's own re-sends included. Requests go out exactly as built.
//
// A Client is immutable and cheap to copy (copies share the pool); it may be
// used from many threads at once. Every call blocks its thread until the
// reply is complete (or the 10-second limit passes), except inside
// run_suspendable (client/suspend.h), where it suspends the coroutine instead.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/json_room.h"
#include "client/address_policy.h"
#include "client/client_error.h"
#include "client/multipart.h"

namespace orvane::client {

namespace engine {
class Pool;
}
namespace trust {
class SystemStore;
}

inline constexpr std::string_view kLogTarget = "orvane_client::client";

// The body of a 2xx reply.
struct Reply {
  // Present only when the header's value is visible ASCII and tabs.
  std::optional<std::string> content_type;
  std::string bytes;
};

struct DownloadedFile {
  std::string bytes;
  std::string url;  // the absolute URL that was fetched
  std::optional<std::string> content_type;
};

// Receives the body of a successful download piece by piece as it arrives;
// returning false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// A download whose body went to a BodySink.
struct StreamedFile {
  std::string url;  // the absolute URL that was fetched
  std::optional<std::string> content_type;
  std::uint64_t size = 0;  // bytes handed to the sink
};

// What a caller lets its requests' replies hold in memory (the hosted service
// charges them to the call that made them): each body's bytes are taken from
// it as they arrive, and a reply it refuses ends its request at once with its
// reason, a transport failure never retried; then what is built of the reply
// (its tree as it is parsed, the records and text made of it, through
// build_room of client/call_room.h), a refusal ending the build.
class ReplyBudget {
 public:
  virtual ~ReplyBudget() = default;
  // Room for `bytes` more of a body; false when refused. From the transfer's thread.
  virtual bool take(std::size_t bytes) = 0;
  // Room for `bytes` more of what is built of the replies; false when
  // refused. From the call's own thread.
  virtual bool build(std::size_t bytes) = 0;
  // Why take refused, as the request's failure says it.
  virtual std::string refusal() const = 0;
  // Called before a request other than GET or HEAD is sent: from then on
  // the call has written. From the call's own thread.
  virtual void writing() {}
  // `bytes` of what build took are freed: given back from now on. From the
  // call's own thread.
  virtual void release(std::size_t bytes) { (void)bytes; }
  // A reply body of `bytes`, each taken by take, is freed. From the call's
  // own thread.
  virtual void release_reply(std::size_t bytes) { (void)bytes; }
  // After take refused a reply for room: waits, on the call's own thread,
  // until `bytes` of a reply may be taken, holding them for it; false when
  // the call is to end instead. The request is then made again.
  virtual bool wait_for_reply(std::size_t bytes) {
    (void)bytes;
    return false;
  }
  // A reply of `bytes` is on its way: false when it can never be held (its
  // refusal then says so). From the transfer's thread.
  virtual bool expects(std::size_t bytes) {
    (void)bytes;
    return true;
  }
  // The reply take last refused is read on without being held, as a write's
  // 2xx reply is (its write was made: ending the transfer would leave what
  // it made unknown), so that refusal does not end the call. From the
  // transfer's thread.
  virtual void unheld() {}
};

struct ClientOptions {
  // From connecting until the whole reply has arrived, redirects included;
  // zero sets no limit.
  std::chrono::milliseconds timeout{10'000};
  // Before the second and the third attempt of a GET.
  std::array<std::chrono::milliseconds, 2> retry_pauses{std::chrono::milliseconds(200),
                                                        std::chrono::milliseconds(800)};
  // The most bytes of one reply body held in memory (a JSON reply, an error
  // body, a download into memory); a longer one fails as a transport error.
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  // Charged with every reply body held in memory, within max_body_bytes,
  // and outliving the client; none: max_body_bytes alone bounds them.
  ReplyBudget* reply_budget = nullptr;
  // Checked on the address of every connection the client opens, redirect
  // hops included, before anything is sent; a refusal is final and proxies
  // are not used. None: any address, proxies as the environment sets them.
  std::optional<AddressPolicy> address_policy{};
  // The most bytes of an error reply's body that a Status error keeps (cut
  // at a UTF-8 boundary, "…" marking the cut). None: the whole body.
  std::optional<std::size_t> max_error_body_text{};
  // For tests and benchmarks only, which serve TLS with a CA of their own:
  // the PEM certificates HTTPS peers are verified against, in place of the
  // system's store. None: the system's store.
  std::optional<std::string> trusted_certificates_pem{};
  // For tests only, which write a bundle and folder of their own: the system
  // store read from them, in place of the process's, outliving the client.
  // None: the process's.
  trust::SystemStore* system_store = nullptr;
};

class Client {
 public:
  // Trailing "/" are removed from `base_url`; the token is kept as given.
  // A base URL that read_base_url refuses (unparsable, not http or https,
  // an authority read two ways, a query or fragment, curl reading another
  // scheme or host) fails with its reason, the URL's user
  // information redacted; an empty one makes a client for absolute URLs only.
  // Fails with "HTTP client init" when the HTTP client cannot be built.
  static Result<Client> create(std::string_view base_url, std::string_view token, ClientOptions options = {});
  // The same on `pool`, so that clients made one after another for one
  // server reuse its connections; none: a pool of the client's own.
  static Result<Client> create(std::string_view base_url, std::string_view token, ClientOptions options,
                               std::shared_ptr<engine::Pool> pool);

  const std::string& base_url() const;
  // The room what is built of this client's replies takes from its reply
  // budget (see build_room); null without a budget, nothing then charged.
  const json::Room* reply_room() const;
  // Tells the reply budget, if any, that `bytes` of what was built of this
  // client's replies through reply_room() are freed (a parsed tree once its
  // records are made, a page once its elements moved on).
  void give_back_built(std::size_t bytes) const;
  // The same of a reply body of `bytes` this client returned, once freed.
  void give_back_reply(std::size_t bytes) const;
  // base_url() followed by `path`, which begins with "/".
  std::string url_for(std::string_view path) const;

  // GET of an absolute URL with the given Accept value: up to 3 attempts,
  // the retry pauses (200 ms, 800 ms) before the second and the third, after
  // a transport failure or a 5xx reply only; a redirect the client refuses
  // and a body past the size bound are final. Returns the last attempt's error.
  ClientResult<Reply> get_with_retry(std::string_view url, std::string_view accept) const;

  // One GET of an absolute URL, never retried; the 2xx body as received.
  ClientResult<std::string> get_once(std::string_view url, std::string_view accept) const;

  // GET of base_url + path asking for JSON; the body as received.
  ClientResult<std::string> get_body(std::string_view path) const;
  // The same, decoded as one JSON document (a Decode error when it is not).
  ClientResult<nlohmann::ordered_json> get_json(std::string_view path) const;

  // Writes are sent once. A 2xx reply to one that cannot be held (past the
  // size bound or the reply budget) is read to its end without being held
  // and fails as ClientError::Unread: the write was made. So does one whose
  // tree passes the reply budget.

  // POST of `json_text` (sent as application/json, once); the 2xx body as received.
  ClientResult<std::string> post_body(std::string_view path, std::string_view json_text) const;
  ClientResult<nlohmann::ordered_json> post_json(std::string_view path, const nlohmann::ordered_json& body) const;
  // Any 2xx reply succeeds; its body is neither decoded nor held.
  ClientResult<void> post_ignore(std::string_view path, const nlohmann::ordered_json& body) const;
  ClientResult<void> delete_ignore(std::string_view path) const;

  // POST of a multipart form (once); the 2xx body as received, or decoded as JSON.
  ClientResult<std::string> post_multipart(std::string_view path, const MultipartForm& form) const;
  ClientResult<nlohmann::ordered_json> post_multipart_json(std::string_view path, const MultipartForm& form) const;
  // The failure of the write to `path` whose reply's tree was made but what
  // is built of it passed the reply budget: ClientError::Unread (its size
  // not known, 0) with the tree's top-level ids, the budget told that its
  // refusal does not end the call.
  ClientError unread_reply(std::string_view path, const nlohmann::ordered_json& tree) const;
  // The same with the ids given, for a reply whose record was made but
  // whose answer passed the reply budget.
  ClientError unread_reply(std::string_view path, std::string id, std::string id_readable) const;

  // GET (with retries, Accept "*/*") of `href` resolved against the base URL.
  // The token goes only to the base URL's origin.
  ClientResult<DownloadedFile> download(std::string_view href) const;
  // The same, handing the body to `sink` as it arrives instead of holding it;
  // no size bound applies. A refusal of the sink fails as a transport error.
  ClientResult<StreamedFile> download_to(std::string_view href, const BodySink& sink) const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// An absolute URL for a link in a YouTrack reply: "http://" and "https://"
// links are kept; any other is a path (given a leading "/") joined to the
// base URL's origin, keeping the base URL's context path unless the path
// already starts with it.
std::string resolve_youtrack_url(std::string_view base_url, std::string_view href);

// The body decoded as one JSON document, or a Decode error naming `url`;
// its tree first taken from `room` when given.
ClientResult<nlohmann::ordered_json> decode_json(std::string_view url, std::string_view body,
                                                 const json::Room* room = nullptr);

}  // namespace orvane::client
