// A request refused at one of the service's bounds, and the one sentence
// it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/http/fair_share.h"

namespace orvane::web::http {
struct Response;
}

namespace orvane::web::http::admission {

// The bounds of Settings a request can be refused at, named as its fields.
enum class Bound : std::uint8_t {
  connections,
  read_buffers,
  reading_bytes,
  parsing_bytes,
  calls,
  call_bytes,
  streams,
  call_time,
};

// A request refused at `bound`, whose value is `limit` (in seconds for
// call_time), on `side`.
struct Refusal {
  Bound bound;
  Side side;
  std::size_t limit;

  // 429 for what the holder's own holding passed, 503 for the service's or
  // the anonymous connections', 413 for a request larger than any share.
  unsigned status() const {
    switch (side) {
      case Side::holder: return 429;
      case Side::service:
      case Side::anonymous: return 503;
      case Side::oversized: return 413;
    }
    return 503;
  }
};

// The one sentence of each bound and side, told to the client and logged:
// it names what was passed and its value, and when to try again, or, for a
// request larger than any share, that trying again cannot help.
std::string sentence(const Refusal& refusal);
// The plain-text body of the server's own refusal: the status's reason
// phrase, then the sentence.
std::string refusal_text(const Refusal& refusal);
// The bound as Settings names it.
std::string_view name(Bound bound);
// Logs the refusal of `what` at WARN under `target`: the sentence, and the
// bound with its value.
void log_refusal(std::string_view target, std::string_view what, const Refusal& refusal);
// The plain-text answer to `what` refused: refusal_text with Retry-After
// (none for a request larger than any share), logged as log_refusal does.
Response refusal_response(std::string_view target, std::string_view what, const Refusal& refusal);

}  // namespace orvane::web::http::admission
