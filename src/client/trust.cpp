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

#include <cerrno>

#include "base/log.h"

namespace orvane::client::trust {

namespace {

constexpr std::string_view kLogTarget = "orvane_client::trust";

Store adopt(X509_STORE* store) { return Store(store, X509_STORE_free); }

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

Stamp::File stamp_of(const std::optional<std::string>& path) {
  Stamp::File f;
  if (!path) return f;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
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

Stamp stamp_of(const Sources& sources) { return {stamp_of(sources.bundle), stamp_of(sources.folder)}; }

// OpenSSL's reason for the failure just met, its queue emptied: left there,
// it would be reported by a later call on this thread.
std::string openssl_reason() {
  const unsigned long code = ERR_peek_error();  // the first, nearest the cause
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  std::string text = reason ? reason : "unknown error";
  ERR_clear_error();
  return text;
}

// OpenSSL caches what a certificate's extensions say at its first check,
// on whichever thread that is; done here, before the store is shared, the
// connections verifying at once on the engine's threads only read it.
Store ready(Store store) {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_check_purpose(cert, -1, 0);
  return store;
}

Result<Store> read(const Sources& sources) {
  Store store = adopt(new_store());
  if (!store) return fail("cannot create a certificate store");
  if (sources.bundle && X509_STORE_load_file(store.get(), sources.bundle->c_str()) != 1)
    return fail(fmt::format("cannot read the CA bundle {}: {}", *sources.bundle, openssl_reason()));
  if (sources.folder && X509_STORE_load_path(store.get(), sources.folder->c_str()) != 1)
    return fail(fmt::format("cannot use the CA folder {}: {}", *sources.folder, openssl_reason()));
  ERR_clear_error();
  return ready(std::move(store));
}

}  // namespace

SystemStore::SystemStore(Sources sources) : sources_(std::move(sources)) {}

SystemStore& SystemStore::process() {
  // Never destroyed: a client may make a connection past static destruction.
  static SystemStore* store = new SystemStore(curl_defaults());
  return *store;
}

Result<Store> SystemStore::current() {
  const Stamp seen = stamp_of(sources_);
  auto as_read = [&]() -> std::optional<Result<Store>> {
    std::lock_guard lock(mutex_);
    if (read_at_ != seen) return std::nullopt;
    // A failed read of these files is not tried again until they change.
    if (store_) return store_;
    return fail(failure_);
  };
  if (auto kept = as_read()) return std::move(*kept);

  std::unique_lock reading(reading_, std::try_to_lock);
  if (!reading) {
    {
      std::lock_guard lock(mutex_);
      if (store_) return store_;
    }
    reading.lock();  // none to use yet: wait for the read under way
  }
  if (auto kept = as_read()) return std::move(*kept);

  // Stamped before the parse: a change made while it runs shows at the next use.
  auto fresh = read(sources_);
  reads_.fetch_add(1);
  std::lock_guard lock(mutex_);
  read_at_ = seen;
  if (fresh) {
    store_ = std::move(*fresh);
    failure_.clear();
    return store_;
  }
  failure_ = fresh.error().to_string();
  log::warn(kLogTarget, store_ ? "reading the system's certificates again failed; the store read before stays"
                               : "reading the system's certificates failed",
            {{"error", failure_}});
  if (store_) return store_;
  return fail(failure_);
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
