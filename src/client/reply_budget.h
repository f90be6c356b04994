// The reply budget of a client's calls, apart from client/client.h so that
// what builds on it (client/call_room.h) needs no client.
#pragma once

#include <cstddef>
#include <string>

namespace orvane::client {

// What a caller lets its requests' replies hold in memory (the hosted service
// charges them to the call that made them): each body's bytes are taken from
// it as they arrive, and a reply it refuses ends its request at once with its
// reason, a transport failure never retried; then what is built of the reply
// (its tree as it is parsed, the records and text made of it, through
// build_room of client/call_room.h), a refusal ending the build.
class ReplyBudget {
 public:
  virtual ~ReplyBudget() = default;
  // Room for `bytes` more of a body; false when refused. From the transfer's thread.
  virtual bool take(std::size_t bytes) = 0;
  // Room for `bytes` more of what is built of the replies; false when
  // refused. From the call's own thread.
  virtual bool build(std::size_t bytes) = 0;
  // Why take refused, as the request's failure says it.
  virtual std::string refusal() const = 0;
  // Called before a request other than GET or HEAD is sent: from then on
  // the call has written. From the call's own thread.
  virtual void writing() {}
  // `bytes` of what build took are freed: given back from now on. From the
  // call's own thread.
  virtual void release(std::size_t bytes) { (void)bytes; }
  // A reply body of `bytes`, each taken by take, is freed. From the call's
  // own thread.
  virtual void release_reply(std::size_t bytes) { (void)bytes; }
  // After take refused a reply for room: waits, on the call's own thread,
  // until `bytes` of a reply may be taken, holding them for it; false when
  // the call is to end instead. The request is then made again.
  virtual bool wait_for_reply(std::size_t bytes) {
    (void)bytes;
    return false;
  }
  // A reply of `bytes` is on its way: false when it can never be held (its
  // refusal then says so). From the transfer's thread.
  virtual bool expects(std::size_t bytes) {
    (void)bytes;
    return true;
  }
  // The reply take last refused is read on without being held, as a write's
  // 2xx reply is (its write was made: ending the transfer would leave what
  // it made unknown), so that refusal does not end the call. From the
  // transfer's thread.
  virtual void unheld() {}
};

}  // namespace orvane::client
