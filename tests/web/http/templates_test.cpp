/*
 * Renders the web pages from template structs and checks status, headers and fragments of the HTML
 * body. Values reach a page through render or error_page, and the tests look for exact markup, so
 * a change of tag, class or attribute order in a template shows up here. Escaping is tested on the
 * function alone and then through the pages that insert text from outside. The rest covers the
 * optional parts: paragraphs, links, table rows and buttons that depend on the template's fields.
 */
#include "web/http/templates.h"

#include <gtest/gtest.h>

namespace orvane::web::templates {
namespace {

bool has(const http::Response& r, const std::string& text) { return r.body.find(text) != std::string::npos; }

// The slash, equals sign and backquote pass through as they are. The ampersand before Jerry
// becomes one entity, and the ampersands of the entities made for the other characters are not
// escaped a second time.
TEST(Templates, EscapeExactlyFiveCharacters) {
  EXPECT_EQ(html_escape(R"(<a href="x">Tom & Jerry's</a> / = `)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#x27;s&lt;/a&gt; / = `");
}

TEST(Templates, EveryInsertedValueIsEscaped) {
  // Holds all five escaped characters, so a template that inserts a field raw puts this exact text
  // in the body.
  const std::string nasty = R"(<script>"&'</script>)";
  const std::string escaped = "&lt;script&gt;&quot;&amp;&#x27;&lt;/script&gt;";
  struct Case {
    const char* name;
    // The cases are addressed by index after the loop: 0 is login, 1 account, 2 consent, 6 signup
    // and 8 codes. Add a new case at the end, or those checks read another page.
    http::Response page;
  } cases[] = {
      {"login", render(401, LoginTemplate{nasty})},
      {"account", render(400, AccountTemplate{.email = nasty, .settings_path = "/instance", .notice = nasty})},
      {"consent", render(200, ConsentTemplate{nasty, nasty, {{"state", nasty}}})},
      {"admin", render(200, AdminTemplate{nasty, {{.email = nasty, .status = "active", .id = 1}}, {{nasty, nasty}}})},
      {"admin notice", render(200, AdminTemplate{.notice = nasty, .error = nasty})},
      {"admin delete", render(200, AdminDeleteTemplate{.email = nasty, .id = 1})},
      {"signup", render(400, SignupTemplate{.error = nasty, .email = nasty})},
      {"error", error_page(400, nasty)},
      {"codes", render(200, RecoveryCodesTemplate{{nasty}, "/account?a=1&b=2"})},
  };
  // The raw text must be absent and the escaped text present; the second check catches a page that
  // drops the value altogether.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(has(c.page, nasty));
    EXPECT_TRUE(has(c.page, escaped));
    EXPECT_EQ(c.page.headers.get("content-type"), "text/html; charset=utf-8");
  }
  // The loop only shows that the escaped text is somewhere in the page. These checks pin it inside
  // quoted attributes, where a raw double quote would end the value early.
  EXPECT_TRUE(has(cases[2].page, "<input type=\"hidden\" name=\"state\" value=\"" + escaped + "\">"));
  EXPECT_TRUE(has(cases[6].page, "name=\"email\" value=\"" + escaped + "\""));
  // A link target is escaped like text: the ampersand between a=1 and b=2 must be written as an
  // entity in the attribute.
  EXPECT_TRUE(has(cases[8].page, "href=\"/account?a=1&amp;b=2\""));
  EXPECT_EQ(cases[0].page.status, 401u);
  EXPECT_EQ(cases[1].page.status, 400u);
}

TEST(Templates, EmptySentencesLeaveNoParagraph) {
  // A default template carries an empty error sentence, which must leave out the whole paragraph,
  // not an empty one.
  auto login = render(200, LoginTemplate{});
  EXPECT_FALSE(has(login, "class=\"error\""));
  EXPECT_TRUE(has(login, "<title>Sign in - MCP</title>"));
  EXPECT_TRUE(has(render(401, LoginTemplate{"Invalid email or password."}),
                  "<p class=\"error\">Invalid email or password.</p>"));
  auto signup = render(409, SignupTemplate{"That address cannot be used.", 12});
  EXPECT_EQ(signup.status, 409u);
  EXPECT_TRUE(has(signup, "<p class=\"muted\">At least 12 characters.</p>"));
  EXPECT_TRUE(has(signup, "<p class=\"error\">That address cannot be used.</p>"));
  // The URI's own percent escape, %40, stays as it is, while its ampersand is escaped for HTML.
  auto enrol = render(200, TotpEnrolTemplate{"JBSWY3DP", "otpauth://totp/MCP:a%40x?secret=JBSWY3DP&issuer=MCP", ""});
  EXPECT_TRUE(has(enrol, "<p>Secret: <code>JBSWY3DP</code></p>"));
  EXPECT_TRUE(has(enrol, "<p><code>otpauth://totp/MCP:a%40x?secret=JBSWY3DP&amp;issuer=MCP</code></p>"));
  EXPECT_FALSE(has(enrol, "class=\"error\""));
  auto account = render(200, AccountTemplate{.email = "a@x", .settings_path = "/instance"});
  EXPECT_FALSE(has(account, "<p class=\"primary\">"));
  EXPECT_FALSE(has(account, "class=\"error\""));
}

TEST(Templates, AccountPageVariants) {
  // Sets every optional part on; the second page below leaves the flags at their defaults and so
  // shows the other branch of each.
  auto admin = render(200, AccountTemplate{.email = "a@x", .settings_path = "/instance", .unused_recovery_codes = 7,
                                           .min_password_length = 12, .is_admin = true, .totp_enrolled = true,
                                           .connected = true});
  EXPECT_TRUE(has(admin, "You are signed in as <code>a@x</code> (administrator)."));
  EXPECT_TRUE(has(admin, "Unused recovery codes: 7."));
  EXPECT_TRUE(has(admin, "<a href=\"/instance\">Manage connection</a>"));
  EXPECT_TRUE(has(admin, "At least 12 characters."));
  auto plain = render(200, AccountTemplate{.email = "b@x", .settings_path = "/instance"});
  EXPECT_TRUE(has(plain, "You are signed in as <code>b@x</code>."));
  EXPECT_TRUE(has(plain, "Two-factor authentication is <strong>off</strong>."));
  EXPECT_TRUE(has(plain, "<a class=\"primary\" href=\"/instance\">Connect &rarr;</a>"));
}

TEST(Templates, AdminRowsOfferTheRightActions) {
  AdminTemplate page{"root@x",
                     {{.email = "root@x", .status = "active", .id = 1, .is_admin = true, .is_active = true, .is_self = true},
                      {.email = "banned@x", .status = "banned", .id = 2},
                      {.email = "twofa@x", .status = "active", .id = 3, .totp_enrolled = true, .is_active = true}},
                     {}};
  auto r = render(200, page);
  // Cuts the body from the account's email to the end of its table row, so a button in one row
  // can't satisfy a check on another. An email that is not on the page makes substr throw.
  auto row = [&](const std::string& email) {
    auto start = r.body.find("<code>" + email + "</code>");
    return r.body.substr(start, r.body.find("</tr>", start) - start);
  };
  EXPECT_NE(row("root@x").find("<span class=\"muted\">You</span>"), std::string::npos);
  // The signed-in administrator's own row carries no form at all, so it offers no action on that
  // account.
  EXPECT_EQ(row("root@x").find("<form"), std::string::npos);
  EXPECT_NE(row("banned@x").find(">Unban<"), std::string::npos);
  EXPECT_EQ(row("banned@x").find("Ban &amp; revoke"), std::string::npos);
  EXPECT_EQ(row("banned@x").find("Reset 2FA"), std::string::npos);
  EXPECT_NE(row("twofa@x").find("Ban &amp; revoke"), std::string::npos);
  // The hidden id must stand directly before the button, which ties the reset to account 3.
  EXPECT_NE(row("twofa@x").find("<input type=\"hidden\" name=\"account_id\" value=\"3\"><button type=\"submit\">Reset 2FA"),
            std::string::npos);
  EXPECT_FALSE(has(r, "No accounts yet."));
  EXPECT_TRUE(has(r, "<td class=\"muted\" colspan=\"2\">No settings.</td>"));
  auto empty = render(200, AdminTemplate{"root@x", {}, {{"k", "v"}}});
  EXPECT_TRUE(has(empty, "<td class=\"muted\" colspan=\"7\">No accounts yet.</td>"));
  EXPECT_TRUE(has(empty, "<tr><td><code>k</code></td><td>v</td></tr>"));
}

TEST(Templates, ErrorPageAndEmptyCodeList) {
  auto forbidden = error_page(403, "Forbidden: administrator access is required.");
  EXPECT_EQ(forbidden.status, 403u);
  EXPECT_TRUE(has(forbidden, "<title>403 - MCP</title>"));
  EXPECT_TRUE(has(forbidden, "<h1>403</h1>"));
  EXPECT_TRUE(has(forbidden, "<p>Forbidden: administrator access is required.</p>"));
  EXPECT_TRUE(forbidden.body.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  auto codes = render(200, RecoveryCodesTemplate{{}, "/account"});
  // An empty list of codes still renders its opening and closing tags.
  EXPECT_TRUE(has(codes, "<ul>\n</ul>"));
}

}  // namespace
}  // namespace orvane::web::templates
