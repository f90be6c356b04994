/*
 * Tests signed browser-session tokens: a record is written as JSON, sealed into a payload and a
 * signature joined by a dot, and opened again with the same key. The checks run from the bare
 * HMAC, through signing and verifying plain text, up to sealing and opening whole records. The
 * fixture's two signers hold different keys, so a test can show that output from one is not
 * accepted or reproduced by the other. Failures are matched by exact message, so rewording an
 * error breaks these tests.
 */
#include "web/session.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/base64.h"

namespace orvane::web::session {
namespace {

// Looping over unsigned char keeps bytes from 0x80 up non-negative, so the shift always gives an
// index from 0 to 15. Byte 0x5b becomes "5b".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads the part before the first dot without checking the signature, so a test can compare the
// exact JSON that was sealed.
std::string payload_of(std::string_view token) {
  return base64::decode_url(token.substr(0, token.find('.'))).value();
}

class Sessions : public ::testing::Test {
 protected:
  SessionSigner signer{Secret(std::string(32, 's'))};
  SessionSigner other{Secret(std::string(32, 't'))};
};

// Both keys are shorter than SHA-256's 64-byte block, so HMAC pads them with zeros instead of
// hashing them first.
TEST(Hmac, MatchesRfc4231) {
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

// Absent optional fields are left out of the JSON, while session_epoch is written even when it is
// 0. The comparison is on text, so member order and the lack of spaces matter too.
TEST_F(Sessions, SealsCompactJsonInMemberOrderAndOpensToTheSameRecord) {
  struct Case {
    BrowserSession session;
    std::string json;
  };
  std::vector<Case> cases;
  cases.push_back({{}, R"({"session_epoch":0})"});
  cases.back().session.account_id = 7;
  cases.back().json = R"({"account_id":7,"session_epoch":0})";
  cases.push_back({{}, R"({"return_to":"/authorize?x=\"1\"","session_epoch":0,"pending_account_id":9})"});
  cases.back().session.return_to = "/authorize?x=\"1\"";
  cases.back().session.pending_account_id = 9;
  cases.push_back({{}, R"({"return_to":"/a","account_id":3,"session_epoch":-4,"pending_account_id":5})"});
  // These values are positional: return_to, account_id, session_epoch, pending_account_id.
  // Reordering the record's members would silently change what the cases mean.
  cases.back().session = {"/a", 3, -4, 5};
  cases.push_back({{}, R"({"session_epoch":2,"pending_account_id":5,"issued_at":1700000000,"password_binding":"b-_"})"});
  cases.back().session = {std::nullopt, std::nullopt, 2, 5, 1'700'000'000, "b-_"};
  cases.push_back({{}, R"({"session_epoch":0})"});
  for (const auto& c : cases) {
    auto token = c.session.seal(signer);
    ASSERT_TRUE(token);
    EXPECT_EQ(payload_of(*token), c.json);
    auto sig = token->substr(token->find('.') + 1);
    // The 32-byte MAC is 256 bits; at 6 bits a character that takes 43 characters, with no padding
    // added.
    EXPECT_EQ(sig.size(), 43u);
    auto opened = BrowserSession::open(signer, *token);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(*opened, c.session);
  }
}

TEST_F(Sessions, IssueTimeBoundsTheLifetime) {
  // The window is half-open: with a lifetime of 10 and issue at 100, time 109 is inside and 110 is
  // outside. A time before the issue, such as 99, is refused, and so is a record with no issue
  // time.
  struct Case {
    std::optional<std::int64_t> issued_at;
    std::int64_t now;
    bool within;
  } cases[] = {
      {100, 100, true}, {100, 109, true}, {100, 110, false}, {100, 99, false}, {std::nullopt, 100, false},
  };
  for (const auto& c : cases) {
    BrowserSession session;
    session.issued_at = c.issued_at;
    EXPECT_EQ(session.issued_within(10, c.now), c.within) << c.issued_at.value_or(-1) << " at " << c.now;
  }
}

// A binding is repeatable for the same state and key, but changing one character of the state or
// using another key gives a different value. The last check makes sure the state doesn't show
// through in the result.
TEST_F(Sessions, BindingsFollowTheStateAndTheKey) {
  const std::string a = signer.bind("$argon2id$v=19$m=19456,t=2,p=1$salt$hash");
  EXPECT_EQ(a, signer.bind("$argon2id$v=19$m=19456,t=2,p=1$salt$hash"));
  EXPECT_NE(a, signer.bind("$argon2id$v=19$m=19456,t=2,p=1$salt$hasi"));
  EXPECT_NE(a, other.bind("$argon2id$v=19$m=19456,t=2,p=1$salt$hash"));
  EXPECT_EQ(a.find("argon2"), std::string::npos);
}

TEST_F(Sessions, AnyChangedCharacterOrAnotherKeyIsRefused) {
  auto token = BrowserSession{"/x", 42, 1, std::nullopt}.seal(signer).value();
  auto dot = token.find('.');
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Replacing the dot would leave a token without a separator, which fails with a different
    // message from those accepted below.
    if (i == dot) continue;
    std::string changed = token;
    // Picking 'B' when the character is already 'A' guarantees a real change at each position.
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    auto result = signer.verify(changed);
    ASSERT_FALSE(result) << i;
    // A changed last character may leave non-zero trailing bits: then the part no longer decodes.
    const std::string& msg = result.error().message();
    bool in_payload = i < dot;
    EXPECT_TRUE(msg == "session token signature mismatch" ||
                msg == (in_payload ? "session token payload is not valid base64url"
                                   : "session token signature is not valid base64url"))
        << i << ": " << msg;
  }
  // The token is intact here and only the key differs. Opening passes on the verifier's message as
  // it is, without wrapping it.
  EXPECT_EQ(other.verify(token).error().message(), "session token signature mismatch");
  EXPECT_EQ(BrowserSession::open(other, token).error().message(), "session token signature mismatch");
}

TEST_F(Sessions, MalformedTokensFailWithTheirOwnReason) {
  std::string payload = base64::encode_url(R"({"session_epoch":0})");
  // The raw MAC is computed here with the same key as the fixture's signer, so it can be cut or
  // extended before encoding.
  std::string mac = hmac_sha256(std::string(32, 's'), R"({"session_epoch":0})");
  struct Case {
    std::string token, message;
  };
  // Padding with '=' is refused. The token is split at its first dot, so an extra ".x" lands in
  // the signature part and spoils its decoding. MACs of 31 or 33 bytes decode well but count as a
  // mismatch, not as an encoding error.
  const Case cases[] = {
      {"", "malformed session token: missing signature"},
      {payload, "malformed session token: missing signature"},
      {"e30=." + base64::encode_url(mac), "session token payload is not valid base64url"},
      {payload + "." + base64::encode_url(mac) + ".x", "session token signature is not valid base64url"},
      {payload + "." + base64::encode_url(mac.substr(0, 31)), "session token signature mismatch"},
      {payload + "." + base64::encode_url(mac + "x"), "session token signature mismatch"},
  };
  for (const auto& c : cases) {
    auto result = signer.verify(c.token);
    ASSERT_FALSE(result) << c.token;
    EXPECT_EQ(result.error().message(), c.message) << c.token;
  }
  // The untouched MAC verifies and yields the payload text, which shows that the cases above fail
  // because of their own defects.
  EXPECT_EQ(signer.verify(payload + "." + base64::encode_url(mac)).value(), R"({"session_epoch":0})");
}

TEST_F(Sessions, OpeningReadsPayloadsStrictly) {
  struct Case {
    std::string json;
    std::optional<BrowserSession> expected;  // absent: "deserializing browser session"
  };
  // Unknown keys are skipped, even when repeated, but a repeated known key is an error. A missing
  // session_epoch reads as 0, while an explicit null is refused there though accepted for
  // account_id. Strings and fractions are not converted to integers, and text after the object
  // fails.
  const Case cases[] = {
      {R"({"account_id":7})", BrowserSession{std::nullopt, 7, 0, std::nullopt}},
      {R"({"pending_account_id":2,"zzz":[1,2],"account_id":null,"session_epoch":3})",
       BrowserSession{std::nullopt, std::nullopt, 3, 2}},
      {R"({"zzz":1,"zzz":2})", BrowserSession{}},
      {R"({"account_id":7,"account_id":8})", std::nullopt},
      {R"({"account_id":"7"})", std::nullopt},
      {R"({"account_id":7.5})", std::nullopt},
      {R"({"session_epoch":null})", std::nullopt},
      {R"({"return_to":5})", std::nullopt},
      {R"({"account_id":7,"issued_at":"1700000000"})", std::nullopt},
      {R"({"pending_account_id":7,"password_binding":1})", std::nullopt},
      {R"({"issued_at":1,"issued_at":2})", std::nullopt},
      {R"({"account_id":7} x)", std::nullopt},
      {R"([1])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    // Signing the raw JSON gives even bad payloads a valid signature, so the failure comes from
    // reading the record and not from verification.
    auto opened = BrowserSession::open(signer, signer.sign(c.json));
    if (c.expected) {
      ASSERT_TRUE(opened) << c.json << ": " << opened.error().to_string();
      EXPECT_EQ(*opened, *c.expected) << c.json;
    } else {
      ASSERT_FALSE(opened) << c.json;
      EXPECT_EQ(opened.error().message(), "deserializing browser session") << c.json;
      EXPECT_FALSE(opened.error().causes().empty());
    }
  }
}

TEST(SessionKey, DecodesLikeTheMasterKey) {
  std::string text = base64::encode(std::string(32, 'k'));
  // A trailing newline after the encoded key is tolerated.
  EXPECT_EQ(decode_session_key(text + "\n", "ORVANE_MCP_SESSION_KEY")->expose(), std::string(32, 'k'));
  EXPECT_EQ(decode_session_key(base64::encode(std::string(24, 'k')), "ORVANE_MCP_SESSION_KEY").error().message(),
            "session key must decode to 32 bytes, got 24");
  // The name passed in appears in the error for bad base64, whereas the length error above uses
  // fixed wording.
  EXPECT_EQ(decode_session_key("%%%", "ORVANE_MCP_SESSION_KEY").error().message(),
            "ORVANE_MCP_SESSION_KEY is not valid base64");
}

}  // namespace
}  // namespace orvane::web::session
