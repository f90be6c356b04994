// What the commands share: the active configuration with its client, REST
// failures turned into reportable errors, and the two output forms.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "config_store/config.h"

namespace orvane::table {
class Table;
}

namespace orvane::cli {
struct Context;
}

namespace orvane::commands {

struct Connection {
  config::ActiveConfig active;
  std::reference_wrapper<const client::Client> client;  // the context's
};

// The context's active configuration and its client; their errors unchanged.
Result<Connection> connect(cli::Context& ctx);

// The operation's error as a report, under `phrase`.
template <class T>
Result<T> in_context(api::ApiResult<T> result, std::string_view phrase) {
  if (!result) return std::unexpected(result.error().to_error().context(std::string(phrase)));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Pretty JSON (two-space indentation) and a newline.
void print_json(cli::Context& ctx, const json::Json& value);

// The table, wrapped to the terminal when standard output is one, and a newline.
void print_table(cli::Context& ctx, const table::Table& table);

}  // namespace orvane::commands
