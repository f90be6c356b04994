#include "client/client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/json_room.h"
#include "base/log.h"
#include "base/member_scanner.h"
#include "base/open_files.h"
#include "base/secret.h"
#include "base/text.h"
#include "base/url.h"
#include "client/base_url.h"
#include "client/call_room.h"
#include "client/engine.h"
#include "client/http_setup.h"
#include "client/redirect.h"
#include "client/trust.h"

namespace orvane::client {

// ------------------------------------------------------------------ helpers

std::string resolve_youtrack_url(std::string_view base_url, std::string_view href) {
  if (href.starts_with("http://") || href.starts_with("https://")) return std::string(href);
  std::string path = href.starts_with('/') ? std::string(href) : "/" + std::string(href);
  auto base = url::parse(base_url);
  if (!base) return std::string(base_url) + path;
  std::string origin = base->origin();
  std::string_view context = base->path;
  while (context.ends_with('/')) context.remove_suffix(1);
  if (context.empty() || path == context || (path.starts_with(context) && path.size() > context.size() &&
                                             path[context.size()] == '/'))
    return origin + path;
  return origin + std::string(context) + path;
}

ClientResult<nlohmann::ordered_json> decode_json(std::string_view url, std::string_view body,
                                                 const json::Room* room) {
  auto value = room ? json::parse(body, *room) : json::parse(body);
  if (!value) return std::unexpected(ClientError(ClientError::Decode{std::string(url), value.error().to_string()}));
  return std::move(*value);
}

// ------------------------------------------------------------------ transport

namespace {

constexpr std::string_view kAllowedProtocols = "http,https";

// Whether `url` is one whose connections verify their peer's certificate.
bool is_https(std::string_view url) { return text::ascii_iequals(url.substr(0, 6), "https:"); }

struct Request {
  std::string method;  // "GET", "POST" or "DELETE"
  std::string url;
  std::string accept;
  std::optional<std::string> content_type;  // with a body
  std::string body;
  const BodySink* sink = nullptr;  // takes the body of a 2xx reply instead of memory
  // On a new connection, not a pooled one: writes, and a read after an
  // attempt whose connection failed, as the pool's others may have too.
  bool fresh_connection = false;
  // A 2xx reply's body is not wanted: it is read without being held.
  bool drop_reply = false;
};

struct Outcome {
  enum class Kind {
    NoResponse,  // nothing usable arrived: worth another attempt of a GET
    Complete,
    BodyFailed,  // a status arrived, then the body failed
    Refused,     // stopped by our own rules (redirects, addresses, size bound, sink) or cancelled: final
    Unread,      // a write's 2xx reply read without being held: the write was made
  } kind = Kind::NoResponse;
  long status = 0;
  std::string body;
  std::optional<std::string> content_type;
  std::uint64_t streamed = 0;  // bytes given to the sink
  std::string error;           // for every kind but Complete
  bool address_refused = false;
  // Refused by the caller's reply budget.
  bool reply_refused = false;
  // The reply's bytes the budget refused to hold: those received, with the
  // chunk refused, or all its head announced.
  std::size_t reply_wanted = 0;
  ClientError::Unread unread;  // of an Unread outcome, but its URL
  // Of a write's hop of which something went out, unless YouTrack answered
  // it with a status outside 2xx.
  std::optional<ClientError::Sent> sent;
};

// What the callbacks of one hop collect.
struct Exchange {
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  ReplyBudget* budget = nullptr;
  const BodySink* sink = nullptr;
  const AddressPolicy* policy = nullptr;
  std::optional<bool> to_sink;  // decided at the first body byte, once the status is known
  std::string body;
  std::uint64_t streamed = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> location;
  std::optional<std::string> refusal;
  bool refused_by_budget = false;
  std::size_t refused_bytes = 0;  // what the budget refused to hold
  std::uint64_t announced = 0;    // the reply's length its head gave; 0: none
  std::optional<std::string> address_refusal;
  // Why a socket curl asked for could not be made (an errno, 0: none).
  int socket_error = 0;
  const char* errbuf = nullptr;  // curl's, of the hop
  int requests = 0;              // put on the wire, curl's own resends included
  // What curl had said of the first request's failure when it was about to
  // send it again ("": nothing).
  std::optional<std::string> resend_stopped;
  // A write's hop: a 2xx reply that cannot be held is read on unheld.
  bool write = false;
  bool drop_reply = false;  // the request's
  bool success = false;     // the status is 2xx, known at the first body byte
  // Reading the reply on without holding it: its top-level ids, and its size.
  std::optional<json::MemberScanner> unheld;
  std::uint64_t unheld_bytes = 0;
  // What the body held, taken from the budget, when it was let go to be
  // read on unheld: given back on the call's thread once the transfer ends.
  std::size_t let_go = 0;
  // Read unheld for being past a bound, not for being unwanted.
  bool past_bound = false;
};

// What is kept of a reply read unheld: what names the entity it made.
constexpr std::size_t kUnheldId = 0;
constexpr std::size_t kUnheldIdReadable = 1;

void begin_unheld(Exchange& ex) {
  ex.unheld.emplace(std::initializer_list<std::string_view>{"id", "idReadable"});
  ex.unheld->feed(ex.body);
  ex.unheld_bytes = ex.body.size();
  ex.let_go = ex.body.size();
  std::string().swap(ex.body);
}

std::size_t read_unheld(Exchange& ex, std::string_view chunk) {
  ex.unheld->feed(chunk);
  ex.unheld_bytes += chunk.size();
  return chunk.size();
}

// A write's 2xx reply past a bound is read on unheld: its write was made,
// and ending the transfer would leave what it made unknown.
bool unheld_instead(Exchange& ex, bool budget_refused) {
  if (!ex.write || !ex.success) return false;
  begin_unheld(ex);
  ex.past_bound = true;
  if (budget_refused) ex.budget->unheld();
  return true;
}

// A scanned id as text: a string's value, or a number as written.
std::string id_text(std::string scanned) {
  if (!scanned.starts_with('"')) return scanned;
  auto value = json::parse(scanned);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

ClientError::Unread unheld_reply(const Exchange& ex) {
  return ClientError::Unread{{}, ex.unheld_bytes, id_text(ex.unheld->value(kUnheldId)),
                             id_text(ex.unheld->value(kUnheldIdReadable))};
}

// Grows by powers of two up to the bound, so the last growth copies at most
// half the bound and the whole stays near it.
void append_bounded(std::string& body, std::string_view data, std::size_t bound) {
  const std::size_t needed = body.size() + data.size();
  if (needed > body.capacity()) body.reserve(std::min(std::bit_ceil(needed), bound));
  body.append(data);
}

// A reply to be held whose head says it is longer than the budget could
// ever hold is refused at its first byte, before any of it is read.
bool announced_fits(Exchange& ex) {
  if (!ex.budget || *ex.to_sink || ex.unheld) return true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return true;
  ex.announced = static_cast<std::uint64_t>(length);
  if (ex.announced > ex.max_body || ex.budget->expects(static_cast<std::size_t>(ex.announced))) return true;
  if (unheld_instead(ex, true)) return true;
  ex.refusal = ex.budget->refusal();
  return false;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::string_view chunk(data, size * count);
  if (!ex->to_sink) {
    long status = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &status);
    ex->success = status >= 200 && status <= 299;
    ex->to_sink = ex->sink != nullptr && ex->success;
    if (ex->success && ex->drop_reply) begin_unheld(*ex);
    if (!announced_fits(*ex)) return 0;
  }
  if (ex->unheld) return read_unheld(*ex, chunk);
  if (*ex->to_sink) {
    if (!(*ex->sink)(chunk)) {
      ex->refusal = "the destination refused the data";
      return 0;
    }
    ex->streamed += chunk.size();
    return chunk.size();
  }
  if (ex->body.size() + chunk.size() > ex->max_body) {
    if (unheld_instead(*ex, false)) return read_unheld(*ex, chunk);
    ex->refusal = fmt::format("reply body exceeds the limit of {} bytes", ex->max_body);
    return 0;
  }
  if (ex->budget && !ex->budget->take(chunk.size())) {
    if (unheld_instead(*ex, true)) return read_unheld(*ex, chunk);
    ex->refusal = ex->budget->refusal();
    ex->refused_by_budget = true;
    ex->refused_bytes = std::max<std::size_t>(ex->body.size() + chunk.size(), ex->announced);
    return 0;
  }
  append_bounded(ex->body, chunk, ex->max_body);
  return chunk.size();
}

bool header_named(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' && text::ascii_iequals(line.substr(0, name.size()), name);
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex->content_type.reset();  // a new response head (after 100 Continue, say)
    ex->location.reset();
    // A 5xx closes the connection after it: a failing YouTrack would
    // otherwise leave the pool as many idle connections as calls failed at
    // once, each dead once YouTrack closes it and held until the next call.
    if (const auto code = line.find(' '); code != std::string_view::npos && code + 1 < line.size() && line[code + 1] == '5')
      curl_easy_setopt(ex->easy, CURLOPT_FORBID_REUSE, 1L);
  } else if (header_named(line, "content-type")) {
    std::string_view value = trim_ows(line.substr(13));
    if (visible_ascii(value))
      ex->content_type = std::string(value);
    else
      ex->content_type.reset();
  } else if (header_named(line, "location") && !ex->location) {
    // The first one counts, and an empty one is none, as curl reads them.
    if (std::string_view value = trim_ows(line.substr(9)); !value.empty()) ex->location = std::string(value);
  }
  return size * count;
}

// Every connection of a hop opens here: on the address curl resolved, so a
// name that resolves or rebinds to a refused address cannot pass, and with
// the reason its socket could not be made, which curl drops ("Couldn't
// connect to server" would hide a process out of descriptors).
curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->policy) {
    const auto ip = IpAddress::from_sockaddr(&address->addr, address->addrlen);
    std::optional<std::string> reason =
        ip ? address_refusal(*ip, ex->policy->allowed)
           : std::optional<std::string>(fmt::format("an address of family {} is not allowed", address->family));
    if (reason) {
      if (!ex->address_refusal) ex->address_refusal = *reason + ex->policy->advice;
      return CURL_SOCKET_BAD;
    }
  }
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD) ex->socket_error = errno;
  return socket;
}

struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const char* line) {
    curl_slist* next = curl_slist_append(list, line);
    if (!next) return false;
    list = next;
    return true;
  }
};

// The header lines of one hop; false when out of memory.
bool build_headers(HeaderList& headers, const Request& request, const Secret& token, bool send_token) {
  bool ok = true;
  if (send_token) {
    // Held as a Secret so our copy is wiped; the view ends in the string's terminator.
    Secret auth(fmt::format("Authorization: Bearer {}", token.expose()));
    ok = headers.add(auth.expose().data());
  }
  ok = ok && headers.add(fmt::format("Accept: {}", request.accept).c_str());
  if (request.content_type) ok = ok && headers.add(fmt::format("Content-Type: {}", *request.content_type).c_str());
  return ok && headers.add("Expect:");
}

// curl sends a request again by itself, up to five times and each time on the
// next pooled connection, when the reused connection it went out on dies
// before any reply byte, and when an HTTP/2 server refuses its stream. Each
// such request is an attempt, which a read must count and pause before and a
// write never makes twice: so a hop sends one request, and a second is
// stopped here, before it is written.
int allow_one_request(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->requests++ == 0) return CURL_PREREQFUNC_OK;
  ex->resend_stopped = std::string(ex->errbuf);
  return CURL_PREREQFUNC_ABORT;
}

