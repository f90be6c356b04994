// The authenticated REST client of one YouTrack server: base URL, token and
// one connection pool. Reads are retried after transport failures and 5xx
// replies; writes are sent exactly once. Requests go out exactly as built.
//
// A Client is immutable and cheap to copy (copies share the pool); it may be
// used from many threads at once. Every call blocks its thread until the
// reply is complete (or the 10-second limit passes); asynchronous callers run
// it on their worker pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::config {
struct Config;
}

namespace orvane::client {

inline constexpr std::string_view kLogTarget = "orvane_client::client";

// The failure of one REST call.
class ClientError {
 public:
  // A reply outside 200-299; `body` is the whole reply as text.
  struct Status {
    std::uint16_t status = 0;
    std::string url;
    std::string body;
  };
  // A 2xx reply whose body did not decode; `cause` is the reader's message.
  struct Decode {
    std::string url;
    std::string cause;
  };
  // No usable reply: connection, name resolution, TLS, time limit, bad URL.
  struct Transport {
    std::string url;
    std::string cause;
  };

  ClientError(Status s) : value_(std::move(s)) {}
  ClientError(Decode d) : value_(std::move(d)) {}
  ClientError(Transport t) : value_(std::move(t)) {}

  const Status* as_status() const { return std::get_if<Status>(&value_); }
  const Decode* as_decode() const { return std::get_if<Decode>(&value_); }
  const Transport* as_transport() const { return std::get_if<Transport>(&value_); }

  // True for a Status error with this HTTP status.
  bool is_status(std::uint16_t status) const;
  const std::string& url() const;

  // "HTTP {} from {}: {}", "decode response from {}: {}" or "transport error to {}: {}".
  std::string message() const;
  // The underlying reader's or HTTP client's message; none for Status.
  std::optional<std::string> cause() const;
  // "Status(404, \"url\", \"body\")" and the like.
  std::string debug_string() const;
  // The message over its cause, with this ClientError attached as the detail.
  Error to_error() const;

 private:
  std::variant<Status, Decode, Transport> value_;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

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

// A multipart/form-data body; the boundary is chosen when it is sent.
struct MultipartForm {
  struct FilePart {
    std::string name;       // the form field, "file" for attachments
    std::string file_name;  // sent as filename="..."; the part has no content type of its own
    std::string bytes;
  };
  std::vector<FilePart> parts;
};

// The body of `form` delimited by `boundary`, sent with the content type
// "multipart/form-data; boundary=" + boundary. The boundary must not occur in
// any part (the client picks one that does not).
std::string encode_multipart(const MultipartForm& form, std::string_view boundary);

struct ClientOptions {
  // From connecting until the whole reply has arrived, redirects included;
  // zero sets no limit.
  std::chrono::milliseconds timeout{10'000};
};

class Client {
 public:
  // Trailing "/" are removed from `base_url`; the token is kept as given.
  // Fails with "HTTP client init" when the HTTP client cannot be built.
  static Result<Client> create(std::string_view base_url, std::string_view token, ClientOptions options = {});

  // Fails with "url and token must be set; run 'orvane auth login --base-url <url>'"
  // unless both are non-empty.
  static Result<Client> from_config(const config::Config& config);

  const std::string& base_url() const;
  // base_url() followed by `path`, which begins with "/".
  std::string url_for(std::string_view path) const;

  // GET of an absolute URL with the given Accept value: up to 3 attempts,
  // 200 ms before the second and 800 ms before the third, after a transport
  // failure or a 5xx reply only. Returns the last attempt's error.
  ClientResult<Reply> get_with_retry(std::string_view url, std::string_view accept) const;

  // One GET of an absolute URL, never retried; the 2xx body as received.
  ClientResult<std::string> get_once(std::string_view url, std::string_view accept) const;

  // GET of base_url + path asking for JSON; the body as received.
  ClientResult<std::string> get_body(std::string_view path) const;
  // The same, decoded as one JSON document (a Decode error when it is not).
  ClientResult<nlohmann::ordered_json> get_json(std::string_view path) const;

  // POST of `json_text` (sent as application/json, once); the 2xx body as received.
  ClientResult<std::string> post_body(std::string_view path, std::string_view json_text) const;
  ClientResult<nlohmann::ordered_json> post_json(std::string_view path, const nlohmann::ordered_json& body) const;
  // Any 2xx reply succeeds; its body is not decoded.
  ClientResult<void> post_ignore(std::string_view path, const nlohmann::ordered_json& body) const;
  ClientResult<void> delete_ignore(std::string_view path) const;

  // POST of a multipart form (once); the 2xx body as received, or decoded as JSON.
  ClientResult<std::string> post_multipart(std::string_view path, const MultipartForm& form) const;
  ClientResult<nlohmann::ordered_json> post_multipart_json(std::string_view path, const MultipartForm& form) const;

  // GET (with retries, Accept "*/*") of `href` resolved against the base URL.
  // The token goes only to the base URL's origin.
  ClientResult<DownloadedFile> download(std::string_view href) const;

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

// The body decoded as one JSON document, or a Decode error naming `url`.
ClientResult<nlohmann::ordered_json> decode_json(std::string_view url, std::string_view body);

}  // namespace orvane::client
