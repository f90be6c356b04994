// A small HTTP/1.1 server of its own rather than a library's: it must keep
// each request exactly as sent (target, header order, raw multipart bodies)
// and must be able to drop a connection before or during a reply. HTTP/2's
// framing comes from libnghttp2 (fake_youtrack_h2).
#include "support/fake_youtrack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "support/fake_youtrack_h2.h"

namespace orvane::testing {
namespace {

using json = nlohmann::ordered_json;

// Only A to Z are folded, whatever the locale, which is enough for header names and hex digits.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The result is a view into the caller's bytes and must not outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Turns %XX into its byte and + into a space, as form-encoded queries write them. A % without two
// hex digits after it is kept as it stands, so "100%" comes back unchanged.
std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: for "%41" at i = 0 the test is 2 < 3 and the result is
    // "A", while "%4" fails it and is copied.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Empty segments are kept: "/api/issues/" gives "api", "issues" and "", so it does not match a
// route for "/api/issues". The views point into `path`.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  if (path.starts_with('/')) start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A code not listed, such as the 405 of answer_collection, still needs some text in its status
    // line.
    default: return "Status";
  }
}

// One connection's bytes, in plain text or through its TLS session.
struct Wire {
  // Wire does not own either handle; serve() frees the session and closes the descriptor. A null
  // `ssl` means plain text.
  int fd = -1;
  SSL* ssl = nullptr;

