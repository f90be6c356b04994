// Reading a request off a connection: its head held to its limits, its lines
// read byte for byte for the checks of its framing and charged for what the
// parser and the request build of them, then its body step by step into a
// Body counted in its place, and the connection's read buffer with its part
// of the ledger. Pulls in Beast: for the sessions alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "web/http/admission.h"
#include "web/http/body.h"
#include "web/http/charges.h"
#include "web/http/framing.h"
#include "web/http/message.h"

namespace orvane::web::http {

// How long a read waits for its client (an idle connection's next request,
// a head or body that stalls), and each write of an event stream.
inline constexpr auto kReadTimeout = std::chrono::seconds(60);
inline constexpr std::size_t kHeadLimit = 64 * 1024;
// What is read of a connection and not yet taken by the parser: the head
// within its limit, but also a chunk's size line or the trailer, which
// Beast keeps until they end. Past it, 400.
inline constexpr std::size_t kReadBufferLimit = kHeadLimit;
// A read buffer's first room; it doubles up to kReadBufferLimit once full or
// once a read filled all it was offered, so a small head holds a small buffer
// while a body still arrives in large reads.
inline constexpr std::size_t kReadBufferStart = 4 * 1024;

// What a head builds beside the bytes of its read buffer (charges.h).
using charges::head_cost;

// Why the body reader stopped the parser: the body's place refused its
// bytes, or no memory could be mapped for them.
extern const boost::beast::error_code kBodyRefused;
extern const boost::beast::error_code kBodyUnmapped;
// Why the head reader stopped before the parser took more: the head has
// more than kHeadFieldLimit field lines, or the read buffers' bound refused
// what it builds (kHeadUncounted, also when it refused the buffer's growth
// while a head or a body is read).
extern const boost::beast::error_code kHeadTooManyFields;
extern const boost::beast::error_code kHeadUncounted;

// The parser's body: the request's Body, its bytes counted in their place as
// they arrive, whatever the framing.
struct CountedBody {
  using value_type = Body;
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) body_.expect(static_cast<std::size_t>(*length));
      ec = {};
    }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t taken = 0;
      for (const auto piece : boost::beast::buffers_range_ref(buffers)) {
        try {
          if (!body_.append(std::string_view(static_cast<const char*>(piece.data()), piece.size()))) {
            ec = kBodyRefused;
            return taken;
          }
        } catch (const std::bad_alloc&) {
          ec = kBodyUnmapped;
          return taken;
        }
        taken += piece.size();
      }
      ec = {};
      return taken;
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using RequestParser = boost::beast::http::request_parser<CountedBody>;

// The request without its body, which is read only once the head passed.
Request request_head(const boost::beast::http::request<CountedBody>& in);

// The answer owed to a request the parser or the head reader refused,
// given the lines received of its head; nothing when the client went away
// or timed out (and for kHeadUncounted, which the ledger's owner answers).
std::optional<Response> refusal_for(const boost::beast::error_code& ec, const HeadLines& head = {});

class ReadBuffer;

// Reads a request head as async_read_header does, and reads its lines in
// `head` before the parser takes them: Beast joins a folded line to the one
// before, so only the bytes show the fold, and it builds each field as it
// reads it, so a head past kHeadFieldLimit is refused before it does, and
// what it builds is charged to `buffer` (head_cost) first. The head is held
// to kHeadLimit with what the parser took and what waits for it together:
// the parser counts its limit afresh at each step.
boost::asio::awaitable<boost::beast::error_code> read_head(boost::beast::tcp_stream& stream, ReadBuffer& buffer,
                                                           RequestParser& parser, HeadLines& head);

// Reads the body as async_read does, but one step of the parser at a time,
// so that the framing of a chunked body is judged on its bytes: the step
// that ends it took the last chunk and the trailer alone, and what a step
// leaves unread starts with the chunk line the parser waits to finish.
boost::asio::awaitable<boost::beast::error_code> read_body(boost::beast::tcp_stream& stream, ReadBuffer& buffer,
                                                           RequestParser& parser);

// Whether the connection has bytes to read, or its client closed, within `wait`.
boost::asio::awaitable<bool> wait_readable(boost::beast::tcp_stream& stream, std::chrono::seconds wait);

// Judges a chunk's extensions as the parser reads its size line.
void judge_extensions(std::uint64_t, boost::beast::string_view extensions, boost::beast::error_code& ec);

// A connection's read buffer and its part of the ledger's read buffers:
// its capacity, charged before it grows, held while a request is read and
// given back while the connection waits for its next one or drains; with it
// what its request's head builds, from the head's first bytes until the
// next request is read, since the request made of the head lives on while
// it is handled. Both are the connection's until its head names an
// account, then that account's, whose connections are one holder of them.
class ReadBuffer {
 public:
  ReadBuffer(admission::FairShare& share, admission::Holder connection)
      : share_(share), connection_(connection), bytes_(kReadBufferLimit) {}
  boost::beast::flat_buffer& bytes() { return bytes_; }
  // Counted for a new request (the head before it is gone), charged to the
  // connection; false when refused.
  bool hold() {
    head_.reset();
    if (counted_) return moved(*counted_, connection_);
    counted_.emplace(std::move(*share_.admit(connection_, 0)));
    return true;
  }
  // Room to read more into, the buffer first grown (its new capacity
  // charged) when it is full or the last read filled all it was offered: 0
  // once it holds kReadBufferLimit unread, nothing when the growth is refused.
  std::optional<std::size_t> room();
  // `bytes` read into the room.
  void commit(std::size_t bytes) {
    bytes_.commit(bytes);
    filled_ = bytes == offered_;
  }
  // `bytes` more for what the head being read builds; false when refused.
  bool charge(std::size_t bytes) {
    if (!head_) head_.emplace(std::move(*share_.admit(connection_, 0)));
    if (auto side = head_->add(bytes)) return refused(*side);
    return true;
  }
  // What it holds charged to the account the head named; false when refused.
  bool name(admission::Holder account) {
    return (!head_ || moved(*head_, account)) && (!counted_ || moved(*counted_, account));
  }
  // Whose holding the last refusal was due to.
  admission::Side refusal() const { return refusal_; }
  // Frees the memory with its count, the head's with it.
  void release() {
    free_bytes();
    head_.reset();
  }
  // Frees the memory with its count, unless it holds bytes of a next
  // request; the head's count stays.
  void release_if_empty() {
    if (bytes_.size() == 0) free_bytes();
  }

 private:
  bool refused(admission::Side side) {
    refusal_ = side;
    return false;
  }
  bool moved(admission::FairShare::Ticket& ticket, admission::Holder holder) {
    if (auto side = ticket.move_to(holder)) return refused(*side);
    return true;
  }
  void free_bytes() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    counted_.reset();
    filled_ = false;
  }

  admission::FairShare& share_;
  const admission::Holder connection_;
  boost::beast::flat_buffer bytes_;
  // The buffer's capacity.
  std::optional<admission::FairShare::Ticket> counted_;
  std::optional<admission::FairShare::Ticket> head_;
  std::size_t offered_ = 0;
  bool filled_ = false;
  admission::Side refusal_ = admission::Side::service;
};

// What a connection may hold of the read buffers whatever the others hold:
// its first buffer and a first head of 3 KiB in 12 lines; the part kept for
// first units holds them for every connection at once.
static_assert(admission::kReadFirstUnits == kReadBufferStart + head_cost(3 * 1024, 12));
static_assert(admission::Settings{}.connections * admission::kReadFirstUnits <= admission::Settings{}.read_buffers / 4);

}  // namespace orvane::web::http
