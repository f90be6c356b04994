// The account page and its two forms: /account, /account/password,
// /account/delete.
#pragma once

#include <string_view>

#include "web/db/accounts.h"
#include "web/http/app_state.h"
#include "web/http/message.h"

namespace orvane::web::pages {

// The account page with a notice and an error sentence (empty for none) and
// `status`; the 500 page when counting codes or the connection check fails.
http::Response render_account(const AppState& state, const db::Account& account, std::string_view notice,
                              std::string_view error, unsigned status);

// GET /account, POST /account/password, POST /account/delete.
http::Response account_page(const AppState& state, http::Request& request);
http::Response change_password(const AppState& state, http::Request& request);
http::Response delete_account(const AppState& state, http::Request& request);

}  // namespace orvane::web::pages
