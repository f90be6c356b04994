#include "client/trust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::client::trust {

namespace {

constexpr auto kRenewAfter = std::chrono::hours(24);

Store adopt(X509_STORE* store) { return Store(store, X509_STORE_free); }

// As curl sets up its own store: an intermediate in the store is trusted
// as an anchor, as a certificate of the bundle is.
X509_STORE* new_store() {
  X509_STORE* store = X509_STORE_new();
  if (store) X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

struct Defaults {
  std::optional<std::string> file;
  std::optional<std::string> folder;
};

// The bundle and folder this libcurl was built to use.
Defaults curl_defaults() {
  Defaults d;
  CURL* easy = curl_easy_init();
  if (!easy) return d;
  char* value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value) d.file = value;
  value = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value) d.folder = value;
  curl_easy_cleanup(easy);
  return d;
}

// The bundle is read whole here; the folder is only looked into for an
// issuer the bundle lacks, as OpenSSL does for curl.
Store load_defaults() {
  static const Defaults defaults = curl_defaults();
  Store store = adopt(new_store());
  if (!store) return nullptr;
  const bool loaded = (!defaults.file || X509_STORE_load_file(store.get(), defaults.file->c_str()) == 1) &&
                      (!defaults.folder || X509_STORE_load_path(store.get(), defaults.folder->c_str()) == 1);
  // Left on this thread's queue, a failure would be reported by a later call.
  ERR_clear_error();
  return loaded ? store : nullptr;
}

}  // namespace

Store system_store() {
  static std::mutex mutex;
  static Store current;
  static std::chrono::steady_clock::time_point loaded;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (!current || now - loaded >= kRenewAfter) {
    // A store that fails to load is tried again on the next use, as curl
    // would on the next connection.
    Store fresh = load_defaults();
    if (!fresh) return nullptr;
    current = std::move(fresh);
    loaded = now;
  }
  return current;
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
  return store;
}

CURLcode install(CURL*, void* ssl_ctx, void* data) {
  X509_STORE* store = static_cast<const Store*>(data)->get();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace orvane::client::trust
