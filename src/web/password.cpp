/*
 * Makes Argon2id hashes as PHC strings and checks passwords against stored ones. hash_password
 * draws a new salt and lets libargon2 encode parameters, salt and output into one string.
 * verify_password first checks the syntax of the stored string, so that a damaged record is logged
 * and not just taken for a wrong password, then picks the Argon2 variant from its id and leaves
 * the comparison to the library. verify_without_account runs that same check against a string kept
 * for the life of the process.
 */
#include "web/password.h"

#include <argon2.h>

#include <fmt/format.h>
#include <optional>
#include <vector>

#include "base/log.h"
#include "web/crypto.h"

namespace orvane::web::password {
namespace {

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool is_b64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
// '=' is not among these, so a valid salt can never be taken for a parameter list, which is
// recognised by its '='.
bool is_value_char(char c) { return is_b64_char(c) || c == '.' || c == '-'; }

// Keeps empty parts and returns at least one, which callers rely on for fields[0] and front():
// "a$$b" gives "a", "" and "b". The parts are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// The syntax of a PHC string ($id[$v=n][$param=value,...][$salt[$hash]]),
// without judging the algorithm; the reason when it is not one.
std::optional<std::string> phc_syntax_error(std::string_view text) {
  if (text.empty()) return "empty string";
  if (text.front() != '$') return "does not begin with '$'";
  // The leading '$' is cut off because it would give an empty first field.
  // "$argon2id$v=19$m=19456,t=2,p=1$salt$hash" gives five fields, and `i` moves past each one
  // recognised, in this fixed order. A trailing '$' counts as an empty field, so "$argon2id$"
  // fails with "empty salt".
  auto fields = split(text.substr(1), '$');
  std::size_t i = 0;
  std::string_view id = fields[i++];
  if (id.empty() || id.size() > 32) return "algorithm identifier must be 1 to 32 characters";
  for (char c : id)
    if (!is_id_char(c)) return "invalid character in algorithm identifier";
  auto param_list = [](std::string_view field) -> std::optional<std::string> {
    for (auto pair : split(field, ',')) {
      auto eq = pair.find('=');
      if (eq == std::string_view::npos) return "parameter without '='";
      auto name = pair.substr(0, eq), value = pair.substr(eq + 1);
      if (name.empty() || name.size() > 32) return "parameter name must be 1 to 32 characters";
      for (char c : name)
        if (!is_id_char(c)) return "invalid character in parameter name";
      if (value.empty()) return "empty parameter value";
      for (char c : value)
        if (!is_value_char(c)) return "invalid character in parameter value";
    }
    return std::nullopt;
  };
  if (i < fields.size() && fields[i].starts_with("v=")) {
    auto digits = fields[i++].substr(2);
    if (digits.empty()) return "empty version";
    for (char c : digits)
      if (c < '0' || c > '9') return "version is not a decimal number";
  }
  if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
    if (auto error = param_list(fields[i++])) return error;
  }
  if (i < fields.size()) {
    std::string_view salt = fields[i++];
    if (salt.empty()) return "empty salt";
    for (char c : salt)
      if (!is_value_char(c)) return "invalid character in salt";
  }
  if (i < fields.size()) {
    std::string_view hash = fields[i++];
    if (hash.empty()) return "empty hash";
    for (char c : hash)
      if (!is_b64_char(c)) return "invalid character in hash";
    // A single character left over after the groups of four holds 6 bits, less than a byte. The
    // 32-byte output made here takes 43 characters, remainder 3.
    if (hash.size() % 4 == 1) return "hash is not valid Base64";
  }
  if (i < fields.size()) return "too many fields";
  return std::nullopt;
}

// `stored` has passed the syntax check, so it begins with "$" and its id.
std::optional<argon2_type> argon2_variant(std::string_view stored) {
  std::string_view id = split(stored.substr(1), '$').front();
  if (id == "argon2id") return Argon2_id;
  if (id == "argon2i") return Argon2_i;
  if (id == "argon2d") return Argon2_d;
  return std::nullopt;
}

}  // namespace

Result<std::string> hash_password(const Secret& password) {
  std::string salt = crypto::random_bytes(kSaltBytes);
  std::string encoded(argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kOutputBytes, Argon2_id), '\0');
  // Passes come before memory in this call. Both are 32-bit integers, so the compiler would not
  // notice a swap.
  int rc = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, password.expose().data(), password.size(), salt.data(),
                                 salt.size(), kOutputBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(fmt::format("hashing password failed: {}", argon2_error_message(rc)));
  // The buffer was sized with room for the terminating NUL; cutting there keeps it out of the
  // stored string.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(const Secret& password, std::string_view stored) {
  if (auto error = phc_syntax_error(stored)) {
    log::error(kLogTarget, "stored password hash is not a valid PHC string", {{"error", *error}});
    return false;
  }
  auto variant = argon2_variant(stored);
  // A well-formed string of another algorithm gives false without a log entry.
  if (!variant) return false;
  // argon2_verify recomputes with the string's own parameters and compares in
  // constant time; it needs a NUL-terminated copy.
  std::string encoded(stored);
  return argon2_verify(encoded.c_str(), password.expose().data(), password.size(), *variant) == ARGON2_OK;
}

bool verify_without_account(const Secret& password) {
  // Made on first use with the current parameters, of a random password that
  // no one can know, so no sign-in can match it.
  static const std::string stand_in = [] {
    auto hash = hash_password(Secret(crypto::random_bytes(32)));
    if (!hash) log::error(kLogTarget, "making the stand-in password hash", {{"error", hash.error().to_string()}});
    return hash.value_or("");
  }();
  if (!stand_in.empty()) verify_password(password, stand_in);
  return false;
}

}  // namespace orvane::web::password