// The cap of a hop: curl's own re-sends stopped before they are written.
void cap_resends(CURL* easy, Exchange& ex) {
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, allow_one_request);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &ex);
}

// The failure of a hop whose re-send was stopped: no reply came, and curl's
// text of the stop itself would say nothing of why.
std::optional<std::string> stopped_resend(const Exchange& ex) {
  if (!ex.resend_stopped) return std::nullopt;
  return ex.resend_stopped->empty() ? "the server ended the request before any reply" : *ex.resend_stopped;
}

void set_method(CURL* easy, const Request& request) {
  // A write on a pooled connection that died idle would fail where a new
  // one would have carried it.
  if (request.method != "GET" || request.fresh_connection) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "DELETE") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
}

// The system's store is the only one trusted, whatever the program is run with.
constexpr std::string_view kAddingACa =
    "only the system's certificate store is trusted: to trust a company or self-signed CA, copy its PEM "
    "certificate as a .crt file into /usr/local/share/ca-certificates/ and run update-ca-certificates as root";

// curl's failure in one sentence: its error buffer, which often ends with the
// code's own text already ("Failed to connect to ... after 0 ms: Couldn't
// connect to server"), and the code's text only when the buffer lacks it.
std::string failure_text(CURLcode rc, const char* detail) {
  const std::string_view code = curl_easy_strerror(rc);
  const std::string_view said = detail;
  if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_ISSUER_ERROR)
    return fmt::format("the server's certificate is not trusted{}{}; {}", said.empty() ? "" : ": ", said, kAddingACa);
  if (said.empty()) return std::string(code);
  if (said.find(code) != std::string_view::npos) return std::string(said);
  return fmt::format("{}: {}", code, said);
}

