#include "client/http_setup.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <clocale>
#include <cstring>
#include <mutex>

namespace orvane::client {

namespace {

// The engine's loops run until the process ends, past the return of main,
// and may still be closing a pool's TLS connections then: OpenSSL must not
// free its locks on the way out. Set before main, ahead of any use of
// OpenSSL (a test makes its certificates before its first client), since
// only its first initialisation decides.
[[maybe_unused]] const bool kOpenSslKeptAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

Status init_http() {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] {
    // curl reads a host name in the locale's encoding; every text here is UTF-8.
    if (const char* ctype = std::setlocale(LC_CTYPE, nullptr);
        ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
      std::setlocale(LC_CTYPE, "C.UTF-8");
    global = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  if (global != CURLE_OK) return fail(Error(curl_easy_strerror(global)).context("HTTP client init"));
  return {};
}

}  // namespace orvane::client
