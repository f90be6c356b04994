/*
 * Runs the hosted service inside the test process and talks to it over plain loopback sockets. The
 * fixture builds shared state, a router and a server on a port the kernel picks, and tests then
 * reach it in one of two ways. A request built as text can be sent whole and its reply parsed once
 * the server closes, or a connection can be held open, read in pieces and compared with the
 * kernel's view of the server's end. Both ways open their socket through the same helper, and both
 * need a started server, since the port is known only after binding.
 */
#include "web/http/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "base/text.h"
#include "support/sanitizers.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/mcp_endpoint.h"
#include "web/http/service.h"

namespace orvane::testing {

// Names are compared exactly, so a mixed-case `name` finds nothing. A header present with an empty
// value also gives "", and count() tells the two apart.
std::string Reply::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return "";
}

std::size_t Reply::count(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& [k, v] : headers) n += k == name;
  return n;
}

// The caller owns the returned descriptor and must close it; -1 means no connection, with nothing
// left open.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A lost answer fails the read rather than the whole case; a sanitized,
  // loaded service may take seconds to answer.
  timeval timeout{kSanitized ? 60 : 30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A failed connect starts out closed, so the read methods return without touching the bad
// descriptor.
RawConnection::RawConnection(std::uint16_t port) : fd_(connect_loopback(port)) { closed_ = fd_ < 0; }

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(const std::string& data) {
  // MSG_NOSIGNAL keeps a connection the server has already closed from killing the test process
  // with SIGPIPE.
  if (fd_ >= 0) [[maybe_unused]] auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
}

// Gives the rest of the server's row in the kernel's TCP table, from the state on, such as "01
// 00000000:0000001A ...". Both sockets live on this machine, so the table has a row for each end;
// the order of the ports picks the server's.
std::optional<std::string> RawConnection::server_end() const {
  sockaddr_in mine{}, server{};
  socklen_t length = sizeof mine;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return std::nullopt;
  length = sizeof server;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&server), &length) != 0) return std::nullopt;
  // The server's end: local 127.0.0.1 on its port, remote this one's port.
  const std::string ends = fmt::format("0100007F:{:04X} 0100007F:{:04X}", ntohs(server.sin_port), ntohs(mine.sin_port));
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    const auto at = line.find(ends);
    // The extra 1 skips the space between the remote address and the state.
    if (at != std::string::npos) return line.substr(at + ends.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::size_t> RawConnection::unread_by_server() const {
  // "<state> <tx_queue>:<rx_queue> ..."
  const std::optional<std::string> end = server_end();
  if (!end || end->size() < 3 + 8 + 1 + 8) return std::nullopt;
  // Skips the state and its space (3), the eight hex digits of tx_queue and the colon (1), so the
  // eight digits from offset 12 are rx_queue: "01 00000000:0000001A" gives 26 bytes.
  return std::stoul(end->substr(3 + 8 + 1, 8), nullptr, 16);
}

bool RawConnection::closed_by_server() const {
  // State 01 is ESTABLISHED; a closed end with bytes unsent is FIN_WAIT1, and
  // one gone from the table is closed too.
  const std::optional<std::string> end = server_end();
  return !end || !end->starts_with("01");
}

// Each round sleeps, then takes what is already waiting until `piece` bytes are reached. One read
// can take up to 64 KiB, so a round may pass a smaller `piece`. False means the time ran out with
// the connection still open.
bool RawConnection::read_slowly(std::size_t piece, std::chrono::milliseconds pause, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(pause);
    for (std::size_t taken = 0; taken < piece && !closed_;) {
      const std::size_t before = received_.size();
      if (!read_some(std::chrono::milliseconds(0))) break;
      taken += received_.size() - before;
    }
  }
  return closed_;
}

