/*
 * Drives the interactive prompts through string streams in place of a terminal, checking both the
 * answer returned and which stream each piece of text lands on.
 */
#include "cli/prompt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"

namespace orvane::cli {
namespace {

// The Context refers to the caller's streams, which therefore have to outlive it.
Context context_over(std::ostringstream& out, std::ostringstream& err, std::istringstream& in) {
  return Context{.out = out, .err = err, .in = in};
}

// Case and surrounding blanks, a non-breaking space included, do not matter, but the rest must be
// exactly y or yes. End of input counts as no, and a refusal adds "Aborted." after the question.
TEST(PromptTest, ConfirmAcceptsOnlyYesAnswers) {
  struct Case {
    std::string input;
    bool yes;
  } cases[] = {
      {"y\n", true},  {" YES \n", true}, {"Yes", true},   {"ye\n", false},  {"yes please\n", false},
      {"n\n", false}, {"\n", false},     {"", false},     {"\xC2\xA0y\n", true},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    std::istringstream in(c.input);
    Context ctx = context_over(out, err, in);
    auto answer = confirm(ctx, "Delete issue X-1? [y/N] ");
    ASSERT_TRUE(answer) << c.input;
    EXPECT_EQ(*answer, c.yes) << c.input;
    EXPECT_EQ(out.str(), c.yes ? "Delete issue X-1? [y/N] " : "Delete issue X-1? [y/N] Aborted.\n") << c.input;
  }
}

TEST(PromptTest, SecretLine) {
  // The prompt goes to standard error, and only to a terminal; standard output stays the result's.
  for (bool terminal : {false, true}) {
    std::ostringstream out, err;
    std::istringstream in("perm:abc\r\nnext\n");
    Context ctx = context_over(out, err, in);
    ctx.in_is_terminal = terminal;
    auto line = read_secret_line(ctx, "API token: ");
    ASSERT_TRUE(line) << terminal;
    // The line ending is removed in its \r\n form too, and the next line is not part of the
    // secret.
    EXPECT_EQ(line->expose(), "perm:abc");
    EXPECT_EQ(out.str(), "") << terminal;
    EXPECT_EQ(err.str(), terminal ? "API token: " : "") << terminal;
    std::istringstream empty("");
    Context at_end = context_over(out, err, empty);
    at_end.in_is_terminal = terminal;
    // End of input is an error, not an empty secret.
    EXPECT_FALSE(read_secret_line(at_end, "API token: ")) << terminal;
  }
}

}  // namespace
}  // namespace orvane::cli
