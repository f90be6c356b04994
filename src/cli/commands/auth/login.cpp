/*
 * Checks an API token against a YouTrack instance and saves it with the base URL. The run step
 * cleans and checks the URL, lets prepare_target choose the configuration to update, reads the
 * token, and has verify_token ask the server whose it is. Saving comes last, so a rejected token
 * leaves the stored configuration untouched. Messages use a copy of the URL with its user info
 * redacted, while requests use the real one.
 */
#include "cli/commands/auth/login.h"

#include <fmt/format.h>

#include <ostream>

#include "base/record_codec.h"
#include "base/text.h"
#include "base/url.h"
#include "cli/commands/auth/display_name.h"
#include "cli/commands/dry_run.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "client/base_url.h"
#include "client/client.h"
#include "client/http_status.h"
#include "config_store/instances.h"

namespace orvane::commands::auth {

// A reply without login fails to decode, while one without fullName is accepted.
constexpr auto describe(record::Of<Me>) {
  using namespace record;
  return schema<Me>("Me", field("login", &Me::login, required), field("fullName", &Me::fullName));
}

}  // namespace orvane::commands::auth

ORVANE_RECORD_INPUT(orvane::commands::auth::Me);

namespace orvane::commands::auth {

// Trims white space first and then drops every trailing slash, so " host// " becomes "host".
// verify_token appends "/api/..." directly, and a slash left here would be doubled.
std::string normalize_base_url(std::string_view base_url) {
  std::string_view url = text::trim(base_url);
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

Result<Me> verify_token(std::string_view base_url, std::string_view token) {
  const std::string url = fmt::format("{}/api/users/me?fields=login,fullName", base_url);
  const std::string shown_url = url::redact_userinfo(url);
  const std::string shown_base = url::redact_userinfo(base_url);
  // A client of its own: one attempt and no time limit.
  ORVANE_TRY_ASSIGN(client::Client client,
                    client::Client::create(base_url, token, client::ClientOptions{std::chrono::milliseconds(0)}));
  auto body = client.get_once(url, "application/json");
  if (!body) {
    const client::ClientError& e = body.error();
    if (const auto* status = e.as_status()) {
      const std::string shown = client::status_text(status->status);
      // Only these two statuses are reported as a rejected token. Any other HTTP error status goes
      // to the message below with the response body, which helps when the URL leads to something
      // other than YouTrack.
      if (status->status == 401 || status->status == 403)
        return fail(fmt::format("token rejected by {} (HTTP {}); not saved", shown_base, shown));
      return fail(fmt::format("unexpected response from {} (HTTP {}): {}", shown_base, shown, status->body));
    }
    // Reached when the request failed without an HTTP status. The underlying cause is preferred
    // over the general message when there is one.
    return fail(Error(e.cause().value_or(e.message())).context(fmt::format("GET {}", shown_url)));
  }
  auto me = record::decode<Me>(*body);
  if (!me) return fail(std::move(me).error().context(fmt::format("parse {} response", shown_url)));
  return std::move(*me);
}

// Picks where the credentials go and loads what is already there, so that run replaces only the
// URL and token. An explicit config path bypasses the instance store and never touches the default
// pointer. Otherwise the name comes from --instance or, failing that, from the base URL.
Result<LoginTarget> prepare_target(const cli::Context& ctx, std::string_view base_url) {
  if (ctx.config_path) {
    ORVANE_TRY_ASSIGN(config::Config config, config::Config::load_or_default(*ctx.config_path));
    return LoginTarget{std::move(config), config::ConfigSource::File{*ctx.config_path}, *ctx.config_path, std::nullopt};
  }
  ORVANE_TRY_ASSIGN(instances::Instances store, instances::Instances::on_disk(ctx.store_environment()));
  // An instance name of nothing but white space counts as not given, and the name is then derived
  // from the URL.
  std::string name = ctx.instance ? std::string(text::trim(*ctx.instance)) : std::string();
  if (name.empty()) {
    auto derived = instances::derive_instance_from_url(base_url);
    if (!derived)
      return fail(std::move(derived).error().context(
          "could not derive instance name from --base-url; pass --instance <name> explicitly"));
    name = std::move(*derived);
  }
  // Applies to typed and derived names alike, and must come before the name is made into a path.
  ORVANE_TRY(instances::check_name_is_path_safe(name));
  std::filesystem::path path = store.instance_path(name);
  ORVANE_TRY_ASSIGN(config::Config config, config::Config::load_or_default(path));
  ORVANE_TRY_ASSIGN(std::optional<std::string> current_default, store.read_default_pointer());
  std::optional<instances::Instances> becomes_default_in;
  // The store is moved into the result only when no default exists yet, which makes the first
  // saved instance the default. Its last use here has to come before this move.
  if (!current_default) becomes_default_in = std::move(store);
  return LoginTarget{std::move(config), config::ConfigSource::Instance{std::move(name)}, std::move(path),
                     std::move(becomes_default_in)};
}

namespace login {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Log in to a YouTrack instance and persist the credentials")
      .arg(grammar::Arg("base_url")
               .long_name("base-url")
               .value_name("BASE_URL")
               .required()
               .help("Base URL of the YouTrack instance (e.g. https://example.youtrack.cloud)")
               .into(&cli::AuthLoginArgs::base_url));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  const std::string base_url = normalize_base_url(args.base_url);
  const std::string shown_base = url::redact_userinfo(base_url);
  // Judged before the token is asked for, as the instance name is.
  ORVANE_TRY(client::check_base_url(base_url));
  ORVANE_TRY_ASSIGN(LoginTarget target, prepare_target(ctx, base_url));
  auto entered = cli::read_secret_line(ctx, "API token: ");
  if (!entered) return fail(std::move(entered).error().context("read token from stdin"));
  // Trimming removes stray white space around a pasted token, and a line of only white space is
  // then caught as empty.
  Secret token(std::string(text::trim(entered->expose())));
  if (token.empty()) return fail("token is empty");
  // The token travels in a header, built as a C string.
  if (token.expose().find('\0') != std::string_view::npos) return fail("token holds a NUL character");

  ORVANE_TRY_ASSIGN(Me me, verify_token(base_url, token.expose()));
  target.config.url = base_url;
  target.config.token = std::move(token);
  // Presumed set wherever becomes_default_in is set, since prepare_target fills that field only
  // together with an Instance source. The uses below rely on this pairing.
  const config::ConfigSource::Instance* instance = target.source.instance();
  if (ctx.dry_run()) {
    // A dry run still verifies the token with the server and checks that the configuration could
    // be saved, so those failures show up here too.
    ORVANE_TRY(target.config.check_savable());
    ctx.out << "Authenticated as " << display_name(me.login, me.fullName) << " on " << shown_base << '\n';
    if (!ctx.quiet()) {
      ctx.out << "DRY-RUN: would save credentials to " << dry_run::config_target(target.source, target.path) << '\n';
      if (target.becomes_default_in)
        ctx.out << fmt::format("DRY-RUN: would set default instance to '{}' (write {})\n", instance->name,
                               target.becomes_default_in->default_pointer_path().string());
    }
    return {};
  }
  ORVANE_TRY(target.config.save(target.path));
  // The default pointer is written after the save, so a failed save cannot leave it naming an
  // instance whose credentials were not stored.
  if (target.becomes_default_in) ORVANE_TRY(target.becomes_default_in->write_default_pointer(instance->name));

  ctx.out << "Authenticated as " << display_name(me.login, me.fullName) << " on " << shown_base << '\n';
  ctx.out << "Saved credentials to " << target.source.label() << '\n';
  if (target.becomes_default_in) ctx.out << "Set default instance to '" << instance->name << "'\n";
  return {};
}

}  // namespace login

}  // namespace orvane::commands::auth
