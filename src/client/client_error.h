// The failure of one REST call, and the result type of every Client call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"

namespace orvane::client {

// The failure of one REST call.
class ClientError {
 public:
  // A reply outside 200-299; `body` is the reply as text, whole unless the
  // client's options bound it.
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
  // How far a write (any request but GET and HEAD) that failed without a
  // reply from YouTrack got: what is known of whether it was made.
  struct Sent {
    bool whole = false;        // every byte of the request went out
    std::uint16_t status = 0;  // the 2xx status of the reply's head, when one came
  };
  // No usable reply: connection, name resolution, TLS, time limit, bad URL.
  struct Transport {
    std::string url;
    std::string cause;
    // Not even tried: the client's address policy refused where it led.
    bool address_refused = false;
    // The caller's reply budget refused the reply: `cause` is its refusal,
    // the whole of what the failure says.
    bool reply_refused = false;
    // Of a write of which something went out: it may have been made.
    std::optional<Sent> write = std::nullopt;
  };
  // A write's 2xx reply too large to hold, read to its end without being
  // held: the write was made. Of its text only the top-level "id" and
  // "idReadable" were kept, each empty when it had none.
  struct Unread {
    std::string url;
    std::uint64_t bytes = 0;  // of the reply's body, as far as it was read; 0: not known
    std::string id;
    std::string id_readable;
  };

  // The URL is kept only to be shown, so its user information is redacted here.
  ClientError(Status s);
  ClientError(Decode d);
  ClientError(Transport t);
  ClientError(Unread u);

  const Status* as_status() const { return std::get_if<Status>(&value_); }
  const Decode* as_decode() const { return std::get_if<Decode>(&value_); }
  const Transport* as_transport() const { return std::get_if<Transport>(&value_); }
  const Unread* as_unread() const { return std::get_if<Unread>(&value_); }

  // True for a Status error with this HTTP status.
  bool is_status(std::uint16_t status) const;
  const std::string& url() const;

  // "HTTP {} from {}: {}", "decode response from {}: {}" or "transport error to {}: {}";
  // a reply refused by the caller's budget says that refusal alone; an
  // unread reply says that the write was made; a write that went out says
  // whether it may have been made, and to check before repeating it.
  std::string message() const;
  // The underlying reader's or HTTP client's message; none for Status, for
  // an unread reply and for a reply refused by the caller's budget.
  std::optional<std::string> cause() const;
  // "Status(404, \"url\", \"body\")" and the like.
  std::string debug_string() const;
  // The message over its cause, with this ClientError attached as the detail.
  Error to_error() const;

 private:
  std::variant<Status, Decode, Transport, Unread> value_;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;}  // namespace orvane::client
