#include "web/http/reading.h"

#include <algorithm>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "web/http/framing.h"

namespace orvane::web::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Why the body reader stopped the parser (the body's place refused its
// bytes, or no memory could be mapped for them), or the head reader before
// the parser took more.
class RefusedCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "orvane.reading"; }
  std::string message(int value) const override {
    switch (value) {
      case 1: return "the bodies being received hold too much";
      case 2: return "no memory could be mapped for the body";
      case 3: return "the head has too many field lines";
      default: return "the heads being read hold too much";
    }
  }
};
const RefusedCategory kRefusedCategory;

// Reads more of the connection into `buffer`, as much as it has room for
// (ReadBuffer::room grows it as reads fill it, so a body arrives in large
// reads). The error that ends the read otherwise: buffer_overflow once it
// holds kReadBufferLimit unparsed, kHeadUncounted when its growth is refused.
asio::awaitable<beast::error_code> read_more(beast::tcp_stream& stream, ReadBuffer& buffer,
                                             const RequestParser& parser) {
  const std::optional<std::size_t> room = buffer.room();
  if (!room) co_return kHeadUncounted;
  if (*room == 0) co_return bhttp::error::buffer_overflow;
  auto [ec, n] = co_await stream.async_read_some(buffer.bytes().prepare(*room), use_tuple);
  buffer.commit(n);
  if (ec == asio::error::eof)
    co_return parser.got_some() ? bhttp::error::partial_message : bhttp::error::end_of_stream;
  co_return ec;
}

}  // namespace

const beast::error_code kBodyRefused(1, kRefusedCategory);
const beast::error_code kBodyUnmapped(2, kRefusedCategory);
const beast::error_code kHeadTooManyFields(3, kRefusedCategory);
const beast::error_code kHeadUncounted(4, kRefusedCategory);

// The request without its body, which is read only once the head passed.
Request request_head(const bhttp::request<CountedBody>& in) {
  Request out;
  out.method = std::string(in.method_string());
  out.target = std::string(in.target());
  auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);
  for (const auto& field : in) out.headers.add(std::string(field.name_string()), std::string(field.value()));
  return out;
}


// The answer owed to a request the parser or the head reader refused,
// given the lines received of its head; nothing when the client went away
// or timed out (and for kHeadUncounted, which the ledger's owner answers).
std::optional<Response> refusal_for(const beast::error_code& ec, const HeadLines& head) {
  if (ec == bhttp::error::header_limit) return oversized_head(head, kHeadLimit);
  if (ec == kHeadTooManyFields) return too_many_fields();
  if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) return std::nullopt;
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
  return text_response(400, "Bad Request");
}


// Reads a request head as async_read_header does, and reads its lines in
// `head` before the parser takes them: Beast joins a folded line to the one
// before, so only the bytes show the fold, and it builds each field as it
// reads it, so a head past kHeadFieldLimit is refused before it does, and
// what it builds is charged to `buffer` (head_cost) first. The head is held
// to kHeadLimit with what the parser took and what waits for it together:
// the parser counts its limit afresh at each step.
asio::awaitable<beast::error_code> read_head(beast::tcp_stream& stream, ReadBuffer& read_buffer,
                                             RequestParser& parser, HeadLines& head) {
  beast::flat_buffer& buffer = read_buffer.bytes();
  head = HeadLines();
  std::size_t taken = 0;  // by the parser
  std::size_t seen = 0;   // of the bytes in the buffer, those `head` read
  while (true) {
    if (buffer.size() > 0) {
      const std::string_view unread(static_cast<const char*>(buffer.data().data()), buffer.size());
      const std::size_t lines = head.lines();
      const std::size_t read = head.take(unread.substr(seen));
      seen += read;
      if (head.fields() > kHeadFieldLimit) co_return kHeadTooManyFields;
      if (!read_buffer.charge(head_cost(read, head.lines() - lines))) co_return kHeadUncounted;
      beast::error_code ec;
      const std::size_t used = parser.put(buffer.data(), ec);
      taken += used;
      seen -= std::min(seen, used);
      buffer.consume(used);
      // A head the parser ended may still be past the limit: the parser
      // holds to it only within one step, and earlier steps took the rest.
      if (!ec && taken > kHeadLimit) co_return bhttp::error::header_limit;
      if (ec != bhttp::error::need_more) co_return ec;
      if (taken + buffer.size() >= kHeadLimit) co_return bhttp::error::header_limit;
    }
    if (auto ec = co_await read_more(stream, read_buffer, parser)) co_return ec;
  }
}


// Whether the connection has bytes to read, or its client closed, within `wait`.
asio::awaitable<bool> wait_readable(beast::tcp_stream& stream, std::chrono::seconds wait) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(stream.get_executor());
  deadline.expires_after(wait);
  auto done = co_await (stream.socket().async_wait(tcp::socket::wait_read, use_tuple) || deadline.async_wait(use_tuple));
  if (done.index() != 0) co_return false;
  auto [ec] = std::get<0>(done);
  co_return !ec;
}


// Reads the body as async_read does, but one step of the parser at a time,
// so that the framing of a chunked body is judged on its bytes: the step
// that ends it took the last chunk and the trailer alone, and what a step
// leaves unread starts with the chunk line the parser waits to finish.
asio::awaitable<beast::error_code> read_body(beast::tcp_stream& stream, ReadBuffer& read_buffer,
                                             RequestParser& parser) {
  beast::flat_buffer& buffer = read_buffer.bytes();
  while (!parser.is_done()) {
    beast::error_code ec = bhttp::error::need_more;
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      const std::string_view took(static_cast<const char*>(buffer.data().data()), used);
      if (!ec && parser.is_done() && parser.chunked() && check_head_lines(took)) ec = bhttp::error::bad_obs_fold;
      buffer.consume(used);
      const std::string_view unread(static_cast<const char*>(buffer.data().data()), buffer.size());
      if (ec == bhttp::error::need_more && parser.chunked() && !chunk_line_may_wait(unread))
        ec = bhttp::error::bad_chunk_extension;
      if (ec != bhttp::error::need_more) {
        if (ec) co_return ec;
        continue;
      }
    }
    if (auto read_ec = co_await read_more(stream, read_buffer, parser)) co_return read_ec;
  }
  co_return beast::error_code{};
}


std::optional<std::size_t> ReadBuffer::room() {
  const std::size_t capacity = bytes_.capacity();
  std::size_t wanted = capacity;
  if (capacity == 0) {
    wanted = kReadBufferStart;
  } else if (filled_ || bytes_.size() == capacity) {
    wanted = std::min(kReadBufferLimit, 2 * capacity);
  }
  if (wanted > capacity) {
    if (!counted_) counted_.emplace(std::move(*share_.admit(connection_, 0)));
    const std::size_t charged = counted_->units();
    if (wanted > charged) {
      if (auto side = counted_->add(wanted - charged)) {
        refused(*side);
        return std::nullopt;
      }
    }
    // Its unread bytes are at most half of it, so the buffer takes exactly this.
    bytes_.reserve(wanted);
  }
  offered_ = bytes_.capacity() - bytes_.size();
  return offered_;
}

void judge_extensions(std::uint64_t, beast::string_view extensions, beast::error_code& ec) {
  if (!valid_chunk_extensions(extensions)) ec = bhttp::error::bad_chunk_extension;
}


}  // namespace orvane::web::http
