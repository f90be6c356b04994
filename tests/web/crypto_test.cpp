/*
 * Checks the crypto helpers through their public calls: token generation, SHA-256 hex, the PKCE
 * S256 comparison, master key decoding, and sealing with Crypto. Fixed inputs with known digests
 * pin the exact encodings, while tables of cases pin which inputs are refused and with what
 * message. The sealing tests share a fixture with two differently keyed Crypto objects, so that a
 * value sealed by one can be offered to the other.
 */
#include "web/crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "base/base64.h"

namespace orvane::web::crypto {
namespace {

TEST(Tokens, AreFortyThreeUrlSafeCharactersAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Secret token = generate_token();
    std::string text(token.expose());
    // Unpadded Base64 carries 6 bits a character, so 43 characters are what 32 bytes need: 256 / 6
    // rounded up.
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << text;
    // insert reports false in second when the text is already in the set, which is how a repeat
    // among the 200 tokens shows up.
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(Tokens, StoredFormIsLowerCaseSha256Hex) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string a = sha256_hex("token-a"), b = sha256_hex("token-b");
  // Hashing the same text again must give the same digest; a salted form would fail here.
  EXPECT_EQ(a, sha256_hex("token-a"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Pkce, S256MatchesOnlyTheExactChallenge) {
  // RFC 7636 appendix B.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  std::string upper = challenge;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string changed = challenge;
  // Swaps one character for a different one whatever stood there: index 10 holds 'w', so it
  // becomes 'A' and the length stays 43.
  changed[10] = changed[10] == 'A' ? 'B' : 'A';
  struct Case {
    std::string verifier, challenge;
    bool ok;
  };
  // The challenge is the unpadded URL-safe Base64 of the verifier's SHA-256 and is compared with
  // case kept. An empty verifier is hashed like any other, so it fails against the RFC challenge
  // but matches the digest of the empty text.
  const Case cases[] = {
      {verifier, challenge, true},
      {verifier, upper, false},
      {verifier, changed, false},
      {verifier, verifier, false},  // the plain method is not accepted
      {verifier, challenge.substr(0, 42), false},
      {"", challenge, false},
      {"", "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU", true},  // digest of the empty text
  };
  for (const auto& c : cases) EXPECT_EQ(verify_pkce_s256(c.verifier, c.challenge), c.ok) << c.challenge;
}

TEST(MasterKey, DecodesOnlyCanonicalBase64OfThirtyTwoBytes) {
  const std::string key_bytes(32, '\x07');
  // 32 bytes make eleven groups of four characters, 44 in all, the last being one '=' of padding.
  // Cutting the text to 43 below therefore removes just the padding, and that alone makes it
  // invalid.
  const std::string text = base64::encode(key_bytes);
  ASSERT_EQ(text.size(), 44u);
  struct Case {
    std::string text;
    std::string error;  // empty: decodes to key_bytes
  };
  const Case cases[] = {
      {text, ""},
      {text + "\n", ""},
      {"  \t" + text + " \r\n", ""},
      {text.substr(0, 43), "ORVANE_MCP_MASTER_KEY is not valid base64"},
      {"not base64!", "ORVANE_MCP_MASTER_KEY is not valid base64"},
      {base64::encode(std::string(16, 'k')), "master key must decode to 32 bytes, got 16"},
      {base64::encode(std::string(48, 'k')), "master key must decode to 32 bytes, got 48"},
  };
  for (const auto& c : cases) {
    // The second argument is the setting's name, quoted in the Base64 failure; the length failure
    // says "master key" instead.
    auto key = decode_master_key(c.text, "ORVANE_MCP_MASTER_KEY");
    if (c.error.empty()) {
      ASSERT_TRUE(key.has_value()) << c.text;
      EXPECT_EQ(key->expose(), key_bytes);
    } else {
      ASSERT_FALSE(key.has_value()) << c.text;
      EXPECT_EQ(key.error().message(), c.error);
      // The Base64 failure carries the decoder's reason; the length failure has none.
      EXPECT_EQ(key.error().causes().empty(), c.error.starts_with("master key"));
    }
  }
}

class Sealing : public ::testing::Test {
 protected:
  Crypto crypto{Secret(std::string(32, 'm'))};
  Crypto other{Secret(std::string(32, 'o'))};
};

TEST_F(Sealing, RoundTripsWithAFreshNonceEachTime) {
  // The empty text and the 1000 zero bytes show that length is carried exactly and that a NUL does
  // not end the text.
  for (std::string plain : {std::string(), std::string("perm:token"), std::string(1000, '\0')}) {
    auto a = crypto.encrypt(plain), b = crypto.encrypt(plain);
    ASSERT_TRUE(a && b);
    // Sealing adds a fixed 40 bytes, so even an empty text becomes 40 bytes long.
    EXPECT_EQ(a->size(), plain.size() + 40);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(crypto.decrypt(*a)->expose(), plain);
    EXPECT_EQ(crypto.decrypt(*b)->expose(), plain);
  }
}

TEST_F(Sealing, RefusesEveryChangedByteAndAnotherKey) {
  auto sealed = crypto.encrypt("secret text");
  ASSERT_TRUE(sealed);
  // The 11-byte text seals to 51 bytes, and one bit is flipped in each position in turn, so the
  // added bytes are covered as well as the text.
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    std::string tampered = *sealed;
    tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
    auto opened = crypto.decrypt(tampered);
    ASSERT_FALSE(opened.has_value()) << "byte " << i;
    EXPECT_TRUE(opened.error().message().starts_with("AEAD decryption failed: "));
  }
  // An untouched value under the wrong key fails with the same message prefix as a changed one.
  auto foreign = other.decrypt(*sealed);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().message().starts_with("AEAD decryption failed: "));
}

TEST_F(Sealing, ShortValuesFail) {
  EXPECT_EQ(crypto.decrypt(std::string(10, 'x')).error().message(), "ciphertext too short: 10 bytes");
  EXPECT_EQ(crypto.decrypt("").error().message(), "ciphertext too short: 0 bytes");
  // 24 and 39 bytes get past the length check yet are shorter than any sealed value, so they are
  // refused at decryption with the other message.
  EXPECT_TRUE(crypto.decrypt(std::string(24, 'x')).error().message().starts_with("AEAD decryption failed: "));
  EXPECT_TRUE(crypto.decrypt(std::string(39, 'x')).error().message().starts_with("AEAD decryption failed: "));
}

}  // namespace
}  // namespace orvane::web::crypto
