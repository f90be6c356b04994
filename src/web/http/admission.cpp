#include "web/http/admission.h"

#include <utility>

namespace orvane::web::http::admission {

std::string_view refusal_sentence(Bound bound) {
  switch (bound) {
    case Bound::connections:
      return "Service Unavailable: too many open connections";
    case Bound::reading_bytes:
      return "Service Unavailable: the service is receiving too many request bodies at once; try again in a moment";
    case Bound::reading_share:
      return "Too Many Requests: this account is sending too many request bodies at once; try again once one "
             "has been answered";
  }
  return "Service Unavailable";
}

bool fair_admits(std::size_t bound, std::size_t total, std::size_t holding, std::size_t units) {
  if (units == 0) return true;
  if (total > bound || units > bound - total) return false;
  const std::size_t free_after = bound - total - units;
  return holding <= free_after && units <= free_after - holding;
}

FairShare::Ticket::Ticket(Ticket&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)), holder_(other.holder_), units_(std::exchange(other.units_, 0)) {}

FairShare::Ticket& FairShare::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    share_ = std::exchange(other.share_, nullptr);
    holder_ = other.holder_;
    units_ = std::exchange(other.units_, 0);
  }
  return *this;
}

bool FairShare::Ticket::grow(std::size_t units) {
  if (!share_ || !share_->take(holder_, units)) return false;
  units_ += units;
  return true;
}

void FairShare::Ticket::release() {
  if (share_ && units_ > 0) share_->give_back(holder_, units_);
  units_ = 0;
}

std::optional<FairShare::Ticket> FairShare::enter(Holder holder, std::size_t units) {
  if (!take(holder, units)) return std::nullopt;
  return Ticket(*this, holder, units);
}

bool FairShare::take(Holder holder, std::size_t units) {
  if (units == 0) return true;
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  if (!fair_admits(bound_, total_, holding, units)) return false;
  total_ += units;
  if (it == held_.end()) {
    held_.emplace(holder, units);
  } else {
    it->second += units;
  }
  return true;
}

void FairShare::give_back(Holder holder, std::size_t units) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  if (it == held_.end()) return;
  total_ -= units;
  it->second -= units;
  if (it->second == 0) held_.erase(it);
}

std::size_t FairShare::held() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::size_t FairShare::held_by(Holder holder) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  return it == held_.end() ? 0 : it->second;
}

std::size_t FairShare::holders() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace orvane::web::http::admission
