/*
 * Joins cancellation and reply budget in one callback, and keeps a room pointer per thread.
 */
#include "client/call_room.h"

#include "client/cancel.h"
#include "client/reply_budget.h"

namespace orvane::client {

namespace {
thread_local const json::Room* running = nullptr;
}  // namespace

json::Room build_room(ReplyBudget& budget) {
  return [&budget](std::size_t bytes) {
    const Cancellation* cancellation = current_cancellation();
    // Asked first, so a cancelled call takes nothing more from the budget.
    if (cancellation != nullptr && cancellation->cancelled()) return false;
    return budget.build(bytes);
  };
}

const json::Room* current_room() { return running; }
void set_current_room(const json::Room* room) { running = room; }

}  // namespace orvane::client
