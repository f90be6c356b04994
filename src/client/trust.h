// The certificates a TLS peer is verified against. curl would load its CA
// bundle into every new connection (its own cache is skipped while a CA
// folder is set, and lives in one multi handle only); here the store is
// loaded once per process, renewed after a day, and handed to each
// connection as it is set up.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <memory>
#include <string_view>

#include "base/error.h"

namespace orvane::client::trust {

using Store = std::shared_ptr<X509_STORE>;

// The store of curl's built-in defaults (its CA bundle and CA folder), with
// the flags curl sets on it. Loaded on first use on the calling thread, and
// again on the first use a day after.
Store system_store();

// A store holding only the certificates of `pem`, for tests and benchmarks
// that trust a CA of their own.
Result<Store> store_from_pem(std::string_view pem);

// For CURLOPT_SSL_CTX_FUNCTION with a Store* as its data: the connection
// verifies against that store.
CURLcode install(CURL* easy, void* ssl_ctx, void* store);

}  // namespace orvane::client::trust
