/*
 * Serves one HTTP/2 connection over an established TLS link, with nghttp2 doing the framing and
 * this code the socket reads and writes. Received bytes go into the nghttp2 session, whose
 * callbacks build up a RecordedRequest per stream; when the client ends its side, the events
 * object supplies the Reply. That reply is queued, held for a delay, or turned into a fault. A
 * single loop drives everything: it queues the held replies that are due, writes what the session
 * has pending, then waits for input no longer than the next due time. The callbacks share the
 * stream map, and run only inside calls into the session.
 */
#include "support/fake_youtrack_h2.h"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace orvane::testing::h2 {
namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
  RecordedRequest request;
  Reply reply;
  // Receiving lasts until the client ends the stream; held covers both a delayed reply and a hang,
  // told apart by `due`; answering begins once a reply or a refusal is handed to nghttp2.
  enum class State { receiving, held, answering } state = State::receiving;
  std::optional<Clock::time_point> due;  // of a held reply; none: a hang
  std::uint64_t sent = 0;                // bytes of the body
};

// Lowers ASCII letters only, whatever the locale; HTTP/2 field names must be in lower case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Owns the nghttp2 session but not the SSL object, the descriptor or the events, which must all
// outlive it.
class Connection {
 public:
  Connection(SSL* ssl, int fd, const Events& events) : ssl_(ssl), fd_(fd), events_(events) {}
  ~Connection() {
    if (session_) nghttp2_session_del(session_);
  }

  // True when a reset fault ended the connection.
  bool run();

 private:
  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* self);
  static int on_data(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t len, void* self);
  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int on_close(nghttp2_session*, int32_t stream_id, uint32_t, void* self);
  static ssize_t read_body(nghttp2_session*, int32_t stream_id, uint8_t* buf, size_t length, uint32_t* flags,
                           nghttp2_data_source*, void* self);

  void arrived(int32_t id, Stream& stream);
  bool submit(int32_t id, Stream& stream);
  bool flush();
  // Sends the held replies that are due; the time until the next one (-1: none).
  int answer_due();

  SSL* ssl_;
  int fd_;
  const Events& events_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, Stream> streams_;
  bool broken_ = false;  // a fault ends the connection
  bool reset_ = false;   // by a reset
};

// Only a HEADERS frame that opens a request creates an entry. Trailers arrive in HEADERS frames
// too, and must not start a new one.
int Connection::on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
    static_cast<Connection*>(self)->streams_[frame->hd.stream_id];
  return 0;
}

// Turns the pseudo-headers into the fields an HTTP/1.1 request would fill: ":authority" is
// recorded as "host", and others without a counterpart, such as ":scheme", are dropped.
int Connection::on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                          const uint8_t* value, size_t valuelen, uint8_t, void* self) {
  auto& streams = static_cast<Connection*>(self)->streams_;
  auto it = streams.find(frame->hd.stream_id);
  if (it == streams.end()) return 0;
  const std::string_view n(reinterpret_cast<const char*>(name), namelen);
  std::string v(reinterpret_cast<const char*>(value), valuelen);
  RecordedRequest& r = it->second.request;
  if (n == ":method")
    r.method = std::move(v);
  else if (n == ":path")
    r.target = std::move(v);
  else if (n == ":authority")
    r.headers.emplace_back("host", std::move(v));
  else if (!n.starts_with(':'))
    r.headers.emplace_back(std::string(n), std::move(v));
  return 0;
}

int Connection::on_data(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t len, void* self) {
  auto& streams = static_cast<Connection*>(self)->streams_;
  if (auto it = streams.find(stream_id); it != streams.end())
    it->second.request.body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int Connection::on_frame(nghttp2_session*, const nghttp2_frame* frame, void* raw) {
  auto* self = static_cast<Connection*>(raw);
  // Connection-level frames such as SETTINGS carry stream id 0, which is never in the map, so they
  // end here.
  auto it = self->streams_.find(frame->hd.stream_id);
  if (it == self->streams_.end()) return 0;
  Stream& stream = it->second;
  if (frame->hd.type == NGHTTP2_RST_STREAM) {
    // Told before the stream closes; its reply had not ended, or the
    // stream would be gone.
    self->events_.given_up(stream.state == Stream::State::held && !stream.due);
    self->streams_.erase(it);
    return 0;
  }
  // A request without a body ends on its HEADERS frame, one with a body on its last DATA frame.
  // The state check keeps a request from being answered twice.
  if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && stream.state == Stream::State::receiving)
    self->arrived(frame->hd.stream_id, stream);
  return 0;
}

int Connection::on_close(nghttp2_session*, int32_t stream_id, uint32_t, void* self) {
  static_cast<Connection*>(self)->streams_.erase(stream_id);
  return 0;
}

// Called by nghttp2 while flush() runs, as often as the frame size and the client's flow-control
// window allow. With a 20000-byte body and a `length` of 16384, the first call copies 16384 bytes
// and the second 3616, setting EOF. An empty body gives 0 bytes and EOF at once.
ssize_t Connection::read_body(nghttp2_session*, int32_t stream_id, uint8_t* buf, size_t length, uint32_t* flags,
                              nghttp2_data_source*, void* raw) {
  auto* self = static_cast<Connection*>(raw);
  auto it = self->streams_.find(stream_id);
  if (it == self->streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  Stream& s = it->second;
  const bool filler = s.reply.filler_bytes > 0;
  const std::uint64_t total = filler ? s.reply.filler_bytes : s.reply.body.size();
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, total - s.sent));
  if (filler)
    std::memset(buf, 'x', n);
  else
    std::memcpy(buf, s.reply.body.data() + s.sent, n);
  s.sent += n;
  if (s.sent == total) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

