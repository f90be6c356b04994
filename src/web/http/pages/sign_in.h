// Creating accounts and signing browsers in and out: /signup, /login, /logout.
#pragma once

#include <string_view>

#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/http/pages/credentials.h"

namespace orvane::web::pages {

// True when `text` has one "@" between a non-empty local part and a domain
// holding a "." (not first), the text does not end in "." and holds no
// Unicode white space.
bool is_plausible_email(std::string_view text);

// The form with `error` above it and `email` (as it was typed) filled in.
http::Response signup_page(unsigned status, std::string_view error, std::string_view email = {});
http::Response login_page(unsigned status, std::string_view error, std::string_view email = {});

// GET /signup, POST /signup, GET /login, POST /login, POST /logout.
http::Response signup_form(const AppState& state, http::Request& request);
http::Response signup(const AppState& state, http::Request& request);
// The hash step of POST /signup (http::HashStep): the password of a form
// signup would take, hashed on the hashing pool, so that the account's write,
// which may wait its turn, holds no hashing thread.
void hash_signup_password(const AppState& state, http::Request& request);
http::Response login_form(const AppState& state, http::Request& request);
http::Response login(const AppState& state, http::Request& request);
http::Response logout(const AppState& state, http::Request& request);

}  // namespace orvane::web::pages
