#include "client/trust.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"

namespace orvane::client::trust {

namespace {

constexpr std::string_view kLogTarget = "orvane_client::trust";

Store adopt(X509_STORE* store) { return Store{std::shared_ptr<X509_STORE>(store, X509_STORE_free), {}}; }

// The flags curl sets on its own store: an intermediate in the store is
// trusted as an anchor, as a certificate of the bundle is, and the store is
// searched before the chain the peer sent. curl also sets them on this one as
// each connection is set up, after install; set here, that write changes
// nothing, and the store verifies alike without it.
constexpr unsigned long kCurlFlags = X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST;

X509_STORE* new_store() {
  X509_STORE* store = X509_STORE_new();
  if (store) X509_STORE_set_flags(store, kCurlFlags);
  return store;
}

// The bundle and folder this libcurl was built to use.
Sources curl_defaults() {
  Sources d;
  CURL* easy = curl_easy_init();
  if (!easy) return d;
  char* value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value) d.bundle = value;
  value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value) d.folder = value;
  curl_easy_cleanup(easy);
  return d;
}

// `follow`: of the file a link leads to, else of the link itself.
Stamp::File stamp_of(const char* path, bool follow = true) {
  Stamp::File f;
  struct stat st {};
  if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) {
    f.error = errno;
    return f;
  }
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  f.ctime_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return f;
}

Stamp::File stamp_of(const std::optional<std::string>& path) { return path ? stamp_of(path->c_str()) : Stamp::File{}; }

Stamp::Name stamp_of_name(std::string path) {
  Stamp::File link = stamp_of(path.c_str(), false), target = stamp_of(path.c_str());
  return {std::move(path), link, target};
}

// Whether the files are as `stamp` saw them, checked up to the first change.
bool still(const Sources& sources, const Stamp& stamp) {
  if (stamp_of(sources.bundle) != stamp.bundle || stamp_of(sources.folder) != stamp.folder) return false;
  return std::ranges::all_of(stamp.names, [](const Stamp::Name& name) {
    return stamp_of(name.path.c_str(), false) == name.link && stamp_of(name.path.c_str()) == name.target;
  });
}

// OpenSSL's reason for the failure just met, its queue emptied: left there,
// it would be reported by a later call on this thread.
std::string openssl_reason() {
  const unsigned long code = ERR_peek_error();  // the first, nearest the cause
  std::string reason;
  if (code && ERR_SYSTEM_ERROR(code)) {
    // An errno as its reason: OpenSSL has no words of its own for it.
    reason = errno_text(ERR_GET_REASON(code));
  } else {
    const char* text = code ? ERR_reason_error_string(code) : nullptr;
    reason = text ? text : "unknown error";
  }
  ERR_clear_error();
  return reason;
}

// The DER bytes of a certificate or CRL of the store, "" for another object.
std::string der_of(X509_OBJECT* object) {
  unsigned char* der = nullptr;
  int size = -1;
  if (X509* cert = X509_OBJECT_get0_X509(object)) size = i2d_X509(cert, &der);
  else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) size = i2d_X509_CRL(crl, &der);
  std::string bytes = size > 0 ? std::string(reinterpret_cast<const char*>(der), size) : std::string();
  OPENSSL_free(der);
  return bytes;
}

// OpenSSL caches what a certificate's extensions say at its first check,
// on whichever thread that is; done here, before the store is shared, the
// connections verifying at once on the engine's threads only read it. The
// key digests the objects in an order of their own, not of their reading.
Result<Store> ready(Store store) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  std::vector<std::string> ders;
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (X509* cert = X509_OBJECT_get0_X509(object)) X509_check_purpose(cert, -1, 0);
    ders.push_back(der_of(object));
  }
  std::sort(ders.begin(), ders.end());
  std::string all;
  for (const std::string& der : ders) all += fmt::format("{}:{}", der.size(), der);
  auto key = sha256::hex_digest(all);
  if (!key) return fail(std::move(key).error().context("cannot digest the certificates"));
  store.key = std::move(*key);
  return store;
}

