#include "web/http/held_call.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "mcp/session.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"
#include "web/http/mcp_transport.h"

namespace orvane::web::http {

namespace {

// JSON-RPC's range for errors a server defines: a call refused for what its
// account, or the service, already has in progress.
constexpr std::int32_t kOverShare = -32000;

Response error_answer(unsigned status, const json::Json& id, std::string message) {
  return text_response(status, mcp::error_response(id, mcp::McpError{kOverShare, std::move(message), std::nullopt}),
                       "application/json");
}

}  // namespace

HeldCall::HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
                   std::shared_ptr<HeapTrimmer> trimmer)
    : ledger_(std::move(ledger)), trimmer_(std::move(trimmer)), place_(std::move(place)),
      limit_(ledger_->calls().bytes().bound()), most_(place_.bytes.units()) {}

HeldCall::~HeldCall() {
  if (most_ >= charges::kTrimAfterBytes && trimmer_) trimmer_->request();
}

bool HeldCall::take(std::size_t bytes) {
  const std::size_t most = std::numeric_limits<std::size_t>::max() / charges::kPerReplyByte;
  return charge(std::min(bytes, most) * charges::kPerReplyByte);
}

std::string HeldCall::refusal() const {
  std::lock_guard lock(mutex_);
  return refused_ ? admission::sentence(*refused_) : std::string();
}

void HeldCall::unheld() {
  std::lock_guard lock(mutex_);
  refused_.reset();
}

std::optional<admission::Refusal> HeldCall::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::optional<admission::Refusal> HeldCall::hold_answer(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const std::size_t holding = place_.bytes.units();
  if (bytes <= holding) {
    place_.bytes.shrink_to(bytes);
    return std::nullopt;
  }
  if (auto side = place_.bytes.add(bytes - holding))
    return admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes - holding), limit_};
  most_ = std::max(most_, place_.bytes.units());
  return std::nullopt;
}

bool HeldCall::charge(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (refused_) return false;
  if (auto side = place_.bytes.add(bytes)) {
    refused_ = admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes), limit_};
    return false;
  }
  most_ = std::max(most_, place_.bytes.units());
  return true;
}

admission::Side HeldCall::side_of(admission::Side side, std::size_t units) const {
  return admission::fits_alone(limit_, place_.bytes.units(), units) ? side : admission::Side::oversized;
}

Response refuse_call(const json::Json& id, const admission::Refusal& refusal) {
  admission::log_refusal(kTransportTarget, "a tool call", refusal);
  Response response = error_answer(refusal.status(), id, admission::sentence(refusal));
  if (refusal.side != admission::Side::oversized) response.headers.add("retry-after", "1");
  response.close_connection = true;
  return response;
}

Response call_error(const json::Json& id, const admission::Refusal& refusal) {
  std::string said = admission::sentence(refusal);
  log::warn(kTransportTarget, fmt::format("ending a tool call: {}", said),
            {{"bound", std::string(admission::name(refusal.bound))}, {"limit", refusal.limit}});
  return error_answer(200, id, std::move(said));
}

Response keep_held(Response response, const json::Json& id, const std::shared_ptr<HeldCall>& held) {
  if (auto refusal = held->hold_answer(response.body.capacity())) {
    response = call_error(id, *refusal);
    held->hold_answer(response.body.capacity());
  }
  response.held = held;
  return response;
}

}  // namespace orvane::web::http
