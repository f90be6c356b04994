// Stopping a call that waits on YouTrack: a call run by a server carries a
// Cancellation; while the call waits (a transfer, a retry pause), the engine
// hangs a hook on it that abandons the wait, so a cancelled call returns at
// once with a failure that is never retried.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace orvane::client {

// Held by shared_ptr: a wait hanging a hook on it keeps it alive.
class Cancellation : public std::enable_shared_from_this<Cancellation> {
 public:
  // Why a call is cancelled: stopped by whoever runs it (a server ending),
  // withdrawn by whoever asked for it (a client giving the call up), or
  // expired, past the time its runner allows a whole call.
  enum class Cause { stopped, withdrawn, expired };
  // From any thread: marks the call cancelled and runs the waiting hook; later
  // calls change nothing, their cause included.
  void cancel(Cause cause = Cause::stopped);
  bool cancelled() const;
  // Whether the call was cancelled, and first by whoever asked for it.
  bool withdrawn() const;
  // Whether the call was cancelled, and first for running past its time.
  bool expired() const;

  // Removes its hook when it ends, unless another has taken its place; an
  // empty one holds none. The Cancellation must outlive it.
  class Hook {
   public:
    Hook() = default;
    Hook(Cancellation& owner, std::uint64_t id) : owner_(&owner), id_(id) {}
    ~Hook() { release(); }
    Hook(Hook&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}
    Hook& operator=(Hook&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }

   private:
    void release();
    Cancellation* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };
  // Runs `hook` on cancel(), or at once when the call is cancelled already.
  // The hook may run on any thread and after the Hook ended, so it owns what
  // it touches. One hook at a time: a new one takes the place of the last.
  [[nodiscard]] Hook on_cancel(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  Cause cause_ = Cause::stopped;
  std::function<void()> hook_;
  std::uint64_t hook_id_ = 0;  // of the last hook hung
};

// The cancellation of the call running on this thread, or null. Set while a
// call runs inside run_suspendable with one (see suspend.h).
Cancellation* current_cancellation();
void set_current_cancellation(Cancellation* cancellation);

// The calls a server may have to stop together (at the end of a drain).
class CancelGroup {
 public:
  // Cancels the member at once when cancel_all came first.
  class Member {
   public:
    Member(CancelGroup& group, std::shared_ptr<Cancellation> cancellation);
    ~Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

   private:
    CancelGroup& group_;
    std::shared_ptr<Cancellation> cancellation_;
  };

  // Cancels every member, and every later one.
  void cancel_all();

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  std::unordered_set<Cancellation*> members_;
};

}  // namespace orvane::client