// A name a lookup into a CA folder opens: the subject's hash in eight
// lower-case hex digits, a dot and a number.
bool hashed_name(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (char c : name.substr(0, 8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  for (char c : name.substr(9))
    if (c < '0' || c > '9') return false;
  return true;
}

// The PEM blocks of `text`, each from its "-----BEGIN " to the dashes that
// end its "-----END " line.
std::unordered_set<std::string_view> pem_blocks(std::string_view text) {
  std::unordered_set<std::string_view> blocks;
  for (std::size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at)) {
    const std::size_t end = text.find("-----END ", at);
    const std::size_t close = end == std::string_view::npos ? end : text.find("-----", end + 9);
    if (close == std::string_view::npos) break;
    blocks.insert(text.substr(at, close + 5 - at));
    at = close + 5;
  }
  return blocks;
}

// Adds the certificates and CRLs of the PEM `text`, as X509_STORE_load_file
// does those of a file; OpenSSL's reason when it holds none or a torn one.
Status load_pem(X509_STORE* store, std::string_view text) {
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  int added = 0;
  bool stored = infos != nullptr;
  for (int i = 0; stored && i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509) stored = X509_STORE_add_cert(store, info->x509) == 1;
    if (stored && info->crl) stored = X509_STORE_add_crl(store, info->crl) == 1;
    added += info->x509 || info->crl;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (stored && added > 0) return {};
  if (stored) ERR_raise(ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
  return fail(openssl_reason());
}

// The certificates of the folder's hashed names, loaded now. Left to a lookup,
// they would be loaded when a verification first needs them, on an engine
// loop, into the store already shared, and never checked by ready(). A file
// whose blocks are all the bundle's byte for byte, as update-ca-certificates
// writes them, is in the store already: parsing it again would double the
// cost of a read, and stamping it the cost of every use. Each other name is
// stamped into `names` before its file is read.
Status load_folder(X509_STORE* store, const std::string& folder,
                   const std::unordered_set<std::string_view>& in_bundle, std::vector<Stamp::Name>& names) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return {};  // as a lookup finds nothing there
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!hashed_name(entries->path().filename().string())) continue;
    const std::string path = entries->path().string();
    names.push_back(stamp_of_name(path));
    auto text = fs::read_file(path);
    if (!text) {
      const auto* code = text.error().detail<std::error_code>();
      // A link to a file gone, or removed while listed; stamped, so that a
      // file put there counts.
      if (code && *code == std::errc::no_such_file_or_directory) continue;
      // Another cause may pass (no descriptor left): a store without this CA
      // would be kept while the files stay as they are.
      return fail(fmt::format("cannot read the CA file {}: {}", path, text.error().to_string()));
    }
    if (const auto blocks = pem_blocks(*text);
        !blocks.empty() && std::ranges::all_of(blocks, [&](std::string_view b) { return in_bundle.contains(b); })) {
      names.pop_back();
      continue;
    }
    if (auto loaded = load_pem(store, *text); !loaded)
      log::warn(kLogTarget, "a file of the CA folder holds no certificate; left out",
                {{"file", path}, {"error", loaded.error().to_string()}});
  }
  if (error) return fail(fmt::format("cannot read the CA folder {}: {}", folder, error.message()));
  return {};
}

// Stamped as read: the bundle and folder before the parse, each name before
// its file, so that a change made meanwhile shows at the next use.
Result<Store> read(const Sources& sources, Stamp& stamp) {
  stamp = {stamp_of(sources.bundle), stamp_of(sources.folder), {}};
  Store store = adopt(new_store());
  if (!store) return fail("cannot create a certificate store");
  std::string bundle;
  if (sources.bundle) {
    auto text = fs::read_file(*sources.bundle);
    auto loaded = text ? load_pem(store.get(), *text) : Status(fail(text.error()));
    if (!loaded) return fail(fmt::format("cannot read the CA bundle {}: {}", *sources.bundle, loaded.error().to_string()));
    bundle = std::move(*text);
  }
  if (sources.folder) {
    if (auto loaded = load_folder(store.get(), *sources.folder, pem_blocks(bundle), stamp.names); !loaded)
      return fail(std::move(loaded).error());
  }
  ERR_clear_error();
  return ready(std::move(store));
}

}  // namespace

SystemStore::SystemStore(Sources sources, clock::SteadyClock clock)
    : sources_(std::move(sources)), clock_(std::move(clock)) {}

SystemStore& SystemStore::process() {
  // Never destroyed: a client may make a connection past static destruction.
  static SystemStore* store = new SystemStore(curl_defaults());
  return *store;
}

std::shared_ptr<const SystemStore::Read> SystemStore::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

std::optional<Result<Store>> SystemStore::standing(const std::shared_ptr<const Read>& last) const {
  if (!last || !still(sources_, last->stamp)) return std::nullopt;
  if (last->store || clock::read(clock_) - last->at < kRetryAfter) return last->store;
  return std::nullopt;
}

Result<Store> SystemStore::current() {
  if (auto kept = standing(last())) return std::move(*kept);
  // Changed: the store read before may trust a CA since removed, so this use
  // waits for the read under way, or reads.
  std::lock_guard reading(reading_);
  const std::shared_ptr<const Read> before = last();
  if (auto kept = standing(before)) return std::move(*kept);  // read while this use waited

  auto fresh = std::make_shared<Read>();
  fresh->store = read(sources_, fresh->stamp);
  fresh->at = clock::read(clock_);
  reads_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    last_ = fresh;
  }
  const bool failed_before = before && !before->store;
  if (fresh->store) {
    if (failed_before) log::info(kLogTarget, "reading the system's certificates worked again");
    return fresh->store;
  }
  const bool dropped = before && before->store;
  log::warn(kLogTarget,
            dropped ? "reading the system's certificates again failed; the store read before is dropped, as it "
                      "may trust a CA since removed"
                    : "reading the system's certificates failed",
            {{"error", fresh->store.error().to_string()}});
  return fresh->store;
}

Result<Store> store_from_pem(std::string_view pem) {
  Store store = adopt(new_store());
  if (!store) return fail("cannot create a certificate store");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return fail("cannot read the certificates");
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store.get(), cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text reads as an error
  if (added == 0) return fail("no certificate in the PEM text");
  return ready(std::move(store));
}

CURLcode install(CURL*, void* ssl_ctx, void* data) {
  X509_STORE* store = static_cast<const Store*>(data)->get();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace orvane::client::trust
