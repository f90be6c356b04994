// The client a command talks to YouTrack through: built from the loaded
// configuration, once, and shared by the copies of the command's Context.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace orvane::client {
class Client;
struct ClientOptions;
}
namespace orvane::config {
struct Config;
}

namespace orvane::cli {

// Fails with "url and token must be set; run 'orvane auth login --base-url <url>'"
// unless both are non-empty, and names the `url` setting when the client
// refuses it.
Result<client::Client> client_from_config(const config::Config& config);
Result<client::Client> client_from_config(const config::Config& config, const client::ClientOptions& options);

using ClientFactory = std::function<Result<client::Client>(const config::Config&)>;

// The clients built for one command, one per configuration (its url and
// token), each on first use. Copies share them.
class ClientSlot {
 public:
  ClientSlot();

  // The client of `config`, made by `make` (or client_from_config when it is
  // empty) the first time this configuration asks; its error unchanged.
  Result<std::reference_wrapper<const client::Client>> get(const config::Config& config, const ClientFactory& make);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvane::cli
