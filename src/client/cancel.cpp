/*
 * Records a call's cancellation with its first cause, under a mutex, and fires the registered
 * hook; a CancelGroup passes one cancel on to all its members. The current cancellation is a plain
 * pointer kept per thread.
 */
#include "client/cancel.h"

#include <utility>

namespace orvane::client {
namespace {

thread_local Cancellation* running = nullptr;

}  // namespace

void Cancellation::cancel(Cause cause) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    cause_ = cause;
    hook = std::move(hook_);
    hook_ = nullptr;
  }
  // Run outside the lock, so the hook may call cancelled() or release its Hook without locking the
  // mutex a second time.
  if (hook) hook();
}

bool Cancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Cancellation::withdrawn() const {
  std::lock_guard lock(mutex_);
  return cancelled_ && cause_ == Cause::withdrawn;
}

bool Cancellation::expired() const {
  std::lock_guard lock(mutex_);
  return cancelled_ && cause_ == Cause::expired;
}

Cancellation::Hook Cancellation::on_cancel(std::function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      hook_ = std::move(hook);
      return Hook(*this, ++hook_id_);
    }
  }
  // Already cancelled: the hook runs at once on this thread, and the empty Hook has nothing to
  // release.
  hook();
  return Hook();
}

void Cancellation::Hook::release() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  // Each registration raises hook_id_, so an older Hook released late leaves the newer hook in
  // place: releasing 4 removes nothing once 5 is registered.
  if (owner_->hook_id_ == id_) owner_->hook_ = nullptr;
  owner_ = nullptr;
}

Cancellation* current_cancellation() { return running; }
void set_current_cancellation(Cancellation* cancellation) { running = cancellation; }

CancelGroup::Member::Member(CancelGroup& group, std::shared_ptr<Cancellation> cancellation)
    : group_(group), cancellation_(std::move(cancellation)) {
  bool late = false;
  {
    // Flag and insertion share one lock, so a member joining around cancel_all is either in its
    // loop or sees `late` and cancels itself.
    std::lock_guard lock(group_.mutex_);
    late = group_.cancelled_;
    group_.members_.insert(cancellation_.get());
  }
  if (late) cancellation_->cancel();
}

CancelGroup::Member::~Member() {
  std::lock_guard lock(group_.mutex_);
  group_.members_.erase(cancellation_.get());
}

void CancelGroup::cancel_all() {
  // Under the lock, so no member ends meanwhile; a cancel only posts work.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (Cancellation* member : members_) member->cancel();
}

}  // namespace orvane::client