// True only when bytes were added to received_. False covers both a timeout and an end of the
// connection; closed_ tells which.
bool RawConnection::read_some(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  pollfd in{fd_, POLLIN, 0};
  if (::poll(&in, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[65536];
  auto n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool RawConnection::read_until(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Searches all that has been received, so text split across two reads is found, and text that
  // came earlier counts even after a close.
  while (received_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) return received_.find(text) != std::string::npos;
  }
  return true;
}

bool RawConnection::read_to_end(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The result can be ignored: the loop checks closed_ and the time left itself.
    read_some(left);
  }
  return true;
}

// Status stays 0 when the connection fails or no complete head arrives. The body is kept as
// received, with any chunked framing still in it.
Reply send_raw(std::uint16_t port, const std::string& raw) {
  Reply reply;
  int fd = connect_loopback(port);
  if (fd < 0) return reply;
  std::size_t sent = 0;
  while (sent < raw.size()) {
    auto n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before reading everything
    sent += static_cast<std::size_t>(n);
  }
  std::string data;
  char buffer[65536];
  while (true) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::string head = data.substr(0, head_end);
  reply.body = data.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 " is nine characters, so the three digits of the code start at offset 9.
  reply.status = static_cast<unsigned>(std::stoul(status_line.substr(9, 3)));
  while (line_end != std::string::npos) {
    auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    // The head was cut before its blank line, so the last header has no line end and runs to the
    // end of the string.
    auto line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(text::ascii_lower(line.substr(0, colon)), value);
  }
  return reply;
}

std::string request(const std::string& method, const std::string& target, const std::vector<std::string>& headers,
                    const std::string& body) {
  std::string out = fmt::format("{} {} HTTP/1.1\r\n", method, target);
  bool has_host = false;
  // Lower-casing first lets a caller's "HOST: x" replace the default instead of adding a second
  // Host line.
  for (const auto& h : headers) has_host = has_host || text::ascii_lower(h).starts_with("host:");
  if (!has_host) out += "Host: localhost\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  // An empty POST still states a length of 0.
  if (!body.empty() || method == "POST") out += fmt::format("Content-Length: {}\r\n", body.size());
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

void HttpServiceTest::SetUp() {
  DbTest::SetUp();
  start("https://mcp.example.com");
}

void HttpServiceTest::TearDown() {
  if (server_) server_->shutdown();
  server_.reset();
}

void HttpServiceTest::start(const std::string& public_base_url) {
  // The old server is stopped and destroyed before state_ is replaced. A restart binds port 0
  // again, so the port must be read anew afterwards.
  if (server_) server_->shutdown();
  server_.reset();
  state_ = std::make_shared<const web::AppState>(web::AppState{
      pool(), web::crypto::Crypto(Secret(std::string(32, 'm'))), web::session::SessionSigner(Secret(std::string(32, 's'))),
      web::HttpConfig("127.0.0.1:0", url_, public_base_url, std::nullopt), nullptr});
  // Stands in for the MCP transport by echoing what reached it, so a test can see the method, path
  // and account that got through.
  auto transport = [](const web::http::McpRequest& r) {
    return web::http::text_response(200,
                                    fmt::format("mcp {} {} {}", r.http.method, r.http.path, r.caller->account_id));
  };
  // Copied because build_router takes its routes by move; extra_ stays whole for the next start.
  web::http::Router extra = extra_;
  auto service = web::http::build_router(state_, web::http::mcp_router(state_, transport), std::move(extra));
  auto bound = web::http::HttpServer::bind("127.0.0.1:0", std::move(service), options_);
  ASSERT_TRUE(bound.has_value()) << bound.error().to_string();
  server_ = std::move(*bound);
  server_->start();
}

std::string HttpServiceTest::issue_token(std::int64_t& account, std::int64_t expires_in) {
  account = make_account(fmt::format("user{}@example.com", ++tokens_));
  std::string token = fmt::format("token-{}", tokens_);
  EXPECT_TRUE(web::db::insert_access_token(pool(), web::crypto::sha256_hex(token), client(), account, "offline_access",
                                           web::db::now_unix() + expires_in));
  return token;
}

}  // namespace orvane::testing