// A 2xx reply read unheld: its write was made. One unwanted, cut short, is
// the transport failure any cut reply is; one past a bound, however its
// reading ended, since the bound's refusal would hide the write.
Outcome unread(Outcome out, const Exchange& ex) {
  out.kind = Outcome::Kind::Unread;
  out.unread = unheld_reply(ex);
  return out;
}

Outcome refused(std::string message, bool address_refused = false) {
  Outcome o;
  o.kind = Outcome::Kind::Refused;
  o.error = std::move(message);
  o.address_refused = address_refused;
  return o;
}

}  // namespace

struct Client::Impl {
  std::string base_url;
  Secret token;
  std::optional<Origin> base_origin;
  ClientOptions options;
  std::optional<json::Room> reply_room;  // of options.reply_budget
  std::shared_ptr<engine::Pool> pool;
  trust::Store own_trust;  // from options.trusted_certificates_pem; none: the system's
  trust::SystemStore* system_trust = nullptr;  // the process's, or options.system_store

  Outcome perform(Request request) const;
  Result<trust::Store> verify_peer(CURL* easy) const;
  Outcome transfer(CURL* easy, const Request& request, bool send_token,
                   std::chrono::steady_clock::time_point deadline, Exchange& ex) const;
  ClientResult<std::string> send_once(Request request) const;
  ClientResult<Reply> get(const std::string& url, std::string_view accept, const BodySink* sink,
                          std::uint64_t* streamed) const;
  ClientError status_error(long status, const std::string& url, std::string_view body) const;
  // `body`, a reply taken from the budget, is about to be freed: given back.
  void freed_reply(const std::string& body) const {
    if (options.reply_budget && !body.empty()) options.reply_budget->release_reply(body.size());
  }
  ClientResult<nlohmann::ordered_json> decode_written(const std::string& url, std::string_view body) const;
  ClientError made_unread(ClientError::Unread reply) const;
};

// One request, following redirects by hand as decide_redirect rules.
Outcome Client::Impl::perform(Request request) const {
  EasyHandle easy;
  if (!easy.h) {
    Outcome out;
    out.error = "cannot create a request handle";
    return out;
  }
  // curl reads the URL as a C string: a NUL would cut it and the rules
  // would have judged another URL than the one sent.
  if (request.url.find('\0') != std::string::npos) return refused("the URL holds a NUL character");
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // An empty token means an unauthenticated client: no Authorization header at all.
  bool send_token = !token.empty() && sends_token(base_origin, request.url);
  if (options.reply_budget && request.method != "GET" && request.method != "HEAD") options.reply_budget->writing();

  for (int followed = 0;; ++followed) {
    Exchange ex;
    ex.write = request.method != "GET";
    ex.drop_reply = request.drop_reply;
    Outcome out = transfer(easy.h, request, send_token, deadline, ex);
    // What a failed hop received is freed with it, and what a reply read
    // on unheld held before it was let go: the call's later replies have
    // that room again.
    freed_reply(ex.body);
    if (options.reply_budget && ex.let_go > 0) options.reply_budget->release_reply(ex.let_go);
    if (ex.unheld && (out.kind == Outcome::Kind::Complete || ex.past_bound)) return unread(std::move(out), ex);
    if (out.kind != Outcome::Kind::Complete) return out;
    const RedirectDecision decision =
        decide_redirect(base_origin, HopReply{request.url, request.method, out.status, ex.location, followed});
    if (std::holds_alternative<KeepReply>(decision)) return out;
    freed_reply(out.body);
    if (const auto* refusal = std::get_if<RefuseRedirect>(&decision)) return refused(refusal->reason);
    const auto& follow = std::get<FollowRedirect>(decision);
    if (follow.as_get) {
      request.method = "GET";
      request.body.clear();
      request.content_type.reset();
    }
    request.url = follow.url;
    send_token = !token.empty() && follow.send_token;
  }
}

