/*
 * Builds the failure of one REST call and puts it into words. Each constructor passes its
 * alternative through redacted, so the url field that url(), message() and debug_string() show has
 * lost its user information. to_error joins message() with cause() where there is one.
 */
#include "client/client_error.h"

#include <fmt/format.h>

#include "base/url.h"

namespace orvane::client {

namespace {

template <class T>
T redacted(T value) {
  value.url = url::redact_userinfo(value.url);
  return value;
}

// What a failed write's transport error adds: it must not be taken for a
// write not made, and repeated unseen.
std::string sent_note(const ClientError::Sent& sent) {
  // Tested before whole, as a 2xx status tells more: with status 200 and whole false the write
  // still counts as probably made.
  if (sent.status != 0)
    return fmt::format(
        "; the request was sent and YouTrack's reply was cut after a 2xx status ({}): the write was probably made; "
        "check before repeating it",
        sent.status);
  if (sent.whole) return "; the request was sent and no reply came: the write may have been made; check before repeating it";
  return "; the request was cut off while being sent: the write was probably not made, but check before repeating it";
}

}  // namespace

ClientError::ClientError(Status s) : value_(redacted(std::move(s))) {}
ClientError::ClientError(Decode d) : value_(redacted(std::move(d))) {}
ClientError::ClientError(Transport t) : value_(redacted(std::move(t))) {}
ClientError::ClientError(Unread u) : value_(redacted(std::move(u))) {}

bool ClientError::is_status(std::uint16_t status) const {
  const auto* s = as_status();
  return s && s->status == status;
}

const std::string& ClientError::url() const {
  // The explicit return type keeps this a reference into value_, valid only as long as this error;
  // a plain auto would return a copy's dangling reference.
  return std::visit([](const auto& v) -> const std::string& { return v.url; }, value_);
}

std::string ClientError::message() const {
  if (const auto* s = as_status()) return fmt::format("HTTP {} from {}: {}", s->status, s->url, s->body);
  if (const auto* d = as_decode()) return fmt::format("decode response from {}: {}", d->url, d->cause);
  if (const auto* u = as_unread()) {
    if (u->bytes == 0) return fmt::format("the write to {} was made, but its reply was too large to read", u->url);
    return fmt::format("the write to {} was made, but its reply ({} bytes) was too large to read", u->url, u->bytes);
  }
  // Status, Decode and Unread have returned above; a new alternative needs its own branch before
  // this, or std::get throws.
  const auto& t = std::get<Transport>(value_);
  const std::string note = t.write ? sent_note(*t.write) : std::string();
  // A refusal stands without the URL, but a write's note still follows it.
  if (t.reply_refused) return t.cause + note;
  return fmt::format("transport error to {}: {}{}", t.url, t.cause, note);
}

std::optional<std::string> ClientError::cause() const {
  if (const auto* d = as_decode()) return d->cause;
  // message() already starts with a refusal's cause, so giving it here too would make to_error say
  // it twice.
  if (const auto* t = as_transport(); t && !t->reply_refused) return t->cause;
  return std::nullopt;
}

std::string ClientError::debug_string() const {
  if (const auto* s = as_status()) return fmt::format("Status({}, {:?}, {:?})", s->status, s->url, s->body);
  if (const auto* d = as_decode()) return fmt::format("Decode({:?}, {:?})", d->url, d->cause);
  if (const auto* u = as_unread())
    return fmt::format("Unread({:?}, {}, {:?}, {:?})", u->url, u->bytes, u->id, u->id_readable);
  const auto& t = std::get<Transport>(value_);
  return fmt::format("Transport({:?}, {:?})", t.url, t.cause);
}

Error ClientError::to_error() const {
  // The cause becomes the inner error and message() its context; without a cause, message() stands
  // alone.
  if (auto c = cause()) return Error::with_detail(*c, *this).context(message());
  return Error::with_detail(message(), *this);
}

}  // namespace orvane::client
