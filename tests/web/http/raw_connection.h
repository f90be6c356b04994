// A raw connection to a service on 127.0.0.1, kept open by the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::testing {

// A socket connected to 127.0.0.1:`port`, or -1.
int connect_loopback(std::uint16_t port);

// A connection kept open by the test, for answers that take their time
// (streams) and clients that stall.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(const std::string& data);
  // Reads until `text` has arrived, the server closed or `timeout` passed;
  // true when `text` arrived. Everything read is in `received()`.
  bool read_until(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads until the server closes; false when it did not within `timeout`.
  bool read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  const std::string& received() const { return received_; }
  // Reads `piece` bytes at most every `pause` until the server closes;
  // false when it did not within `timeout`. A client reading slowly.
  bool read_slowly(std::size_t piece, std::chrono::milliseconds pause, std::chrono::milliseconds timeout);
  // Bytes sent that the server has not yet taken off its socket (its end's
  // receive queue in /proc/net/tcp); nothing when that end is not found.
  std::optional<std::size_t> unread_by_server() const;
  // Whether the server has closed its end (its socket no longer established),
  // seen without reading what it sent.
  bool closed_by_server() const;

 private:
  // The server end's line of /proc/net/tcp from its state on, or nothing.
  std::optional<std::string> server_end() const;
  // One wait for data; false on close or timeout.
  bool read_some(std::chrono::milliseconds timeout);
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace orvane::testing