  // Bytes read into `buf`; 0 at the end or on a failure.
  std::size_t recv_some(char* buf, std::size_t size) {
    if (ssl) {
      // SSL_read takes an int, so the size is capped. A short read does no harm, as the callers
      // read again until they have enough.
      const int n = SSL_read(ssl, buf, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ssize_t n;
    do {
      n = ::recv(fd, buf, size, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
};

// One write may take only part of the data, so it goes on until nothing is left. Empty data
// succeeds without a write, and a false result means the connection is of no more use.
bool send_all(Wire& wire, std::string_view data) {
  while (!data.empty()) {
    std::size_t sent = 0;
    if (wire.ssl) {
      const int n = SSL_write(wire.ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
      if (n <= 0) return false;
      sent = static_cast<std::size_t>(n);
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
      ssize_t n = ::send(wire.fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent = static_cast<std::size_t>(n);
    }
    data.remove_prefix(sent);
  }
  return true;
}

// One piece of 1 MiB is sent again and again, so a huge reply takes little memory. 2.5 MiB go out
// as 1 MiB, 1 MiB and 512 KiB, with the chunk sizes 100000, 100000 and 80000 in hex when chunked.
bool send_filler(Wire& wire, std::uint64_t bytes, bool chunked) {
  const std::string piece(1 << 20, 'x');
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, piece.size()));
    if (chunked && !send_all(wire, fmt::format("{:x}\r\n", n))) return false;
    if (!send_all(wire, std::string_view(piece).substr(0, n))) return false;
    if (chunked && !send_all(wire, "\r\n")) return false;
    bytes -= n;
  }
  // A chunked body ends only with a chunk of size zero; without it the client would wait for more.
  return !chunked || send_all(wire, "0\r\n\r\n");
}

// Takes HTTP/2 when the client offers it, else goes on without ALPN (HTTP/1.1).
int select_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
              void*) {
  // ALPN lists put a length byte before each name, here 2 for "h2". The array is static because
  // the chosen name is handed back as a pointer that must outlive this call.
  static constexpr unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kH2, sizeof kH2, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// A TLS server's context for one certificate and its key.
SSL_CTX* server_context(const TlsIdentity& identity, bool http2) {
  // The caller owns the context and frees it, which stop() does.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("fake YouTrack: no TLS context");
  BIO* cert_bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  // The context holds its own references to the certificate and key, so these are released on
  // success and failure alike. The free functions accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  if (!ok) {
    SSL_CTX_free(ctx);
    // OpenSSL keeps its error queue per thread, and entries left there could be taken for the
    // failure of a later call.
    ERR_clear_error();
    throw std::runtime_error("fake YouTrack: unusable TLS certificate or key");
  }
  // Without the callback the server does not answer ALPN, and clients stay on HTTP/1.1.
  if (http2) SSL_CTX_set_alpn_select_cb(ctx, select_h2, nullptr);
  return ctx;
}

// Arms `fd` to be reset when closed: a zero linger time sends RST instead of FIN.
bool reset_on_close(int fd) {
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  // The result is always true, so serve() can arm the socket and note that in one assignment.
  return true;
}

// The pattern is split once, when the route is added. A segment is either literal text or a {name}
// that takes whatever stands in its place.
struct Route {
  std::string method;
  std::vector<std::string> segments;
  Handler handler;
};

struct Collection {
  std::vector<json> items;
  // While set, writes are answered as if they had been made, but the items stay as they were.
  bool ignore_writes = false;
  int next_id = 1;
};

// A numeric id is compared by its digits, so {"id":7} is found under "/7". An item without an id
// gives "", which is never looked up, because find_item runs only for a non-empty id.
std::string id_text(const json& item) {
  if (!item.is_object() || !item.contains("id")) return "";
  const auto& id = item["id"];
  return id.is_string() ? id.get<std::string>() : id.dump();
}

}  // namespace

// Names are compared without regard to case, and the first of several equal headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Names are compared after decoding: in "fields=id&%24top=5" the name "$top" is found and gives
// "5". A name without "=" gives an empty text, which differs from the nullopt of an absent one.
// The first match wins.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  std::size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    std::size_t amp = query.find('&', start);
    std::string_view pair =
        std::string_view(query).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

// The segment comes as it was sent, without percent-decoding. An unknown name gives an empty text.
std::string RecordedRequest::capture(std::string_view name) const {
  auto it = captures.find(std::string(name));
  return it == captures.end() ? "" : it->second;
}

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::error(int status) {
  // Doubled braces are fmt's way to write single ones: error(404) has the body {"error":"Not
  // Found","error_description":"fake reply 404"}.
  return json(fmt::format(R"({{"error":"{}","error_description":"fake reply {}"}})", reason(status), status), status);
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// The request is read and journaled, then the connection is closed without a byte of reply.
Reply Reply::drop() {
  Reply r;
  r.fault = Fault::Drop;
  return r;
}

Reply Reply::reset() {
  Reply r;
  r.fault = Fault::Reset;
  return r;
}

// Over HTTP/1.1, serve() treats this exactly as Reset.
Reply Reply::refuse() {
  Reply r;
  r.fault = Fault::Refuse;
  return r;
}

// The connection stays open and silent until the client gives up, which abandoned() counts, or
// until the fake stops.
Reply Reply::hang() {
  Reply r;
  r.fault = Fault::Hang;
  return r;
}

// The announced length is 64 more than the body: 10 bytes are sent under a Content-Length of 74,
// and then the connection closes.
Reply Reply::cut(int status, std::string partial_body) {
  Reply r;
  r.status = status;
  r.body = std::move(partial_body);
  r.fault = Fault::Cut;
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  // An empty type makes serve() leave out the Content-Type line.
  r.content_type.clear();
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// The body is made up while it is sent, so `bytes` may exceed what memory would hold. With 0 bytes
// it is an ordinary empty reply with a Content-Length, even if `chunked` is set.
Reply Reply::large(int status, std::uint64_t bytes, bool chunked, std::string content_type) {
  Reply r;
  r.status = status;
  r.filler_bytes = bytes;
  r.chunked = chunked;
  r.content_type = std::move(content_type);
  return r;
}

// Works on a copy, so the reply it is called on keeps its own delay.
Reply Reply::delayed(std::chrono::milliseconds d) const {
  Reply r = *this;
  r.delay = d;
  return r;
}

// One thread accepts connections and each connection has a thread of its own. A request goes from
// read_request(), or from the HTTP/2 server, through respond() to answer(), which tries the routes
// and then the collections. stop() must end and join all these threads before the Impl is
// destroyed.
struct FakeYouTrack::Impl {
  Options options;
  SSL_CTX* tls = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;
  std::atomic<bool> stopping{false};

  // Guards the connections, routes, collections, journal and counters below. Route handlers run
  // without it, so a slow one does not hold up other connections.
  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  struct Connection {
    // Set to -1 by the connection's own thread as its last act under the mutex, which tells the
    // acceptor that the thread can be joined.
    int fd;
    std::thread thread;
    bool forgotten = false;  // under the mutex
  };
  // A list, because each thread keeps a pointer to its entry, which must stay put while others are
  // added and erased.
  std::list<Connection> connections;
  std::vector<Route> routes;
  // The transparent comparison allows lookups by string_view without building a string.
  std::map<std::string, Collection, std::less<>> collections;
  std::vector<RecordedRequest> journal;
  std::size_t abandoned = 0;
  std::size_t accepted = 0;
  std::size_t resumed = 0;

  void accept_loop();
  void hang(Wire& wire);
  void serve(Connection* conn);
  bool read_request(Wire& wire, std::string& buffer, RecordedRequest& req);
  // Only NotHttp2 leaves the connection to the HTTP/1.1 loop; after the other two it is finished.
  enum class Served { NotHttp2, Ended, EndedByReset };
  Served serve_http2(Wire& wire, const Connection* conn);
  bool forgotten(const Connection* conn) const;
  Reply respond(RecordedRequest& req, bool forgotten);
  Reply answer(RecordedRequest& req);
  std::optional<Reply> answer_collection(const RecordedRequest& req);
  void stop();
};

void FakeYouTrack::Impl::accept_loop() {
  while (!stopping) {
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // the listening socket was shut down
    }
    // The head and the body go out in two writes; without this the second
    // waits for the client's delayed acknowledgement.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex);
    // stop() may have run between accept() and the lock. A connection added after that would miss
    // its shutdown, and joining its thread could wait forever.
    if (stopping) {
      ::close(fd);
      return;
    }
    // Connections that ended are joined here, so that thousands of short
    // ones (a reset each) hold no threads. Each gave up the lock for good.
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->fd < 0) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    ++accepted;
    connections.push_back(Connection{fd, {}});
    Connection* conn = &connections.back();
    // Started while the lock is held: serve() needs the lock to set fd to -1, so no entry can look
    // finished before its thread has been stored.
    conn->thread = std::thread([this, conn] { serve(conn); });
  }
}

// Reads one request. `buffer` belongs to the connection and keeps the bytes that came after this
// request for the next call. False means that the connection ended early or sent no usable request
// line, and serve() then closes it.
bool FakeYouTrack::Impl::read_request(Wire& wire, std::string& buffer, RecordedRequest& req) {
  auto fill = [&]() {
    char chunk[16384];
    const std::size_t n = wire.recv_some(chunk, sizeof chunk);
    if (n == 0) return false;
    buffer.append(chunk, n);
    return true;
  };
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // A head that never ends is given up once more than 1 MiB has been gathered.
    if (buffer.size() > (1u << 20) || !fill()) return false;
  }
  std::string_view head(buffer.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at 3 and
  // 6, which gives "/a". With a single space both searches find the same one, and the request is
  // refused.
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  // `line_end` is the line break before the next header. The head was cut before its blank line,
  // so the last header has no break after it and ends the loop.
  while (line_end != std::string_view::npos) {
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos
                                                                                     : next - line_end - 2);
    line_end = next;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  // `head` is a view into the buffer, so this must wait until the method, target and headers have
  // been copied.
  buffer.erase(0, head_end + 4);

  if (auto te = req.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
    while (true) {
      std::size_t eol;
      while ((eol = buffer.find("\r\n")) == std::string::npos)
        if (!fill()) return false;
      std::size_t size = 0;
      // The size is hexadecimal, and reading stops at the first other character, so a chunk
      // extension after ";" is ignored.
      std::from_chars(buffer.data(), buffer.data() + eol, size, 16);
      buffer.erase(0, eol + 2);
      // The two extra bytes are the line break after the chunk's data. For "5\r\nhello\r\n" the
      // size line is erased first, then 7 bytes are awaited, of which 5 go to the body.
      while (buffer.size() < size + 2)
        if (!fill()) return false;
      req.body.append(buffer, 0, size);
      buffer.erase(0, size + 2);
      if (size == 0) return true;  // no trailers are sent by our client
    }
  }
  // Stays 0 without a Content-Length, so such a request has an empty body and no read waits for
  // one.
  std::size_t length = 0;
  if (auto cl = req.header("Content-Length")) std::from_chars(cl->data(), cl->data() + cl->size(), length);
  while (buffer.size() < length)
    if (!fill()) return false;
  req.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

// Runs on the connection's own thread from the first byte to the close. Each way out leads to the
// cleanup at the end, which alone closes the descriptor. `conn` stays valid throughout, because
// its entry is erased only after this thread has been joined.
void FakeYouTrack::Impl::serve(Connection* conn) {
  // OpenSSL writes with write(2): a client gone mid-reply must fail the
  // write, not raise SIGPIPE in the whole test. Blocked on this thread only,
  // so programs the test starts keep the default.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  const int fd = conn->fd;
  Wire wire{fd};
  std::string buffer;
  bool reset = false;
  bool serving = true;
  if (options.at_connect) {
    // As a server of another protocol does: its answer to the first bytes.
    char first[16384];
    if (wire.recv_some(first, sizeof first) > 0) send_all(wire, *options.at_connect);
    serving = false;
  } else if (tls) {
    wire.ssl = SSL_new(tls);
    // A client that refuses the certificate ends the handshake; so does stop().
    serving = wire.ssl && SSL_set_fd(wire.ssl, fd) == 1 && SSL_accept(wire.ssl) == 1;
    if (serving && SSL_session_reused(wire.ssl) == 1) {
      std::lock_guard lock(mutex);
      ++resumed;
    }
  }
  if (serving) {
    // Over HTTP/2 the whole life of the connection passes inside this call, so the loop below is
    // skipped afterwards.
    const Served http2 = serve_http2(wire, conn);
    if (http2 == Served::EndedByReset) reset = reset_on_close(fd);
    if (http2 != Served::NotHttp2) serving = false;
  }
  while (serving && !stopping) {
    RecordedRequest req;
    if (!read_request(wire, buffer, req)) break;
    // Asked anew for each request, as the connection may be forgotten while it lies idle between
    // two.
    Reply reply = respond(req, forgotten(conn));

    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // The wait gives up the mutex, so other connections go on meanwhile, and stop() cuts it
      // short.
      stop_cv.wait_for(lock, reply.delay, [this] { return stopping.load(); });
    }
    // Faults take effect only after the delay, so a delayed drop leaves the client waiting first.
    if (stopping || reply.fault == Reply::Fault::Drop) break;
    if (reply.fault == Reply::Fault::Reset || reply.fault == Reply::Fault::Refuse) {
      reset = reset_on_close(fd);
      break;
    }
    if (reply.fault == Reply::Fault::Hang) {
      hang(wire);
      break;
    }

    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
    if (!reply.content_type.empty()) head += fmt::format("Content-Type: {}\r\n", reply.content_type);
    for (const auto& [k, v] : reply.headers) head += fmt::format("{}: {}\r\n", k, v);
    // The filler takes the place of the body; `reply.body` is not sent.
    if (reply.filler_bytes > 0) {
      if (!send_all(wire, head + (reply.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                                              : fmt::format("Content-Length: {}\r\n\r\n", reply.filler_bytes))) ||
          !send_filler(wire, reply.filler_bytes, reply.chunked))
        break;
      continue;
    }
    // A cut reply promises more than it sends.
    head += fmt::format("Content-Length: {}\r\n\r\n", reply.body.size() + (reply.fault == Reply::Fault::Cut ? 64 : 0));
    // The cut is tested last, so the partial body has gone out before the connection closes.
    if (!send_all(wire, head) || !send_all(wire, reply.body) || reply.fault == Reply::Fault::Cut) break;
    if (auto c = req.header("Connection"); c && iequals(*c, "close")) break;
  }
  if (wire.ssl) {
    ERR_clear_error();
    // Freeing the session leaves the descriptor open, since SSL_set_fd does not hand over its
    // ownership.
    SSL_free(wire.ssl);
  }
  // Closing and marking happen under one lock; otherwise stop() could shut down a number that the
  // system had already given to another socket.
  std::lock_guard lock(mutex);
  // A shutdown would send the orderly end of the connection ahead of the reset.
  if (!reset) ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  conn->fd = -1;
}

// Takes the mutex itself, so it must not be called with the mutex held.
bool FakeYouTrack::Impl::forgotten(const Connection* conn) const {
  std::lock_guard lock(mutex);
  return conn->forgotten;
}

// Journals a request read whole and gives its reply: on a forgotten
// connection a reset, the request never reaching YouTrack's handlers.
Reply FakeYouTrack::Impl::respond(RecordedRequest& req, bool forgotten) {
  std::string_view target = req.target;
  std::size_t q = target.find('?');
  std::string_view raw_path = target.substr(0, q);
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  const std::string& ctx = options.context_path;
  // The context must end at a segment: with "/yt", both "/yt" and "/yt/api" are inside and "/yts"
  // is not. The index is in range because a path that starts with the context but does not equal
  // it is longer.
  bool inside = ctx.empty() || raw_path == ctx || (raw_path.starts_with(ctx) && raw_path[ctx.size()] == '/');
  req.path = std::string(inside && !ctx.empty() ? raw_path.substr(ctx.size()) : raw_path);
  {
    std::lock_guard lock(mutex);
    // Recorded ahead of the checks below, so refused requests appear too. The entry is a copy made
    // before answer() fills in the captures, so it does not have them.
    journal.push_back(req);
  }
  if (forgotten) return Reply::reset();
  // A missing header compares unequal to the expected text and gets the 401 as well.
  if (options.token && req.header("Authorization") != "Bearer " + *options.token) return Reply::error(401);
  if (!inside) return Reply::error(404);
  return answer(req);
}

// Serves the connection over HTTP/2 when its handshake chose it.
FakeYouTrack::Impl::Served FakeYouTrack::Impl::serve_http2(Wire& wire, const Connection* conn) {
  if (!wire.ssl) return Served::NotHttp2;
  const unsigned char* proto = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(wire.ssl, &proto, &len);
  // When no protocol was agreed, the pointer is null and the text is empty, which counts as
  // HTTP/1.1.
  if (std::string_view(reinterpret_cast<const char*>(proto), proto ? len : 0) != "h2") return Served::NotHttp2;
  // Requests take the same way through respond() as those of HTTP/1.1, so the journal, token,
  // routes and collections work alike for both.
  const bool reset = h2::serve(wire.ssl, wire.fd,
                               h2::Events{[this, conn](RecordedRequest& req) { return respond(req, forgotten(conn)); },
                                          [this](bool hung) {
                                            std::lock_guard lock(mutex);
                                            if (hung && !stopping) ++abandoned;
                                          }});
  return reset ? Served::EndedByReset : Served::Ended;
}

// Waits for the client to close the connection; stop() wakes the wait too.
void FakeYouTrack::Impl::hang(Wire& wire) {
  char byte;
  // Bytes that arrive are thrown away; only the end of the connection or a failure stops the loop.
  while (wire.recv_some(&byte, 1) > 0) {
  }
  std::lock_guard lock(mutex);
  // stop() sets the flag before it shuts the sockets down, so a wait that it ends is not counted
  // as a client giving up.
  if (!stopping) ++abandoned;
}

Reply FakeYouTrack::Impl::answer(RecordedRequest& req) {
  const auto segments = split_path(req.path);
  Handler handler;
  {
    std::lock_guard lock(mutex);
    // Searched from the newest, so a test can replace a route by adding the same pattern again.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != req.method || it->segments.size() != segments.size()) continue;
      std::map<std::string, std::string> captures;
      bool match = true;
      for (std::size_t i = 0; i < segments.size() && match; ++i) {
        const std::string& p = it->segments[i];
        // A bare "{}" has no name and is taken literally.
        if (p.size() > 2 && p.front() == '{' && p.back() == '}')
          captures[p.substr(1, p.size() - 2)] = std::string(segments[i]);
        else
          match = p == segments[i];
      }
      if (!match) continue;
      req.captures = std::move(captures);
      // Copied so that it can run after the lock is released; a handler may then call the fake's
      // own methods, which take the same mutex.
      handler = it->handler;
      break;
    }
  }
  if (handler) {
    try {
      return handler(req);
    } catch (const std::exception& e) {
      // An exception leaving the connection's thread would end the whole test program, so it
      // becomes a 500 that carries its message.
      return Reply::text(500, fmt::format("fake YouTrack handler failed: {}", e.what()), "text/plain");
    }
  }
  if (auto r = answer_collection(req)) return *r;
  return Reply::error(404);
}

// The path names either a collection or, by its last segment, one of its items: with a collection
// at "/api/tags", "/api/tags/7" is the item with id 7. nullopt means that no collection fits. The
// lock is held throughout, so a write is never seen half done.
std::optional<Reply> FakeYouTrack::Impl::answer_collection(const RecordedRequest& req) {
  std::lock_guard lock(mutex);
  std::string_view path = req.path;
  std::string id;
  auto it = collections.find(path);
  if (it == collections.end()) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    it = collections.find(path.substr(0, slash));
    if (it == collections.end()) return std::nullopt;
    id = percent_decode(path.substr(slash + 1));
  }
  Collection& c = it->second;
  auto find_item = [&]() {
    return std::find_if(c.items.begin(), c.items.end(), [&](const json& item) { return id_text(item) == id; });
  };