void Connection::arrived(int32_t id, Stream& stream) {
  RecordedRequest& r = stream.request;
  stream.reply = events_.answer(r);
  switch (stream.reply.fault) {
    case Reply::Fault::None:
      break;
    case Reply::Fault::Hang:
      stream.state = Stream::State::held;
      return;
    case Reply::Fault::Refuse:
      stream.state = Stream::State::answering;
      // Only this stream ends; the reset goes out with the next flush() and the other streams
      // carry on.
      if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM) != 0) broken_ = true;
      return;
    case Reply::Fault::Reset:
      reset_ = true;
      [[fallthrough]];
    default:
      broken_ = true;
      return;
  }
  if (stream.reply.delay.count() > 0) {
    stream.state = Stream::State::held;
    stream.due = Clock::now() + stream.reply.delay;
    return;
  }
  if (!submit(id, stream)) broken_ = true;
}

// Only queues the response. nghttp2 copies the header fields, so `fields` may go out of scope, but
// the body is read later from the Stream, which therefore has to keep its reply. `chunked` plays
// no part, since HTTP/2 has no chunked transfer encoding.
bool Connection::submit(int32_t id, Stream& stream) {
  stream.state = Stream::State::answering;
  const Reply& reply = stream.reply;
  std::vector<std::pair<std::string, std::string>> fields{{":status", std::to_string(reply.status)}};
  if (!reply.content_type.empty()) fields.emplace_back("content-type", reply.content_type);
  for (const auto& [k, v] : reply.headers) fields.emplace_back(lower(k), v);
  fields.emplace_back("content-length",
                      std::to_string(reply.filler_bytes > 0 ? reply.filler_bytes : reply.body.size()));
  std::vector<nghttp2_nv> nva;
  for (auto& [k, v] : fields)
    nva.push_back({reinterpret_cast<uint8_t*>(k.data()), reinterpret_cast<uint8_t*>(v.data()), k.size(), v.size(),
                   NGHTTP2_NV_FLAG_NONE});
  nghttp2_data_provider body{};
  body.read_callback = &Connection::read_body;
  return nghttp2_submit_response(session_, id, nva.data(), nva.size(), &body) == 0;
}

// Each block from nghttp2 stays valid only until the next call for one, so it is written out
// completely first, even when SSL_write takes just a part.
bool Connection::flush() {
  for (;;) {
    const uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const int w = SSL_write(ssl_, data + done, static_cast<int>(n - done));
      if (w <= 0) return false;
      done += w;
    }
  }
}

int Connection::answer_due() {
  const auto now = Clock::now();
  std::optional<Clock::duration> next;
  for (auto& [id, s] : streams_) {
    if (s.state != Stream::State::held || !s.due) continue;
    if (*s.due <= now) {
      // Submitting closes no stream, so the map keeps its entries during this loop.
      if (!submit(id, s)) broken_ = true;
    } else if (!next || *s.due - now < *next) {
      next = *s.due - now;
    }
  }
  if (!next) return -1;
  // Rounded up: with 1.2 ms left poll waits 2 ms, where rounding down would wake it early and make
  // the loop spin.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count());
}

bool Connection::run() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Connection::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Connection::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Connection::on_data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Connection::on_frame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Connection::on_close);
  const int made = nghttp2_session_server_new(&session_, callbacks, this);
  // The session has its own copy of the callbacks.
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0) return false;
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256}};
  // A server must open with a SETTINGS frame; the first flush() sends it before anything is read.
  if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1) != 0) return false;

  bool client_closed = false;
  while (!broken_) {
    const int wait_ms = answer_due();
    if (broken_ || !flush()) break;
    if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) break;
    // Bytes already decrypted inside the SSL object don't make the socket readable, so polling
    // with some pending could block on data that is already here.
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready < 0 && errno != EINTR) break;
      // After a timeout or a signal the loop starts over, which lets answer_due() submit what has
      // come due.
      if (ready <= 0) continue;
    }
    uint8_t buf[16384];
    const int n = SSL_read(ssl_, buf, sizeof buf);
    if (n <= 0) {
      client_closed = true;
      break;
    }
    if (nghttp2_session_mem_recv(session_, buf, static_cast<size_t>(n)) < 0) break;
  }
  // OpenSSL's error queue belongs to the thread, so leftovers could be mistaken for errors of a
  // later connection on it.
  ERR_clear_error();
  if (!client_closed) return reset_;
  // Requests still unanswered when the client leaves are reported one by one, with true only for a
  // hang; a delayed reply or one partly sent gives false.
  for (const auto& [id, s] : streams_)
    if (s.state != Stream::State::receiving) events_.given_up(s.state == Stream::State::held && !s.due);
  return false;
}

}  // namespace

// Blocks until the connection is over, and leaves closing `ssl` and `fd` to the caller.
bool serve(SSL* ssl, int fd, const Events& events) { return Connection(ssl, fd, events).run(); }

}  // namespace orvane::testing::h2
