/*
 * Creates clients from a configuration and keeps them for reuse. ClientSlot::get looks for an
 * entry with the same url and token and builds one on a miss; copies of a slot point to the same
 * list and mutex.
 */
#include "cli/command_client.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/secret.h"
#include "client/client.h"
#include "config_store/config.h"

namespace orvane::cli {

Result<client::Client> client_from_config(const config::Config& config) { return client_from_config(config, {}); }

Result<client::Client> client_from_config(const config::Config& config, const client::ClientOptions& options) {
  if (config.url.empty() || config.token.empty())
    return fail("url and token must be set; run 'orvane auth login --base-url <url>'");
  return with_context(client::Client::create(config.url, config.token.expose(), options), "the `url` setting is refused");
}

struct ClientSlot::Shared {
  struct Built {
    std::string url;
    Secret token;
    // Held by pointer so that references already handed out stay valid when the vector grows.
    std::shared_ptr<const client::Client> client;
  };
  std::mutex mutex;
  std::vector<Built> built;
};

ClientSlot::ClientSlot() : shared_(std::make_shared<Shared>()) {}

Result<std::reference_wrapper<const client::Client>> ClientSlot::get(const config::Config& config,
                                                                       const ClientFactory& make) {
  // Held while the client is made too, so two threads asking for the same configuration do not
  // both build it.
  std::lock_guard lock(shared_->mutex);
  for (const auto& b : shared_->built)
    if (b.url == config.url && b.token.expose() == config.token.expose()) return std::cref(*b.client);
  Result<client::Client> made = make ? make(config) : client_from_config(config);
  // A failure is not stored, so the next call tries again.
  if (!made) return std::unexpected(std::move(made).error());
  shared_->built.push_back(
      Shared::Built{config.url, config.token.clone(), std::make_shared<const client::Client>(std::move(*made))});
  return std::cref(*shared_->built.back().client);
}

}  // namespace orvane::cli
