/*
 * Tests client registration from the redirect URI check up to the stored row. The table tests run
 * from the outside in: bodies that can't be decoded get plain text, decoded bodies with bad values
 * get an OAuth error in JSON, and valid ones get 201 and a row. Refusals are followed by a row
 * count, because a request that was turned down must leave nothing behind. Size limits on the body
 * are tested through a running server, since a direct router call doesn't apply them; the other
 * tests call the router.
 */
#include "web/http/oauth/register.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oauth_fixture.h"
#include "web/db/oauth.h"

namespace orvane::testing {
namespace {

using nlohmann::ordered_json;

class Register : public OAuthTest {
 protected:
  // Asks the database itself, so it also sees rows that no reply mentioned. A test starts at zero.
  std::int64_t clients() { return query_int("SELECT COUNT(*) FROM oauth_clients"); }
};

// Needs no fixture: the check is a plain function of the URI text, without database or
// configuration.
TEST(RedirectAllowList, AcceptsOnlyKnownCallbacksAndHttpLoopback) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"https://claude.ai/api/mcp/auth_callback", true},
      {"https://claude.com/api/mcp/auth_callback", true},
      {"https://claude.ai/api/mcp/auth_callback/", false},
      {"https://claude.ai/api/mcp/auth_callback?x=1", false},
      {"https://CLAUDE.ai/api/mcp/auth_callback", false},
      {"https://claude.ai:443/api/mcp/auth_callback", false},
      {"http://localhost:8080/callback", true},
      {"http://127.0.0.1?code=1", true},
      {"http://[::1]:3000/cb", true},
      {"HTTP://LOCALHOST/cb", true},
      {"http://127.1/cb", true},
      {"http://user:pw@localhost/cb", true},
      // Text a URL parser would drop or encode, and fragments, whatever the host.
      {"http://user:pw@localhost/cb#frag", false},
      {"http://localhost/cb#", false},
      {"http://localhost/cb\r\nSet-Cookie: a=b", false},
      {"http://localhost/c\tb", false},
      {"http://localhost/c b", false},
      {" http://localhost/cb", false},
      {"http://localhost/cb\x7f", false},
      {"https://claude.ai/api/mcp/auth_callback\n", false},
      {"https://localhost/cb", false},
      {"http://127.0.0.2/cb", false},
      {"http://localhost./cb", false},
      {"http://localhost.evil.example/cb", false},
      {"http://localhost%00.evil.example/cb", false},
      {"http://127.0.0.1%00.evil.example/cb", false},
      // Not absolute RFC 3986 URIs with a host, though a URL parser reads a loopback host into each.
      {"http://\xef\xbd\x8cocalhost/cb", false},
      {"http:127.0.0.1/cb", false},
      {"http:/localhost/cb", false},
      {"http://127.0.0.1\\cb", false},
      {"http://127.0.0.1:/cb", false},
      {"http://[::1]:/cb", false},
      {"http://local\"host/cb", false},
      {"http://localhost/c%zzb", false},
      {"http://localhost/cb?x=%7", false},
      {"http://u@v@localhost/cb", false},
      {"http://localhost/cb?q=a/b?c:@", true},
      {"http://localhost/%7Ecb", true},
      {"/callback", false},
      {"", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::oauth::is_allowed_redirect(c.uri), c.allowed) << c.uri;
}

