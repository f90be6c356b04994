// The certificates a TLS peer is verified against. curl would load its CA
// bundle into every new connection (its own cache is skipped while a CA
// folder is set, and lives in one multi handle only); here the store is read
// once, kept while its files stay as they were, and handed to each
// connection as it is set up.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace orvane::client::trust {

// A store as read, and a key of what it trusts: the digest of its
// certificates. A connection verified under one key is taken again only by a
// transfer under the same key, so a change of the store ends the trust of
// everything verified before it.
struct Store {
  std::shared_ptr<X509_STORE> certificates;
  std::string key;
  X509_STORE* get() const { return certificates.get(); }
  explicit operator bool() const { return certificates != nullptr; }
};

// Where a system store is read from: a CA bundle and a CA folder, whose
// hashed names ("5ed36f99.0") hold the certificates; both read whole.
struct Sources {
  std::optional<std::string> bundle;
  std::optional<std::string> folder;
};

// What stat says of the sources: their device, inode, size, change and
// modification times, or the error of each. Equal stamps, unchanged files.
struct Stamp {
  struct File {
    int error = 0;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const File&) const = default;
  };
  // A hashed name of the folder read for certificates the bundle does not
  // hold: the name itself (a link unfollowed) and the file it leads to,
  // which can be removed or overwritten with the folder left as it was.
  struct Name {
    std::string path;
    File link, target;
  };
  File bundle, folder;
  std::vector<Name> names;
};

// A store of the sources with the flags curl sets on its own, read again on
// the first use after one of them changed (update-ca-certificates replaces
// the bundle and the folder's links; a file a hashed name leads to may be
// removed or overwritten alone), so that a CA added or removed counts for the
// next connection. A use checks the stamp only (stat calls). The parse runs
// on one thread at a time; a use that finds the files changed waits for it,
// as the store read before may trust a CA the change removed. A read that
// fails leaves no store, for the same reason. Its reason answers each use
// until the files change or kRetryAfter has passed, when they are read
// again, as the cause may have passed (no file descriptor left).
class SystemStore {
 public:
  static constexpr std::chrono::seconds kRetryAfter{2};

  // `clock`, for tests: when a failed read may be tried again.
  explicit SystemStore(Sources sources, clock::SteadyClock clock = {});

  // The process's own, over the bundle and folder this libcurl was built to use.
  static SystemStore& process();

  // The store for a new connection; the reason when none could be read yet.
  Result<Store> current();

  // How many times the sources were parsed.
  std::size_t reads() const { return reads_.load(); }

 private:
  // A read as it ended, never changed once made.
  struct Read {
    Stamp stamp;  // taken as the files were read
    Result<Store> store;
    std::chrono::steady_clock::time_point at;  // when it ended: a failure's pause runs from then
  };
  // What the read `last` gave while it stands: the files as it stamped them
  // and, for a failure, the pause before it is tried again not over yet.
  std::optional<Result<Store>> standing(const std::shared_ptr<const Read>& last) const;
  std::shared_ptr<const Read> last() const;

  const Sources sources_;
  const clock::SteadyClock clock_;
  std::mutex reading_;                // held by the one thread parsing
  mutable std::mutex mutex_;          // guards last_ alone, never held while parsing or stat-ing
  std::shared_ptr<const Read> last_;  // none before the first read
  std::atomic<std::size_t> reads_{0};
};

// A store holding only the certificates of `pem`, for tests and benchmarks
// that trust a CA of their own.
Result<Store> store_from_pem(std::string_view pem);

// For CURLOPT_SSL_CTX_FUNCTION with a Store* as its data: the connection
// verifies against that store.
CURLcode install(CURL* easy, void* ssl_ctx, void* store);

}  // namespace orvane::client::trust
