/*
 * Admits a call by taking two tickets in turn, first its place among the calls and then its bytes,
 * and sets each part's bound from the settings.
 */
#include "web/http/ledger.h"

#include <utility>

namespace orvane::web::http::admission {

std::expected<CallShares::Place, Refusal> CallShares::admit(Holder holder, std::size_t bytes) {
  auto call = calls_.admit(holder, 1);
  if (!call) return std::unexpected(Refusal{Bound::calls, call.error(), calls_.bound()});
  auto held = bytes_.admit(holder, bytes);
  if (!held) {
    // Returning here destroys the local call ticket, which gives its place back, so a refused call
    // holds neither. Bytes that fail fits_alone are reported as oversized in place of the side
    // that refused them.
    const Side side = fits_alone(bytes_.bound(), 0, bytes) ? held.error() : Side::oversized;
    return std::unexpected(Refusal{Bound::call_bytes, side, bytes_.bound()});
  }
  return Place{std::move(*call), std::move(*held)};
}

Ledger::Ledger(const Settings& settings)
    : settings_(settings),
      connections_(settings.connections),
      read_buffers_(ShareRule{settings.read_buffers, kReadFirstUnits, settings.read_buffers / 4,
                              anonymous_part(settings.read_buffers)}),
      reading_(settings.reading_bytes),
      parsing_(settings.parsing_bytes),
      streams_(settings.streams),
      calls_(settings) {}

}  // namespace orvane::web::http::admission