  if (req.method == "GET" && id.empty()) {
    std::size_t skip = 0, top = c.items.size();
    // An absent parameter keeps its default. One that is present must be a number from end to end,
    // so "5x", "-1" and an empty value get a 400.
    auto number = [](const std::optional<std::string>& text, std::size_t& out) {
      if (!text) return true;
      auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
      return ec == std::errc() && p == text->data() + text->size();
    };
    if (!number(req.param("$skip"), skip) || !number(req.param("$top"), top)) return Reply::error(400);
    json page = json::array();
    // The difference is compared because skip + top could overflow. Of five items, skip 1 and top
    // 2 give those at 1 and 2; a skip past the end gives an empty page.
    for (std::size_t i = skip; i < c.items.size() && i - skip < top; ++i) page.push_back(c.items[i]);
    return Reply::json(page.dump());
  }
  if (req.method == "GET") {
    auto item = find_item();
    if (item == c.items.end()) return Reply::error(404);
    return Reply::json(item->dump());
  }
  if (req.method == "POST") {
    // Parsing without exceptions turns broken JSON into a value that is not an object, which the
    // next line answers with a 400.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) return Reply::error(400);
    if (id.empty()) {
      // A new item without an id gets "fake-1", then "fake-2" and so on; one that is sent is kept,
      // and duplicates are not checked.
      if (!body.contains("id")) body["id"] = fmt::format("fake-{}", c.next_id++);
      if (!c.ignore_writes) c.items.push_back(body);
      return Reply::json(body.dump());
    }
    auto item = find_item();
    if (item == c.items.end()) return Reply::error(404);
    json merged = *item;
    // Only top-level members are merged: {"b":3} sent to {"id":"1","a":1,"b":2} changes b and
    // keeps the rest, while a nested object is replaced whole.
    for (auto m = body.begin(); m != body.end(); ++m) merged[m.key()] = m.value();
    if (!c.ignore_writes) *item = merged;
    return Reply::json(merged.dump());
  }
  if (req.method == "DELETE" && !id.empty()) {
    auto item = find_item();
    if (item == c.items.end()) return Reply::error(404);
    if (!c.ignore_writes) c.items.erase(item);
    return Reply::json("");
  }
  // Reached by other methods, such as PUT, and by a DELETE of the collection itself.
  return Reply::error(405);
}

