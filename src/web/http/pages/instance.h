// The page where a signed-in account binds its YouTrack instance (base URL
// and permanent token), tests the stored binding and removes it: /instance,
// /instance/test, /instance/remove. The token is stored only sealed and is
// never shown again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "client/client.h"
#include "client/models/user.h"
#include "web/db/accounts.h"
#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/http/router.h"

// Its own namespace: its log target and error page are not the account pages'.
namespace orvane::web::pages::instance {

inline constexpr std::string_view kLogTarget = "orvane_mcp::web::instance";
inline constexpr std::string_view kExampleBaseUrl = "https://youtrack.example.com";

// The outcome of checking a base URL and token against YouTrack.
struct InstanceProbe {
  enum class Kind { Connected, TokenRejected, Unreachable, AddressRefused, NotYouTrack };
  Kind kind = Kind::NotYouTrack;
  std::string login_label{};  // Connected only: resolved_login of the user
  std::string refusal{};      // AddressRefused only: why, and how to allow it

  // The sentence of a failed outcome for `base_url`.
  std::string message(std::string_view base_url) const;
};

// The login alone, or "login (Full Name)".
std::string resolved_login(const models::User& user);

// Asks GET /api/users/me with the token through a client with `options`;
// never fails.
InstanceProbe probe_instance(std::string_view base_url, std::string_view token, const client::ClientOptions& options);

// The fields of a refused form as they were typed; the token is never kept.
struct TypedFields {
  std::string base_url{};
  std::string label{};
};

struct InstanceTemplate {
  std::string base_url{};
  std::string label{};
  std::optional<TypedFields> typed{};  // shown in the form in place of the stored binding
  std::string form_action = "/instance";
  std::string error{};
  std::string notice{};
  bool has_instance = false;
  bool verified = false;
  bool token_unreadable = false;  // the stored token no longer opens under the master key
};

// The page, marked not to be stored (http::forbid_storing).
http::Response render(unsigned status, const InstanceTemplate& page);

// The page for the account's stored binding with `status` and the sentences,
// its form filled with `typed` when given.
http::Response instance_page(const AppState& state, const db::Account& account, unsigned status,
                             std::string_view error, std::string_view notice,
                             std::optional<TypedFields> typed = std::nullopt);

http::Response internal_error(std::string_view step, const Error& error);

// GET /instance, POST /instance, POST /instance/test, POST /instance/remove.
http::Response instance_form(const AppState& state, http::Request& request);
http::Response instance_set(const AppState& state, http::Request& request);
http::Response instance_test(const AppState& state, http::Request& request);
http::Response instance_remove(const AppState& state, http::Request& request);

// The four routes over the shared state, to be merged into the service.
http::Router routes(SharedState state);

}  // namespace orvane::web::pages::instance
