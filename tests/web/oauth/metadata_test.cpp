/*
 * Checks the two discovery documents byte for byte against the public base URL in the
 * configuration, then checks that the full service exposes the authorization endpoints. The first
 * two tests call the fixture's router directly, while the last builds the whole service router
 * over the same state. Because bodies are compared as text, member order and spacing count as well
 * as values.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "oauth_fixture.h"
#include "web/http/service.h"

namespace orvane::testing {
namespace {

using nlohmann::ordered_json;

class Metadata : public OAuthTest {};

TEST_F(Metadata, DocumentsNameTheConfiguredBaseInOrder) {
  struct Case {
    std::string configured;
    std::string base;
  };
  const Case cases[] = {
      {"https://mcp.example.com", "https://mcp.example.com"},
      {"https://mcp.example.com///", "https://mcp.example.com"},
      {"https://example.com/orvane/", "https://example.com/orvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    // Replaces both state and router, so each round reads documents built from its own base URL.
    configure(c.configured);
    auto resource = get("/.well-known/oauth-protected-resource?x=1");
    EXPECT_EQ(resource.status, 200u);
    EXPECT_EQ(resource.headers.get("content-type"), "application/json");
    // In a fmt pattern a doubled brace prints one brace, and {0} can be used repeatedly for the
    // same argument.
    EXPECT_EQ(resource.body, fmt::format(R"({{"resource":"{0}","authorization_servers":["{0}"],)"
                                         R"("bearer_methods_supported":["header"],"scopes_supported":["offline_access"]}})",
                                         c.base));
    auto server = get("/.well-known/oauth-authorization-server");
    EXPECT_EQ(server.status, 200u);
    EXPECT_EQ(server.headers.get("content-type"), "application/json");
    EXPECT_EQ(server.body,
              fmt::format(R"({{"issuer":"{0}","authorization_endpoint":"{0}/authorize","token_endpoint":"{0}/token",)"
                          R"("registration_endpoint":"{0}/register","response_types_supported":["code"],)"
                          R"("grant_types_supported":["authorization_code","refresh_token"],)"
                          R"("code_challenge_methods_supported":["S256"],)"
                          R"("token_endpoint_auth_methods_supported":["none"],"scopes_supported":["offline_access"]}})",
                          c.base));
  }
}

TEST_F(Metadata, RequestDoesNotChangeTheDocument) {
  auto plain = get("/.well-known/oauth-authorization-server");
  // Built by hand because get() can't set a Host header. Neither that header nor the issuer in the
  // target may reach the document.
  web::http::Request request;
  request.method = "GET";
  request.target = "/.well-known/oauth-authorization-server?issuer=https://evil.example";
  request.path = "/.well-known/oauth-authorization-server";
  request.headers.add("Host", "evil.example");
  auto other = router_.dispatch(request);
  EXPECT_EQ(other.body, plain.body);
  // The path is known but takes no POST, hence 405 and not 404.
  EXPECT_EQ(post("/.well-known/oauth-authorization-server", "").status, 405u);
}

TEST_F(Metadata, ServiceRoutesEveryEndpoint) {
  auto service = web::http::build_router(state_, web::http::Router(), web::http::Router());
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
  };
  // Bare requests are enough to show the routing: 415 and 400 come from an endpoint that was
  // reached and refused its input, 405 from a known path with the wrong method.
  const Case cases[] = {
      {"GET", "/.well-known/oauth-protected-resource", 200},
      {"GET", "/.well-known/oauth-authorization-server", 200},
      {"POST", "/register", 415},
      {"POST", "/token", 415},
      {"GET", "/authorize", 400},
      {"POST", "/authorize", 405},
      {"GET", "/token", 405},
  };
  for (const auto& c : cases) {
    web::http::Request request;
    request.method = c.method;
    request.target = request.path = c.target;
    EXPECT_EQ(service(request).status, c.status) << c.method << " " << c.target;
  }
}

}  // namespace
}  // namespace orvane::testing
