/*
 * Checks how start-up settings and keys are resolved from flags and from an environment that each
 * test supplies as a fixed map, so the process's own variables play no part. Flags and an
 * Environment go into load_http_config, which gives either an HttpConfig or an error with a
 * message an operator can act on. The upstream test passes its configs on to
 * upstream_client_options to see what the setting leads to. The key test depends on the order of
 * its calls, because loading a key takes it out of the environment.
 */
#include "web/http/app_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orvane::web {
namespace {

TEST(HttpSettings, FlagsThenEnvironmentThenDefaults) {
  auto missing = load_http_config({}, Environment::fixed({}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "public base URL is required (pass --public-base-url or set ORVANE_MCP_PUBLIC_BASE_URL)");

  // A host without a scheme gets past the check for a missing value and fails as a URL. The
  // message repeats the input, and the reason is kept as a cause.
  auto bare = load_http_config({.public_base_url = "mcp.example.com"}, Environment::fixed({}));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "public base URL is not a valid URL: mcp.example.com");
  EXPECT_FALSE(bare.error().causes().empty());

  std::map<std::string, std::string> vars{{"ORVANE_MCP_PUBLIC_BASE_URL", "https://env.example"},
                                          {"ORVANE_MCP_BIND_ADDR", "127.0.0.1:9000"},
                                          {"ORVANE_MCP_ADMIN_EMAIL", "  Admin@Example.COM \t"}};
  auto from_env = load_http_config({}, Environment::fixed(vars)).value();
  EXPECT_EQ(from_env.public_base_url(), "https://env.example");
  EXPECT_EQ(from_env.bind_addr(), "127.0.0.1:9000");
  EXPECT_EQ(from_env.database_url(), "sqlite://orvane-mcp.db");
  EXPECT_EQ(from_env.admin_email(), "admin@example.com");

  // Blanks alone trim to nothing, so the address counts as not given. The bind address and base
  // URL are still set in the map, so those two flags have to win over a value.
  vars["ORVANE_MCP_ADMIN_EMAIL"] = "   ";
  auto flags = load_http_config({.bind_addr = "[::1]:1", .public_base_url = "https://flag.example///",
                                 .database_url = ""},
                                Environment::fixed(vars))
                   .value();
  EXPECT_EQ(flags.bind_addr(), "[::1]:1");
  EXPECT_EQ(flags.public_base_url(), "https://flag.example");
  EXPECT_EQ(flags.database_url(), "");  // an empty flag counts as given
  EXPECT_FALSE(flags.admin_email());

  // A variable that is not valid UTF-8 counts as unset.
  auto garbled = load_http_config({}, Environment::fixed({{"ORVANE_MCP_PUBLIC_BASE_URL", "https://env.example"},
                                                          {"ORVANE_MCP_BIND_ADDR", "\xff:1"},
                                                          {"ORVANE_MCP_ADMIN_EMAIL", "a\xff@example.com"}}))
                     .value();
  EXPECT_EQ(garbled.bind_addr(), "0.0.0.0:8080");
  EXPECT_FALSE(garbled.admin_email());

  auto defaults = load_http_config({.public_base_url = "http://x"}, Environment::fixed({})).value();
  EXPECT_EQ(defaults.bind_addr(), "0.0.0.0:8080");
  EXPECT_FALSE(defaults.admin_email());
  EXPECT_TRUE(defaults.upstream_allow().empty());
}

// The refresh-token grace: the flag, else the variable, else 30 s; whole
// seconds up to a minute, anything else stops the start-up.
TEST(HttpSettings, RefreshGrace) {
  const auto none = Environment::fixed({});
  const auto env = Environment::fixed({{"ORVANE_MCP_REFRESH_GRACE", "45"}});
  EXPECT_EQ(load_http_config({.public_base_url = "http://x"}, none).value().refresh_grace(), std::chrono::seconds(30));
  EXPECT_EQ(load_http_config({.public_base_url = "http://x"}, env).value().refresh_grace(), std::chrono::seconds(45));
  // The variable holds 45 here, so a result of 0 shows that the flag wins and that zero is a real
  // setting, not a missing one.
  EXPECT_EQ(load_http_config({.public_base_url = "http://x", .refresh_grace = "0"}, env).value().refresh_grace(),
            std::chrono::seconds(0));
  EXPECT_EQ(load_http_config({.public_base_url = "http://x", .refresh_grace = "60"}, none).value().refresh_grace(),
            std::chrono::seconds(60));
  // 61 is one past the bound, "+5" and "030" are numbers in a spelling that is not accepted, and
  // the last is too large for 64 bits, so it must fail and not wrap. An empty flag is an error too
  // and does not fall back to 30.
  for (const char* bad : {"61", "", "-1", "+5", "5s", "030", " 5", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto failed = load_http_config({.public_base_url = "http://x", .refresh_grace = bad}, none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              fmt::format("the refresh-token grace (--refresh-grace or ORVANE_MCP_REFRESH_GRACE) must be a whole "
                          "number of seconds from 0 to 60, not \"{}\"",
                          bad));
  }
}

// Upstream addresses: public ones by default; the flag, else the variable,
// lists more networks; a list that does not read stops the start-up.
TEST(HttpSettings, UpstreamAllowList) {
  const auto loopback = client::IpAddress::parse("127.0.0.1").value();
  const auto refused = [&](const HttpConfig& config) {
    const auto options = upstream_client_options(config);
    EXPECT_EQ(options.max_error_body_text, 4096u);
    return client::address_refusal(loopback, options.address_policy.value().allowed).has_value();
  };
  const auto none = Environment::fixed({});
  EXPECT_TRUE(refused(load_http_config({.public_base_url = "http://x"}, none).value()));
  const auto env = Environment::fixed({{"ORVANE_MCP_UPSTREAM_ALLOW", "127.0.0.0/8,fd00::/8"}});
  EXPECT_FALSE(refused(load_http_config({.public_base_url = "http://x"}, env).value()));
  EXPECT_TRUE(refused(load_http_config({.public_base_url = "http://x", .upstream_allow = "10.0.0.0/8"}, env).value()));

  for (const char* bad : {"127.0.0.0/33", "127.0.0.1/8", "localhost"}) {
    SCOPED_TRACE(bad);
    auto failed = load_http_config({.public_base_url = "http://x", .upstream_allow = bad}, none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "the upstream allow-list (--upstream-allow or ORVANE_MCP_UPSTREAM_ALLOW) is not valid");
    ASSERT_FALSE(failed.error().causes().empty());
  }
  EXPECT_FALSE(load_http_config({.public_base_url = "http://x"},
                                Environment::fixed({{"ORVANE_MCP_UPSTREAM_ALLOW", "10.0.0.0/8;"}})));
}

TEST(HttpSettings, PublicUrlAndAuthority) {
  // Built without load_http_config, so the single slash in the joined URLs is the work of
  // HttpConfig itself, however many end the base or start the path.
  HttpConfig config("b", "d", "https://mcp.example.com//", std::nullopt);
  EXPECT_EQ(config.public_url(".well-known/oauth-protected-resource"),
            "https://mcp.example.com/.well-known/oauth-protected-resource");
  EXPECT_EQ(config.public_url("//instance"), "https://mcp.example.com/instance");

  // The host is lowercased and the port kept only where it differs from the scheme's default: 443
  // for https and 80 for http drop out, 8443 and 3000 stay. A mailto URL has no host, so it gives
  // nullopt just as unreadable text does.
  struct Case {
    std::string base;
    std::optional<std::string> authority;
  } cases[] = {
      {"https://mcp.example.com:8443/x", "mcp.example.com:8443"},
      {"https://mcp.example.com:443", "mcp.example.com"},
      {"http://MCP.example.com:80", "mcp.example.com"},
      {"http://[::1]:3000", "[::1]:3000"},
      {"mailto:someone@example.com", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(public_authority(c.base), c.authority) << c.base;
}

TEST(HttpSettings, KeysAreRequiredAndNeverGenerated) {
  auto none = Environment::fixed({});
  auto master = load_crypto(none);
  ASSERT_FALSE(master);
  EXPECT_EQ(master.error().message(),
            "ORVANE_MCP_MASTER_KEY is required and is not generated; mint one with `openssl rand -base64 32` and set "
            "it in the environment");
  EXPECT_EQ(master.error().causes().size(), 1u);
  EXPECT_NE(load_signer(none).error().message().find("ORVANE_MCP_SESSION_KEY is required"), std::string::npos);

  auto bad = Environment::fixed({{"ORVANE_MCP_MASTER_KEY", "not base64!"}});
  EXPECT_NE(load_crypto(bad).error().to_string().find("ORVANE_MCP_MASTER_KEY"), std::string::npos);
  auto env = Environment::fixed({{"ORVANE_MCP_MASTER_KEY", " AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA= \n"},
                                 {"ORVANE_MCP_SESSION_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}});
  // This copy has to be made before the loads: one made afterwards would lack the keys anyway and
  // prove nothing.
  const auto copy = env;
  EXPECT_TRUE(load_crypto(env).has_value());
  EXPECT_TRUE(load_signer(env).has_value());
  // Read once: the keys are gone from the environment, for its copies too.
  EXPECT_FALSE(copy.get("ORVANE_MCP_MASTER_KEY"));
  EXPECT_FALSE(copy.get("ORVANE_MCP_SESSION_KEY"));
  // A second load from the same environment fails, so a caller must hold on to the first result.
  EXPECT_FALSE(load_crypto(env).has_value());
}

}  // namespace
}  // namespace orvane::web
