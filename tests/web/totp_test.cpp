/*
 * Checks one-time codes against fixed vectors, then the step arithmetic, the acceptance window,
 * and the secrets and links used for enrolment. Only the vector test pins code_at_step to outside
 * values; the verification tests build their input with that same function, so they prove which
 * steps are accepted, not that the codes are right. All fixed codes come from one shared 20-byte
 * key.
 */
#include "web/totp.h"

#include <gtest/gtest.h>

namespace orvane::web::totp {
namespace {

const Secret& rfc_secret() {
  static const Secret secret("12345678901234567890");
  return secret;
}

// The RFC prints eight digits; these are the last six, so 94287082 becomes 287082. Times
// 1111111109 and 1111111111 straddle a step boundary at 1111111110, and 20000000000 does not fit
// in 32 bits.
TEST(Totp, CodesMatchTheRfc6238Sha1Vectors) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
  };
  for (const auto& [time, code] : cases) EXPECT_EQ(code_at_step(rfc_secret(), step_at(time)), code) << time;
}

// Plain integer division would truncate -1 to step 0 and -31 to step -1.
TEST(Totp, StepsRoundTowardMinusInfinity) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {29, 0}, {30, 1}, {59, 1}, {60, 2},
                                                         {-1, -1}, {-30, -1}, {-31, -2}};
  for (const auto& [time, step] : cases) EXPECT_EQ(step_at(time), step) << time;
}

TEST(Totp, VerificationAcceptsTheWindowAboveTheLastStep) {
  const std::int64_t now = 1111111111;
  const std::int64_t current = step_at(now);
  auto code = [&](std::int64_t step) { return code_at_step(rfc_secret(), step); };
  struct Case {
    std::string typed;
    std::optional<std::int64_t> last_step;
    std::optional<std::int64_t> result;
  };
  // A code matches from one step before to one step after the current one, and only above
  // last_step, so a used code cannot be replayed. Whitespace is trimmed at the ends, no-break
  // space included, but not inside the code.
  const Case cases[] = {
      {code(current), std::nullopt, current},
      {code(current - 1), std::nullopt, current - 1},
      {code(current + 1), std::nullopt, current + 1},
      {code(current - 2), std::nullopt, std::nullopt},
      {code(current + 2), std::nullopt, std::nullopt},
      {code(current), current - 1, current},
      {code(current), current, std::nullopt},
      {code(current - 1), current, std::nullopt},
      {code(current + 1), current, current + 1},
      {code(current + 1), current + 1, std::nullopt},
      {code(current), current + 5, std::nullopt},
      {" " + code(current) + "\t\n", std::nullopt, current},
      {"\u00a0" + code(current), std::nullopt, current},
      {code(current).substr(0, 3) + " " + code(current).substr(3), std::nullopt, std::nullopt},
      {code(current).substr(0, 5), std::nullopt, std::nullopt},
      {code(current) + "0", std::nullopt, std::nullopt},
      {"abcdef", std::nullopt, std::nullopt},
      {"\uff10\uff15\uff10\uff14\uff17\uff11", std::nullopt, std::nullopt},  // full-width "050471"
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_code(rfc_secret(), c.typed, now, c.last_step), c.result) << c.typed;
}

TEST(Totp, StepBoundaryIsAnExactMultipleOfThirty) {
  // 59 is the last second of step 1; 60 opens step 2.
  EXPECT_EQ(verify_code(rfc_secret(), code_at_step(rfc_secret(), 3), 60, std::nullopt), 3);
  // Time 59 is in step 1, so the window ends at step 2.
  EXPECT_EQ(verify_code(rfc_secret(), code_at_step(rfc_secret(), 3), 59, std::nullopt), std::nullopt);
}

TEST(Totp, SecretsAndEnrolmentLinks) {
  Secret a = generate_secret(), b = generate_secret();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a.expose(), b.expose());
  // 20 bytes are 160 bits, which at 5 bits a character give 32 characters without padding.
  Secret text = base32_secret(a);
  EXPECT_EQ(text.size(), 32u);
  EXPECT_EQ(std::string(text.expose()).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);

  EXPECT_EQ(otpauth_uri("Orvane MCP", "a.b-c_d~e+f@example.com", rfc_secret()).expose(),
            "otpauth://totp/Orvane%20MCP%3Aa.b-c_d~e%2Bf%40example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
            "&issuer=Orvane%20MCP&algorithm=SHA1&digits=6&period=30");
  // Escaping works on UTF-8 bytes, so é yields two escapes.
  EXPECT_EQ(urlencode("é/"), "%C3%A9%2F");
}

}  // namespace
}  // namespace orvane::web::totp