// The store a hop's new connection verifies its peer against, handed to it
// in place of curl's own loading of its bundle and folder. Taken on the
// caller's thread, so that reading changed files never holds the engine's.
// The caller points CURLOPT_SSL_CTX_DATA at the store, which must outlive
// the hop.
Result<trust::Store> Client::Impl::verify_peer(CURL* easy) const {
  auto store = own_trust ? Result<trust::Store>(own_trust) : system_trust->current();
  if (!store) return store;
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, trust::install) == CURLE_OK) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    // curl would otherwise keep the store of a handle's first connection and
    // verify every later one against it, over the one installed.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  // An easy handle serves one request; only its later hops could resume a
  // session, which may have been verified under the store before a change.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  return store;
}

namespace {

// The options of one hop on `easy`: its callbacks fill `ex`, curl's
// failures are told in `errbuf`.
void set_hop_options(CURL* easy, const Request& request, curl_slist* headers, char* errbuf,
                     const ClientOptions& options, Exchange& ex) {
  ex.easy = easy;
  ex.max_body = options.max_body_bytes;
  ex.budget = options.reply_budget;
  ex.sink = request.sink;
  ex.errbuf = errbuf;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols.data());
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols.data());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  cap_resends(easy, ex);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &ex);
  if (options.address_policy) {
    ex.policy = &*options.address_policy;
    // A proxy would connect in our place, to an address never checked here.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
  set_method(easy, request);
}

// How far a write's hop got: none when nothing of it went out (no
// connection, say), or when a head outside 2xx came, YouTrack's word that it
// did not make it.
std::optional<ClientError::Sent> sent_of(CURL* easy, const Request& request, const Exchange& ex) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && (status < 200 || status > 299)) return std::nullopt;
  long head_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &head_bytes);
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  if (ex.requests == 0 || (head_bytes <= 0 && status == 0)) return std::nullopt;
  const bool whole = status != 0 || static_cast<std::uint64_t>(body_bytes) >= request.body.size();
  return ClientError::Sent{whole, static_cast<std::uint16_t>(status)};
}

// What a hop that curl finished with `rc` came to, from what its callbacks
// filled in `ex`; `left` was its time limit.
Outcome hop_outcome(CURL* easy, CURLcode rc, Exchange& ex, char* errbuf, std::chrono::milliseconds left) {
  Outcome out;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
  if (ex.address_refusal && rc == CURLE_COULDNT_CONNECT) return refused(std::move(*ex.address_refusal), true);
  if (ex.refusal) {
    Outcome budgeted = refused(std::move(*ex.refusal));
    budgeted.reply_refused = ex.refused_by_budget;
    budgeted.reply_wanted = ex.refused_bytes;
    return budgeted;
  }
  if (auto stopped = stopped_resend(ex)) {
    out.error = std::move(*stopped);
    return out;
  }
  if (rc != CURLE_OK) {
    out.kind = out.status == 0 ? Outcome::Kind::NoResponse : Outcome::Kind::BodyFailed;
    if (rc == CURLE_OPERATION_TIMEDOUT && !errbuf[0])
      fmt::format_to_n(errbuf, CURL_ERROR_SIZE - 1, "no complete reply within {} ms", left.count());
    // curl's resolver thread wants descriptors of its own, and says only
    // that it could not start.
    const int exhausted = rc == CURLE_COULDNT_CONNECT       ? ex.socket_error
                          : rc == CURLE_COULDNT_RESOLVE_HOST ? open_files::exhausted_now()
                                                             : 0;
    out.error = open_files::exhausted(exhausted) ? open_files::exhausted_text(exhausted) : failure_text(rc, errbuf);
    return out;
  }
  out.kind = Outcome::Kind::Complete;
  out.body = std::move(ex.body);
  out.content_type = std::move(ex.content_type);
  out.streamed = ex.streamed;
  return out;
}

}  // namespace