// The status tells how far decoding got: 415 for the content type, 400 for text that isn't JSON,
// 422 for JSON of the wrong shape.
TEST_F(Register, UndecodableBodiesAreRefusedInPlainText) {
  struct Case {
    const char* content_type;
    const char* body;
    unsigned status;
    const char* prefix;
  };
  // The text/plain row carries a valid body, so its 415 can come from the content type alone.
  // Further down, a null redirect_uris is a type error with 422, whereas a missing one decodes and
  // is refused later with 400. The three-element array fails too, though the form with two
  // elements registers.
  const Case cases[] = {
      {"text/plain", R"({"redirect_uris":["http://localhost/cb"]})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"", R"({"redirect_uris":["http://localhost/cb"]})", 415, "Expected request"},
      {"application/json", "{not json", 400, "Failed to parse the request body as JSON: "},
      {"application/json", R"({"redirect_uris":"http://localhost/cb"})", 422,
       "Failed to deserialize the JSON body into the target type: redirect_uris: "},
      {"application/json", R"({"redirect_uris":["http://localhost/cb", 5]})", 422,
       "Failed to deserialize the JSON body into the target type: redirect_uris[1]: "},
      {"application/json", R"({"redirect_uris":null})", 422, "Failed to deserialize the JSON body"},
      {"application/json", R"({"client_name":7,"redirect_uris":["http://localhost/cb"]})", 422,
       "Failed to deserialize the JSON body into the target type: client_name: "},
      {"application/json", R"({"redirect_uris":["http://localhost/a"],"redirect_uris":["http://localhost/b"]})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `redirect_uris`"},
      {"application/json", R"([["http://localhost/cb"], "n", 3])", 422, "Failed to deserialize the JSON body"},
      {"application/json", R"("text")", 422, "Failed to deserialize the JSON body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = post("/register", c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status);
    // Just the start is compared, because the parser's or decoder's own detail follows it.
    EXPECT_TRUE(reply.body.starts_with(c.prefix)) << reply.body;
    EXPECT_TRUE(reply.headers.get("content-type")->starts_with("text/plain"));
  }
  // One count after the loop covers all rows, as none of them may store a client.
  EXPECT_EQ(clients(), 0);
}

// These bodies decode properly and fail on their values, so the reply changes from plain text to a
// JSON error object with status 400.
TEST_F(Register, RefusedRedirectUrisStoreNothing) {
  struct Case {
    const char* body;
    const char* description;
  };
  const Case cases[] = {
      {R"({})", "at least one redirect_uri is required"},
      {R"({"redirect_uris":[]})", "at least one redirect_uri is required"},
      {R"({"redirect_uris":["http://localhost/cb","https://localhost/cb"]})",
       "redirect_uri is not an allowed callback (Claude callback or loopback)"},
      {R"({"redirect_uris":["https://claude.ai/api/mcp/auth_callback/"]})",
       "redirect_uri is not an allowed callback (Claude callback or loopback)"},
      // Each would send the browser elsewhere than the registered text, or break the redirect.
      {R"({"redirect_uris":["http://127.0.0.1:1/cb\r\nSet-Cookie: a=b"]})",
       "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/cb\u0000"]})", "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/c\tb"]})", "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/c b"]})", "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/cb "]})", "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/cb\u007f"]})", "redirect_uri must not hold control characters or spaces"},
      {R"({"redirect_uris":["http://127.0.0.1:1/cb#frag"]})", "redirect_uri must not hold a fragment"},
      {R"({"redirect_uris":["http://127.0.0.1:1/cb","http://127.0.0.1:1/cb#"]})", "redirect_uri must not hold a fragment"},
      {R"({"redirect_uris":["http://\uff4cocalhost/cb"]})", "redirect_uri must be an absolute URI with a host (RFC 3986)"},
      {R"({"redirect_uris":["http:127.0.0.1/cb"]})", "redirect_uri must be an absolute URI with a host (RFC 3986)"},
      {R"({"redirect_uris":["http://127.0.0.1\\cb"]})", "redirect_uri must be an absolute URI with a host (RFC 3986)"},
      {R"({"redirect_uris":["http://127.0.0.1:/cb"]})", "redirect_uri must be an absolute URI with a host (RFC 3986)"},
      {R"({"redirect_uris":["http://[::1:]:1/cb"]})", "redirect_uri must be an absolute URI with a host (RFC 3986)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = post("/register", c.body, "application/json");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.headers.get("content-type"), "application/json");
    // ordered_json keeps insertion order, so the dump matches a reply that puts error before
    // error_description.
    EXPECT_EQ(reply.body, ordered_json({{"error", "invalid_redirect_uri"}, {"error_description", c.description}}).dump());
  }
  EXPECT_EQ(clients(), 0);
}

// Asks for a secret, a password grant and a scope, and still gets a public client with the fixed
// grant types. The unusual content type is deliberate input: a +json suffix with a charset
// parameter must be accepted like application/json.
TEST_F(Register, RegistersPublicClientWhateverElseIsAsked) {
  auto reply = post("/register",
                    R"({"redirect_uris":["http://localhost:9/cb","http://localhost:9/cb"],"client_name":"Desk",)"
                    R"("token_endpoint_auth_method":"client_secret_basic","grant_types":["password"],"scope":"x"})",
                    "application/vnd.example+json; charset=utf-8");
  // Stops here on another status, because the lines below need the client_id from the body.
  ASSERT_EQ(reply.status, 201u) << reply.body;
  auto body = ordered_json::parse(reply.body);
  const std::string id = body["client_id"];
  EXPECT_EQ(id.size(), 43u);
  // The id differs on every run, so it is taken from the reply and put back into the expected
  // text. The repeated redirect URI is returned twice, not merged.
  EXPECT_EQ(reply.body, fmt::format(R"({{"client_id":"{}","redirect_uris":["http://localhost:9/cb","http://localhost:9/cb"],)"
                                    R"("client_name":"Desk","token_endpoint_auth_method":"none",)"
                                    R"("grant_types":["authorization_code","refresh_token"],"response_types":["code"]}})",
                                    id));
  auto stored = web::db::get_oauth_client(pool(), id);
  // Two separate questions: whether the lookup succeeded, and whether it found a row. Both must
  // hold before the double dereference below.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->redirect_uris, R"(["http://localhost:9/cb","http://localhost:9/cb"])");
  EXPECT_EQ((*stored)->client_name, "Desk");
  EXPECT_FALSE((*stored)->client_secret_hash);
  // The ignored members of the request aren't kept in the row either.
  EXPECT_FALSE((*stored)->metadata);
  EXPECT_EQ(log_count(*sink_, "registered oauth client"), 2u);  // the store's event and ours
  EXPECT_EQ(reply.headers.get("cache-control"), "no-store");
}

// The client is told in its own terms that the fault is the service's; the
// log keeps the cause.
TEST_F(Register, AStoreFailureIsAnOAuthServerError) {
  // With the table renamed, the insert fails inside the database while the request itself stays
  // valid, so the fault lies purely on the service's side.
  exec("ALTER TABLE oauth_clients RENAME TO hidden_oauth_clients");
  // Drops the records from setup, so the counts below cover this one request.
  sink_->clear();
  auto reply = post("/register", R"({"redirect_uris":["http://localhost:9/cb"]})", "application/json");
  // Has to come before clients(), which queries the table under its usual name.
  exec("ALTER TABLE hidden_oauth_clients RENAME TO oauth_clients");
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.headers.get("content-type"), "application/json");
  EXPECT_EQ(reply.body, ordered_json({{"error", "server_error"},
                                      {"error_description",
                                       "the client could not be registered because of a fault on the service's side; "
                                       "try again later"}})
                            .dump());
  ASSERT_EQ(log_count(*sink_, "registering client"), 1u);
  // The database's message belongs in the log. The exact body comparison above shows that it
  // doesn't reach the client.
  EXPECT_EQ(log_count(*sink_, "no such table: oauth_clients"), 1u);
  EXPECT_EQ(clients(), 0);
}

TEST_F(Register, MissingNameAndArrayFormRegister) {
  auto unnamed = post("/register", R"({"redirect_uris":["http://127.0.0.1/cb"]})", "application/json");
  ASSERT_EQ(unnamed.status, 201u);
  const auto body = ordered_json::parse(unnamed.body);
  // Clients that validate the reply take a present member for a string.
  EXPECT_FALSE(body.contains("client_name")) << unnamed.body;
  // The five are client_id, redirect_uris, token_endpoint_auth_method, grant_types and
  // response_types.
  EXPECT_EQ(body.size(), 5u) << unnamed.body;
  auto stored = web::db::get_oauth_client(pool(), body["client_id"].get<std::string>());
  ASSERT_TRUE(stored && *stored);
  EXPECT_FALSE((*stored)->client_name);
  // The log writes a missing name as an empty string, although the row above holds none. Counted
  // before the next registration, which has no name either.
  EXPECT_EQ(log_count(*sink_, "client_name=\"\""), 1u) << sink_->lines().back();

  // An explicit null name is treated like a missing one, unlike a null redirect_uris, which is
  // refused with 422.
  auto null_name = post("/register", R"({"redirect_uris":["http://127.0.0.1/cb"],"client_name":null})", "application/json");
  ASSERT_EQ(null_name.status, 201u);
  EXPECT_FALSE(ordered_json::parse(null_name.body).contains("client_name")) << null_name.body;

  // The array form goes by position: redirect URIs first, then the name.
  auto positional = post("/register", R"([["http://[::1]:5/cb"], "Array"])", "application/json");
  ASSERT_EQ(positional.status, 201u);
  auto second = ordered_json::parse(positional.body);
  EXPECT_EQ(second["client_name"], "Array");
  EXPECT_NE(second["client_id"], body["client_id"]);
}

// Repeats whole pieces, so a two-byte letter repeated 200 times gives 400 bytes but 200
// characters.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A registration body; `pad` is an ignored member that sets the body's size.
std::string registration(std::size_t uri_count, const std::string& name, const std::string& uri = "http://localhost/cb",
                         const std::string& pad = "") {
  // The URI is repeated uri_count times. Duplicates aren't merged, so they count toward the limit
  // on redirect URIs.
  ordered_json body;
  body["redirect_uris"] = std::vector<std::string>(uri_count, uri);
  body["client_name"] = name;
  body["pad"] = pad;
  return body.dump();
}

// A body of exactly `bytes` bytes that is otherwise valid.
std::string registration_of_size(std::size_t bytes) {
  // Measures the body with an empty pad and fills up the difference. An x needs no JSON escape, so
  // each one adds exactly one byte. The requested size must not be below the bare size, or the
  // unsigned subtraction wraps around.
  const std::size_t bare = registration(1, "Desk").size();
  return registration(1, "Desk", "http://localhost/cb", std::string(bytes - bare, 'x'));
}

// Tests limits in pairs, with the largest accepted value next to the smallest refused one, so a
// bound that moves by one in either direction fails a row.
TEST_F(Register, EachBoundHoldsAtItsEdge) {
  const std::string uri_2000 = "http://localhost/" + std::string(2000 - 17, 'a');
  struct Case {
    std::string label, body;
    unsigned status;
    std::string description;  // of the invalid_client_metadata refusal
  };
  const Case cases[] = {
      // Counted in characters, not bytes: 200 two-byte letters pass.
      {"200 characters", registration(1, repeated("\u00e9", 200)), 201, ""},
      {"201 characters", registration(1, repeated("\u00e9", 201)), 400,
       "client_name may be at most 200 characters long"},
      {"10 redirect_uris", registration(10, "Desk"), 201, ""},
      {"11 redirect_uris", registration(11, "Desk"), 400, "at most 10 redirect_uris are allowed"},
      {"2000-byte redirect_uri", registration(1, "Desk", uri_2000), 201, ""},
      {"2001-byte redirect_uri", registration(1, "Desk", uri_2000 + "a"), 400,
       "a redirect_uri may be at most 2000 bytes long"},
      {"64 KiB body", registration_of_size(65'536), 201, ""},
      {"64 KiB and one byte", registration_of_size(65'537), 413, ""},
  };
  // Running total of accepted rows. Comparing it after every request ties a stray or missing row
  // to the case that caused it; four of the eight cases are accepted, so it ends at 4.
  std::int64_t registered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Through the server, which applies the route's body limit.
    auto reply = post_served("/register", c.body, "application/json");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 201) ++registered;
    // The two refusals come in different forms: a value over its bound gets the JSON error object,
    // a body over the route's limit gets plain text.
    if (c.status == 400) {
      EXPECT_EQ(reply.body,
                ordered_json({{"error", "invalid_client_metadata"}, {"error_description", c.description}}).dump());
    } else if (c.status == 413) {
      EXPECT_EQ(reply.body,
                "Content Too Large: the request body is larger than the service reads of one request here (at most "
                "64 KiB, 65536 bytes); send a smaller one");
    }
    EXPECT_EQ(clients(), registered);
  }
}

// Covers both ways an oversized name is stopped: by the name check after decoding, and by the body
// limit before it.
TEST_F(Register, AnOversizedNameStoresAndLogsNothing) {
  const auto file = dir_.path() / "state.db";
  // Taken before the requests, so that any growth of the database file shows up, not just new
  // client rows.
  const auto size_before = std::filesystem::file_size(file);
  const std::string long_name(60'000, 'n');  // under the body bound, over the name bound
  // 1 << 20 is 1,048,576 letters, far above the 65,536 bytes a body may have, so this one has to
  // go through the server to be refused with 413.
  const std::string mebibyte_name(1 << 20, 'n');
  EXPECT_EQ(post("/register", registration(1, long_name), "application/json").status, 400u);
  EXPECT_EQ(post_served("/register", registration(1, mebibyte_name), "application/json").status, 413u);
  EXPECT_EQ(clients(), 0);
  EXPECT_EQ(std::filesystem::file_size(file), size_before);
  // Looks for a run of sixteen letters instead of the full name, so a shortened excerpt in a log
  // line is caught as well.
  for (const auto& line : sink_->lines()) EXPECT_EQ(line.find("nnnnnnnnnnnnnnnn"), std::string::npos) << line;
}

}  // namespace
}  // namespace orvane::testing
