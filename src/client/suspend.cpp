#include "client/suspend.h"

#include <mutex>
#include <vector>

#include <boost/context/protected_fixedsize_stack.hpp>

namespace orvane::client::suspend_detail {
namespace {

thread_local boost::asio::yield_context* running = nullptr;

// Stacks beyond this many idle ones go back to the system.
constexpr std::size_t kIdleStacks = 256;

boost::context::protected_fixedsize_stack guarded_stacks() {
  return boost::context::protected_fixedsize_stack(kStackBytes);
}

struct IdleStacks {
  std::mutex mutex;
  std::vector<boost::context::stack_context> stacks;
};

// Never destroyed: a coroutine may end while the process exits.
IdleStacks& idle_stacks() {
  static auto* idle = new IdleStacks;
  return *idle;
}

}  // namespace

boost::asio::yield_context* current() { return running; }
void set_current(boost::asio::yield_context* yield) { running = yield; }

boost::context::stack_context RecycledStack::allocate() {
  IdleStacks& idle = idle_stacks();
  {
    std::lock_guard lock(idle.mutex);
    if (!idle.stacks.empty()) {
      boost::context::stack_context stack = idle.stacks.back();
      idle.stacks.pop_back();
      return stack;
    }
  }
  return guarded_stacks().allocate();
}

void RecycledStack::deallocate(boost::context::stack_context& stack) noexcept {
  IdleStacks& idle = idle_stacks();
  {
    std::lock_guard lock(idle.mutex);
    if (idle.stacks.size() < kIdleStacks) {
      try {
        idle.stacks.push_back(stack);
        return;
      } catch (...) {
        // No room to keep it: unmap it instead.
      }
    }
  }
  guarded_stacks().deallocate(stack);
}

}  // namespace orvane::client::suspend_detail