// One hop on `easy`, whose callbacks fill `ex`.
Outcome Client::Impl::transfer(CURL* easy, const Request& request, bool send_token,
                               std::chrono::steady_clock::time_point deadline, Exchange& ex) const {
  curl_easy_reset(easy);
  HeaderList headers;
  if (!build_headers(headers, request, token, send_token)) {
    Outcome out;
    out.error = "out of memory building headers";
    return out;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 1) left = std::chrono::milliseconds(1);
  if (options.timeout.count() == 0) left = std::chrono::milliseconds(0);  // no limit

  char errbuf[CURL_ERROR_SIZE] = {0};
  set_hop_options(easy, request, headers.list, errbuf, options, ex);
  trust::Store store;
  if (is_https(request.url)) {
    auto taken = verify_peer(easy);
    if (!taken) return refused(taken.error().to_string());
    store = std::move(*taken);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &store);
  }

  // The engine keeps the time limit (curl's own would leave an HTTP/2 stream
  // it ends open at the server).
  const std::optional<CURLcode> finished = engine::perform(pool, easy, left, store.key);
  if (!finished) return refused("the call was cancelled");
  Outcome out = hop_outcome(easy, *finished, ex, errbuf, left);
  if (ex.write) out.sent = sent_of(easy, request, ex);
  return out;
}

// A reply outside 200-299, its body bounded as the options ask.
ClientError Client::Impl::status_error(long status, const std::string& url, std::string_view body) const {
  std::string text = text::to_valid_utf8(body);
  if (options.max_error_body_text && text.size() > *options.max_error_body_text) {
    text.resize(text::utf8_prefix_length(text, *options.max_error_body_text));
    text += "…";
  }
  return ClientError(ClientError::Status{static_cast<std::uint16_t>(status), url, std::move(text)});
}

// A write's reply, held, whose tree passes the reply budget: its write was
// made all the same, and what names what it made is found in its text.
ClientResult<nlohmann::ordered_json> Client::Impl::decode_written(const std::string& url, std::string_view body) const {
  if (!reply_room) return decode_json(url, body);
  bool refused = false;
  const json::Room room = [&](std::size_t bytes) {
    if ((*reply_room)(bytes)) return true;
    refused = true;
    return false;
  };
  auto tree = decode_json(url, body, &room);
  if (tree || !refused) return tree;
  json::MemberScanner ids{"id", "idReadable"};
  ids.feed(body);
  return std::unexpected(
      made_unread(ClientError::Unread{url, body.size(), id_text(ids.value(kUnheldId)), id_text(ids.value(kUnheldIdReadable))}));
}

ClientError Client::Impl::made_unread(ClientError::Unread reply) const {
  if (options.reply_budget) options.reply_budget->unheld();
  return ClientError(std::move(reply));
}

// Writes: one attempt, no retry.
ClientResult<std::string> Client::Impl::send_once(Request request) const {
  std::string url = request.url;
  Outcome o = perform(std::move(request));
  switch (o.kind) {
    case Outcome::Kind::NoResponse:
    case Outcome::Kind::Refused:
      return std::unexpected(
          ClientError(ClientError::Transport{url, o.error, o.address_refused, o.reply_refused, o.sent}));
    case Outcome::Kind::Unread:
      o.unread.url = url;
      return std::unexpected(ClientError(std::move(o.unread)));
    case Outcome::Kind::BodyFailed:
      if (o.status >= 200 && o.status <= 299)
        return std::unexpected(ClientError(ClientError::Transport{url, o.error, false, false, o.sent}));
      return std::unexpected(ClientError(ClientError::Status{static_cast<std::uint16_t>(o.status), url, ""}));
    case Outcome::Kind::Complete:
      break;
  }
  if (o.status >= 200 && o.status <= 299) return std::move(o.body);
  ClientError error = status_error(o.status, url, o.body);
  freed_reply(o.body);
  return std::unexpected(std::move(error));
}

