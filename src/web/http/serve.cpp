#include "web/http/serve.h"

#include "base/log.h"
#include "web/http/sweep.h"

namespace orvane::web::http {

Status serve(const SharedState& state, Service service, const ShutdownSignal& shutdown, ServeOptions options) {
  const std::string bind_addr = state->config.bind_addr();
  const std::string public_url = state->config.public_base_url();
  db::Pool sweep_pool = state->pool;
  ORVANE_TRY_ASSIGN(auto server, HttpServer::bind(bind_addr, std::move(service), options.server));
  auto sweep = sweep::spawn_sweep_task(std::move(sweep_pool), options.sweep_period);
  // The address bound, so that port 0 shows the port the system chose.
  log::info("orvane_web::web", "serving MCP web service over HTTP",
            {{"bind_addr", server->local_address()}, {"public", public_url}});
  server->start();
  if (options.on_bound) options.on_bound(server->port());
  shutdown();
  server->shutdown();
  sweep.cancel();
  return {};
}

}  // namespace orvane::web::http
