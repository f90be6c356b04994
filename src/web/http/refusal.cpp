/*
 * Turns a refused admission into words: the explanation a client reads, the log line an operator
 * reads and the HTTP response itself. sentence() is the one source of the explanation, chosen from
 * the refusal's side and bound. refusal_text puts the status's reason phrase before it and
 * log_refusal writes it beside structured fields. refusal_response does both, so the log and the
 * client get the same sentence. No state is kept here, and the status comes from the refusal
 * itself.
 */
#include "web/http/refusal.h"

#include <fmt/format.h>

#include "base/log.h"
#include "web/http/message.h"

namespace orvane::web::http::admission {

namespace {

// Uses a larger unit only when it divides the size exactly, so no figure is rounded: 2097152 gives
// "2 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes". The lower bounds keep 0, which
// every unit divides, at "0 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

// The side is looked at before the bound. Only Side::holder gets the wording about the caller's
// own share; other sides get the service-wide one, unless a branch below names them. The text
// starts in lower case because callers put a prefix and a colon before it.
std::string sentence(const Refusal& refusal) {
  const bool own = refusal.side == Side::holder;
  // Only a call's bytes are asked for in amounts a holder alone may not hold.
  if (refusal.side == Side::oversized) {
    // The part one account may hold alone is worked out here as half the limit, so a limit of 64
    // MiB reads "at most 32 MiB of the 64 MiB". It has to stay in step with the rule that refuses
    // such calls.
    return fmt::format("the tool call needs more than one account alone may hold of the service's room for calls "
                       "(at most {} of the {} for all accounts): it is too large for the service and will not fit "
                       "however long one waits; ask for less, such as a smaller attachment or page",
                       size_text(refusal.limit / 2), size_text(refusal.limit));
  }
  // Without a default label, a compiler that checks enum switches can point out a new Bound that
  // has no sentence.
  switch (refusal.bound) {
    case Bound::connections:
      return "too many open connections";
    case Bound::read_buffers:
      if (refusal.side == Side::anonymous) {
        // The 3 KiB is fixed text, matching the first head that the assertion on kReadFirstUnits
        // in reading.h is computed from; change them together.
        return fmt::format("the heads being read of requests no account is known for yet hold all the service lets "
                           "them hold of its room for request heads ({} of the {} for all clients; the rest is kept "
                           "for accounts' requests and for heads of at most 3 KiB); send a smaller head, or try "
                           "again in a moment",
                           size_text(anonymous_part(refusal.limit)), size_text(refusal.limit));
      }
      // Says "client", not "account", since a read buffer is charged to its connection until the
      // head names an account.
      return own ? fmt::format("this client's requests being read or handled hold its share of the service's room "
                               "for request heads (at most {} for all clients, shared by those sending); send a "
                               "smaller head, or try again once one has been answered",
                               size_text(refusal.limit))
                 : "the service is reading too many requests at once; try again in a moment";
    case Bound::reading_bytes:
      return own ? "this account is sending too many request bodies at once; try again once one has been answered"
                 : "the service is receiving too many request bodies at once; try again in a moment";
    case Bound::parsing_bytes:
      return own ? fmt::format("this account's requests being parsed hold its share of the service's room for "
                               "parsing (at most {} for all accounts, shared by those sending); try again once one "
                               "is answered",
                               size_text(refusal.limit))
                 : fmt::format("the requests being parsed hold too much (at most {} for all accounts); try again in "
                               "a moment",
                               size_text(refusal.limit));
    // This limit is a count and is printed as it is; limits in bytes go through size_text.
    case Bound::calls:
      return own ? fmt::format("this account has its share of the service's tool calls in progress (at most {} at "
                               "once for all accounts, shared by those calling); try again once one has ended",
                               refusal.limit)
                 : fmt::format("the service has too many tool calls in progress (at most {} at once for all "
                               "accounts); try again in a moment",
                               refusal.limit);
    case Bound::call_bytes:
      return own ? fmt::format("this account's tool calls in progress hold its share of the service's room for "
                               "calls (at most {} for all accounts, shared by those calling); try again once one "
                               "has ended",
                               size_text(refusal.limit))
                 : fmt::format("the tool calls in progress hold too much (at most {} for all accounts); try again "
                               "in a moment",
                               size_text(refusal.limit));
    case Bound::streams:
      return own ? fmt::format("this account has its share of the service's open event streams (at most {} at once "
                               "for all accounts, shared by those streaming); try again once one has ended",
                               refusal.limit)
                 : fmt::format("the service has too many open event streams (at most {} at once for all accounts); "
                               "try again in a moment",
                               refusal.limit);
    // The side plays no part here, and the limit is in seconds.
    case Bound::call_time:
      return fmt::format("the tool call ran past the time the service allows a whole call (at most {} s); ask for "
                         "less, or try again once YouTrack answers sooner",
                         refusal.limit);
  }
  return {};
}

// A status other than 429 or 413 gets the 503 phrase, so a new one needs its own case here.
std::string refusal_text(const Refusal& refusal) {
  const unsigned status = refusal.status();
  const char* reason = status == 429 ? "Too Many Requests" : status == 413 ? "Content Too Large" : "Service Unavailable";
  return fmt::format("{}: {}", reason, sentence(refusal));
}

// These spellings become the "bound" field of the log, so renaming one changes what log searches
// must match.
std::string_view name(Bound bound) {
  switch (bound) {
    case Bound::connections: return "connections";
    case Bound::read_buffers: return "read_buffers";
    case Bound::reading_bytes: return "reading_bytes";
    case Bound::parsing_bytes: return "parsing_bytes";
    case Bound::calls: return "calls";
    case Bound::call_bytes: return "call_bytes";
    case Bound::streams: return "streams";
    case Bound::call_time: return "call_time";
  }
  return {};
}

void log_refusal(std::string_view target, std::string_view what, const Refusal& refusal) {
  log::warn(target, fmt::format("refusing {}: {}", what, sentence(refusal)),
            {{"bound", std::string(name(refusal.bound))},
             {"limit", refusal.limit},
             {"status", refusal.status()}});
}

// Logs the refusal itself, so a caller that also calls log_refusal would record it twice.
Response refusal_response(std::string_view target, std::string_view what, const Refusal& refusal) {
  log_refusal(target, what, refusal);
  Response response = text_response(refusal.status(), refusal_text(refusal));
  // An oversized call will not fit however long the client waits, so it gets no hint to retry.
  if (refusal.side != Side::oversized) response.headers.add("retry-after", "1");
  return response;
}

}  // namespace orvane::web::http::admission