ClientResult<Reply> Client::Impl::get(const std::string& url, std::string_view accept, const BodySink* sink,
                                      std::uint64_t* streamed) const {
  std::optional<ClientError> last;
  bool connection_failed = false;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      engine::pause(options.retry_pauses[attempt - 2]);
      log::debug(kLogTarget, "retrying GET", {{"url", url::redact_userinfo(url)}, {"attempt", attempt - 1}});
    }
    Request request{"GET", url, std::string(accept), std::nullopt, {}, sink, connection_failed};
    Outcome o = perform(std::move(request));
    connection_failed = o.kind == Outcome::Kind::NoResponse;
    const bool success = o.status >= 200 && o.status <= 299;
    const bool server_error = o.status >= 500 && o.status <= 599;
    // Refused room for its reply: asked again once the room is the call's,
    // as the same attempt.
    if (o.reply_refused && options.reply_budget && options.reply_budget->wait_for_reply(o.reply_wanted)) {
      log::debug(kLogTarget, "asking again for a reply once there is room for it", {{"url", url::redact_userinfo(url)}});
      --attempt;
      continue;
    }
    switch (o.kind) {
      case Outcome::Kind::Refused:
      case Outcome::Kind::Unread:  // of writes only
        return std::unexpected(ClientError(ClientError::Transport{url, o.error, o.address_refused, o.reply_refused}));
      case Outcome::Kind::NoResponse:
        last = ClientError(ClientError::Transport{url, o.error});
        continue;
      case Outcome::Kind::BodyFailed:
        if (success) return std::unexpected(ClientError(ClientError::Transport{url, o.error}));
        last = ClientError(ClientError::Status{static_cast<std::uint16_t>(o.status), url, ""});
        if (server_error) continue;
        return std::unexpected(*last);
      case Outcome::Kind::Complete:
        if (success) {
          if (streamed) *streamed = o.streamed;
          return Reply{std::move(o.content_type), std::move(o.body)};
        }
        last = status_error(o.status, url, o.body);
        freed_reply(o.body);
        if (server_error) continue;
        return std::unexpected(*last);
    }
  }
  return std::unexpected(*last);
}

// --------------------------------------------------------------------- Client

Result<Client> Client::create(std::string_view base_url, std::string_view token, ClientOptions options) {
  return create(base_url, token, std::move(options), nullptr);
}