void FakeYouTrack::Impl::stop() {
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so that a delayed reply cannot check the flag, miss the notification
    // and then sleep out its whole delay.
    stopping = true;
    ::shutdown(listen_fd, SHUT_RDWR);
    // Wakes the threads blocked in a read or write. The descriptors are only shut down here; each
    // thread closes its own.
    for (auto& c : connections)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  stop_cv.notify_all();
  // Joined without the lock, which the acceptor and the connection threads still need in order to
  // finish.
  if (acceptor.joinable()) acceptor.join();
  // No new connection can appear now; the list is stable.
  for (auto& c : connections)
    if (c.thread.joinable()) c.thread.join();
  ::close(listen_fd);
  // Freed last, because a connection thread may create its session from it until it has been
  // joined.
  SSL_CTX_free(tls);
}

FakeYouTrack::FakeYouTrack() : FakeYouTrack(Options{}) {}

// The socket is already listening when the constructor returns, so a client may connect at once,
// even before the acceptor thread has run. A failure throws.
FakeYouTrack::FakeYouTrack(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  while (impl_->options.context_path.ends_with('/')) impl_->options.context_path.pop_back();
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0) throw std::runtime_error("fake YouTrack: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system choose a free one, which getsockname() reads back below, so several
  // fakes can run side by side.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The longest queue of connections: hundreds may arrive at once.
  if (::inet_pton(AF_INET, impl_->options.address.c_str(), &addr.sin_addr) != 1 ||
      ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, SOMAXCONN) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(impl_->listen_fd);
    throw std::runtime_error("fake YouTrack: cannot listen on " + impl_->options.address);
  }
  impl_->port = ntohs(addr.sin_port);
  if (impl_->options.tls) impl_->tls = server_context(*impl_->options.tls, impl_->options.http2);
  // The thread holds the Impl's address, which stays the same for as long as the fake lives.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// The threads must be joined before the Impl goes: destroying a std::thread that is still joinable
