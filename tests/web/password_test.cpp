/*
 * Checks password hashing and verification against both the code's own output and strings made
 * directly with the Argon2 library. Each test runs with a fresh in-memory log, because a failed
 * match has two forms: text that is not PHC must leave one error line, while a wrong password or a
 * well-formed but unusable hash must leave none.
 */
#include "web/password.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <memory>

#include "base/log.h"

namespace orvane::web::password {
namespace {

class Passwords : public ::testing::Test {
 protected:
  // Must stay declared before `logger`: members are initialised in declaration order, and `logger`
  // is built from this pointer.
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger{*log::Filter::parse("orvane_web=trace"), log::Format::Plain, sink};
};

// A PHC string made directly by the library with other settings than ours.
std::string library_hash(argon2_type type, std::uint32_t t, std::uint32_t m, std::uint32_t p, std::string_view pwd) {
  const std::string salt = "0123456789abcdef";
  // `argon2_encodedlen` counts the terminating NUL, so the buffer is one longer than the text; the
  // resize below cuts it off, else the NUL would be part of the stored string.
  std::string out(argon2_encodedlen(t, m, p, salt.size(), 16, type), '\0');
  EXPECT_EQ(argon2_hash(t, m, p, pwd.data(), pwd.size(), salt.data(), salt.size(), nullptr, 16, out.data(),
                        out.size(), type, ARGON2_VERSION_13),
            ARGON2_OK);
  out.resize(out.find('\0'));
  return out;
}

TEST_F(Passwords, HashesAreSaltedArgon2idStringsThatVerifyOnlyTheirPassword) {
  Secret password("correct horse battery staple");
  auto a = hash_password(password), b = hash_password(password);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& hash : {*a, *b}) {
    ASSERT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;
    // Unpadded base64 turns 16 bytes into 22 characters and 32 bytes into 43, so what is left here
    // is 22 + 1 for the `$` + 43 = 66.
    auto rest = hash.substr(std::string_view("$argon2id$v=19$m=19456,t=2,p=1$").size());
    EXPECT_EQ(rest.find('$'), 22u) << "16-byte salt";
    EXPECT_EQ(rest.size() - 23, 43u) << "32-byte output";
    EXPECT_TRUE(verify_password(password, hash));
    for (auto wrong : {"correct horse battery stapl", " correct horse battery staple", "Correct horse battery staple",
                       "correct horse battery staple "})
      EXPECT_FALSE(verify_password(Secret(wrong), hash)) << wrong;
  }
  auto empty = hash_password(Secret(""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(verify_password(Secret(""), *empty));
  EXPECT_FALSE(verify_password(Secret(" "), *empty));
  EXPECT_TRUE(sink->lines().empty());
}

TEST_F(Passwords, StringsMadeWithOtherParametersOrVariantsVerifyByTheirOwn) {
  const struct {
    argon2_type type;
    // Argon2 needs at least 8 KiB of memory per lane, so m = 16 is the least that p = 2 allows.
    std::uint32_t t, m, p;
  } cases[] = {{Argon2_id, 1, 8, 1}, {Argon2_i, 3, 16, 2}, {Argon2_d, 2, 32, 1}};
  for (const auto& c : cases) {
    std::string stored = library_hash(c.type, c.t, c.m, c.p, "old password");
    EXPECT_TRUE(verify_password(Secret("old password"), stored)) << stored;
    EXPECT_FALSE(verify_password(Secret("new password"), stored)) << stored;
  }
}

TEST_F(Passwords, NonPhcTextIsLoggedAndNeverMatches) {
  Secret password("pw");
  const std::string valid = library_hash(Argon2_id, 1, 8, 1, "pw");
  // The last entry is a true hash of "pw" plus a newline, so only the strict parse can refuse it.
  const std::string not_phc[] = {"", "pw", "argon2id$v=19", "$", "$ARGON2ID$x", "$argon2id$v=x$m=8",
                                 "$argon2id$v=19$m=8,t=1,p=1$salt$hash$extra", valid + "\n"};
  for (const auto& stored : not_phc) {
    // Emptied each round so that the count of one belongs to this string alone.
    sink->clear();
    EXPECT_FALSE(verify_password(password, stored)) << stored;
    auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u) << stored;
    EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
    EXPECT_NE(lines[0].find("stored password hash is not a valid PHC string"), std::string::npos);
  }
  // Well-formed PHC strings that do not verify fail quietly.
  const std::string quiet[] = {"$pbkdf2-sha256$i=1000$c2FsdA$aGFzaA", "$argon2id$v=19$m=8,t=1,p=1",
                               "$argon2id$v=99$m=8,t=1,p=1$MDEyMzQ1Njc4OWFiY2RlZg$aGFzaGhhc2hoYXNoaGFzaA"};
  for (const auto& stored : quiet) {
    sink->clear();
    EXPECT_FALSE(verify_password(password, stored)) << stored;
    EXPECT_TRUE(sink->lines().empty()) << stored;
  }
}

}  // namespace
}  // namespace orvane::web::password