Result<Client> Client::create(std::string_view base_url, std::string_view token, ClientOptions options,
                              std::shared_ptr<engine::Pool> pool) {
  ORVANE_TRY(init_http());

  if (base_url.find('\0') != std::string_view::npos) return fail("the base URL holds a NUL character");
  // Refused here, once, rather than as a transport error after every retry.
  if (!base_url.empty()) ORVANE_TRY(check_base_url(base_url));
  // The token goes into a header line.
  if (token.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
    return fail("the token holds a NUL, CR or LF character");

  auto impl = std::make_shared<Impl>();
  if (!pool) {
    auto made = engine::make_pool();
    if (!made) return fail(std::move(made).error().context("HTTP client init"));
    pool = std::move(*made);
  }
  impl->pool = std::move(pool);

  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  impl->base_url = std::string(base_url);
  impl->token = Secret(std::string(token));
  impl->base_origin = origin_of(impl->base_url);
  impl->options = options;
  if (options.reply_budget) impl->reply_room = build_room(*options.reply_budget);
  if (options.trusted_certificates_pem) {
    auto store = trust::store_from_pem(*options.trusted_certificates_pem);
    if (!store) return fail(std::move(store).error().context("HTTP client init"));
    impl->own_trust = std::move(*store);
  } else {
    impl->system_trust = options.system_store ? options.system_store : &trust::SystemStore::process();
    // Read now, off any thread that waits on transfers.
    if (is_https(impl->base_url)) (void)impl->system_trust->current();
  }
  return Client(std::move(impl));
}

const std::string& Client::base_url() const { return impl_->base_url; }

const json::Room* Client::reply_room() const { return impl_->reply_room ? &*impl_->reply_room : nullptr; }

void Client::give_back_built(std::size_t bytes) const {
  if (impl_->options.reply_budget && bytes > 0) impl_->options.reply_budget->release(bytes);
}

void Client::give_back_reply(std::size_t bytes) const {
  if (impl_->options.reply_budget && bytes > 0) impl_->options.reply_budget->release_reply(bytes);
}

std::string Client::url_for(std::string_view path) const { return impl_->base_url + std::string(path); }

ClientResult<Reply> Client::get_with_retry(std::string_view url, std::string_view accept) const {
  return impl_->get(std::string(url), accept, nullptr, nullptr);
}

ClientResult<std::string> Client::get_once(std::string_view url, std::string_view accept) const {
  return impl_->send_once(Request{"GET", std::string(url), std::string(accept), std::nullopt, {}});
}

ClientResult<std::string> Client::get_body(std::string_view path) const {
  auto reply = get_with_retry(url_for(path), "application/json");
  if (!reply) return std::unexpected(reply.error());
  return std::move(reply->bytes);
}

ClientResult<nlohmann::ordered_json> Client::get_json(std::string_view path) const {
  auto body = get_body(path);
  if (!body) return std::unexpected(body.error());
  auto value = decode_json(url_for(path), *body, reply_room());
  give_back_reply(body->size());
  return value;
}

ClientResult<std::string> Client::post_body(std::string_view path, std::string_view json_text) const {
  return impl_->send_once(Request{"POST", url_for(path), "application/json", "application/json", std::string(json_text)});
}

namespace {

// A value that cannot be written as JSON (text that is not UTF-8) fails the send.
ClientResult<std::string> dump_body(const std::string& url, const nlohmann::ordered_json& body) {
  try {
    return body.dump();
  } catch (const std::exception& e) {
    return std::unexpected(ClientError(ClientError::Transport{url, e.what()}));
  }
}

}  // namespace

ClientResult<nlohmann::ordered_json> Client::post_json(std::string_view path,
                                                       const nlohmann::ordered_json& body) const {
  const std::string url = url_for(path);
  auto text = dump_body(url, body);
  if (!text) return std::unexpected(text.error());
  auto reply = post_body(path, *text);
  if (!reply) return std::unexpected(reply.error());
  auto value = impl_->decode_written(url, *reply);
  give_back_reply(reply->size());
  return value;
}

namespace {

// A write whose 2xx reply is not wanted, read without being held.
ClientResult<void> made(ClientResult<std::string> reply) {
  if (!reply && !reply.error().as_unread()) return std::unexpected(std::move(reply).error());
  return {};
}

}  // namespace

ClientResult<void> Client::post_ignore(std::string_view path, const nlohmann::ordered_json& body) const {
  auto text = dump_body(url_for(path), body);
  if (!text) return std::unexpected(text.error());
  Request request{"POST", url_for(path), "application/json", "application/json", std::move(*text)};
  request.drop_reply = true;
  return made(impl_->send_once(std::move(request)));
}

ClientResult<void> Client::delete_ignore(std::string_view path) const {
  Request request{"DELETE", url_for(path), "application/json", std::nullopt, {}};
  request.drop_reply = true;
  return made(impl_->send_once(std::move(request)));
}

ClientResult<std::string> Client::post_multipart(std::string_view path, const MultipartForm& form) const {
  const std::string boundary = choose_boundary(form);
  return impl_->send_once(Request{"POST", url_for(path), "application/json",
                                  "multipart/form-data; boundary=" + boundary, encode_multipart(form, boundary)});
}

ClientResult<nlohmann::ordered_json> Client::post_multipart_json(std::string_view path,
                                                                 const MultipartForm& form) const {
  auto reply = post_multipart(path, form);
  if (!reply) return std::unexpected(reply.error());
  auto value = impl_->decode_written(url_for(path), *reply);
  give_back_reply(reply->size());
  return value;
}

ClientError Client::unread_reply(std::string_view path, const nlohmann::ordered_json& tree) const {
  // Only a string or a number names what was made, as in a reply read unheld.
  auto text_of = [&](const char* name) {
    auto it = tree.is_object() ? tree.find(name) : tree.end();
    if (it == tree.end()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    return it->is_number() ? it->dump() : std::string();
  };
  return unread_reply(path, text_of("id"), text_of("idReadable"));
}

ClientError Client::unread_reply(std::string_view path, std::string id, std::string id_readable) const {
  return impl_->made_unread(ClientError::Unread{url_for(path), 0, std::move(id), std::move(id_readable)});
}

ClientResult<DownloadedFile> Client::download(std::string_view href) const {
  std::string url = resolve_youtrack_url(impl_->base_url, href);
  auto reply = get_with_retry(url, "*/*");
  if (!reply) return std::unexpected(reply.error());
  return DownloadedFile{std::move(reply->bytes), std::move(url), std::move(reply->content_type)};
}

ClientResult<StreamedFile> Client::download_to(std::string_view href, const BodySink& sink) const {
  std::string url = resolve_youtrack_url(impl_->base_url, href);
  std::uint64_t size = 0;
  auto reply = impl_->get(url, "*/*", &sink, &size);
  if (!reply) return std::unexpected(reply.error());
  return StreamedFile{std::move(url), std::move(reply->content_type), size};
}

}  // namespace orvane::client