// ends the program.
FakeYouTrack::~FakeYouTrack() { impl_->stop(); }

std::size_t FakeYouTrack::abandoned() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->abandoned;
}

// Counts every connection accepted so far, including those that have ended since.
std::size_t FakeYouTrack::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t FakeYouTrack::resumed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->resumed;
}

// Only marks the connections and leaves their sockets open: the next request on each is journaled
// and then answered by a reset, while new connections are served as usual.
void FakeYouTrack::forget_open_connections() {
  std::lock_guard lock(impl_->mutex);
  for (auto& c : impl_->connections)
    if (c.fd >= 0) c.forgotten = true;
}

std::string FakeYouTrack::base_url() const {
  return fmt::format("{}://{}:{}{}", impl_->tls ? "https" : "http", impl_->options.address, impl_->port, impl_->options.context_path);
}

int FakeYouTrack::port() const { return impl_->port; }

// The pattern is split just as a request's path is, so a {name} takes exactly one segment. It is
// matched without the context path and the query. Routes can be added while the fake is serving.
void FakeYouTrack::on(std::string method, std::string pattern, Handler handler) {
  Route route{std::move(method), {}, std::move(handler)};
  for (auto seg : split_path(pattern)) route.segments.emplace_back(seg);
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(std::move(route));
}

