// What a call builds of its YouTrack replies (their trees, the records made
// of them, its answer's text) is charged to its reply budget as it is built,
// through a room that also stops the work once the call is cancelled.
#pragma once

#include "base/json_room.h"

namespace orvane::client {

class ReplyBudget;

// A room taking from `budget` (which must outlive it), refused as soon as the
// call running on this thread is cancelled, so that work on a reply stops
// with its call; every step of kRoomStep is a check.
json::Room build_room(ReplyBudget& budget);

// The room of the call running on this thread, or null: set by whoever runs
// the call, and kept across its suspensions as its cancellation is.
const json::Room* current_room();
void set_current_room(const json::Room* room);

// Makes `room` the current one until it ends, then puts back the one before.
class RoomScope {
 public:
  explicit RoomScope(const json::Room* room) : previous_(current_room()) { set_current_room(room); }
  ~RoomScope() { set_current_room(previous_); }
  RoomScope(const RoomScope&) = delete;
  RoomScope& operator=(const RoomScope&) = delete;

 private:
  const json::Room* previous_;
};

}  // namespace orvane::client