void FakeYouTrack::on(std::string method, std::string pattern, Reply reply) {
  on(std::move(method), std::move(pattern), [reply](const RecordedRequest&) { return reply; });
}

// The replies are given in order and the last one repeats: after {A, B} the requests get A, B, B
// and so on. Each call to script() starts a count of its own.
void FakeYouTrack::script(std::string method, std::string pattern, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake YouTrack: empty script");
  struct State {
    std::mutex mutex;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  // Shared, because answer() copies the handler for each request and all copies must advance the
  // same position. It has its own mutex, since handlers run outside the Impl's.
  auto state = std::make_shared<State>();
  state->replies = std::move(replies);
  on(std::move(method), std::move(pattern), [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    const Reply& r = state->replies[std::min(state->next, state->replies.size() - 1)];
    ++state->next;
    return r;
  });
}

void FakeYouTrack::collection(std::string path, std::string_view json_array) {
  json items = json::parse(json_array);
  if (!items.is_array()) throw std::invalid_argument("fake YouTrack: a collection is a JSON array");
  Collection c;
  for (auto& item : items) c.items.push_back(std::move(item));
  std::lock_guard lock(impl_->mutex);
  // A collection already at this path is replaced whole, along with its id counter and its
  // ignore_writes setting.
  impl_->collections[std::move(path)] = std::move(c);
}

// An unknown path gives "[]", the same as an empty collection, whereas ignore_writes() throws for
// one.
std::string FakeYouTrack::items(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->collections.find(path);
  if (it == impl_->collections.end()) return "[]";
  json out = json::array();
  for (const auto& item : it->second.items) out.push_back(item);
  return out.dump();
}

void FakeYouTrack::ignore_writes(std::string_view path, bool ignore) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->collections.find(path);
  if (it == impl_->collections.end()) throw std::invalid_argument("fake YouTrack: no such collection");
  it->second.ignore_writes = ignore;
}

// A copy made under the lock, so the caller can go through it while requests still arrive.
std::vector<RecordedRequest> FakeYouTrack::journal() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->journal;
}

// Every method but GET and HEAD counts as a write, whether or not it changed anything or was
// refused.
std::vector<RecordedRequest> FakeYouTrack::writes() const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->journal)
    if (r.method != "GET" && r.method != "HEAD") out.push_back(r);
  return out;
}

// The path is compared literally, without the context path or query, and a {name} is not expanded.
std::vector<RecordedRequest> FakeYouTrack::requests(std::string_view method, std::string_view path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->journal)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

// Only the recorded requests go; routes, collections and counters stay.
void FakeYouTrack::clear_journal() {
  std::lock_guard lock(impl_->mutex);
  impl_->journal.clear();
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Kept bound, never listening, until the process ends: a connection is
  // refused, and no listener of a test running beside it can take the port.
  return ntohs(addr.sin_port);
}

}  // namespace orvane::testing
