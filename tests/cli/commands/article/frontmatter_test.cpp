/*
 * Checks how article records become YAML front matter and how such files are taken apart again. A
 * record goes through from_article and write into text, and read splits that text at the fences
 * and parses the part between them. render_yaml and parse_yaml are also tried on their own,
 * without fences or body. Most expectations are exact text, so a change of key order, quoting
 * style or error wording shows up here. No command is run and no server is needed.
 */
#include <gmock/gmock.h>

#include "cli/commands/article/frontmatter.h"

namespace orvane::commands::article {
namespace {

using ::testing::HasSubstr;

// Unwraps the digest so that it compares directly with the plain string held in content_sha256.
std::string sha(std::string_view text) { return *frontmatter::sha256_hex(text); }

// The values cover both quoting outcomes: an id beginning with a digit is written in quotes,
// DOC-A-12 stays plain, and the tag holding a colon and a space needs quotes. The literal text in
// WritesTheFileByteForByte repeats these values, so change both together.
ArticleFrontmatter sample() {
  ArticleFrontmatter fm;
  fm.id = "123-45";
  fm.id_readable = "DOC-A-12";
  fm.summary = "Install guide";
  fm.project = "DOC";
  fm.parent = "123-40";
  fm.tags = {"setup", "How to: basics"};
  fm.updated = 1700000000000;
  fm.content_sha256 = "ab12";
  return fm;
}

// Pins the key order, the quoting and the empty line after the closing fence. That empty line
// belongs to the file format and not to the body, which here begins with the heading.
TEST(ArticleFrontmatter, WritesTheFileByteForByte) {
  const std::string body = "# Install guide\n\nRun it.\n";
  auto text = frontmatter::write(sample(), body);
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text,
            "---\n"
            "id: '123-45'\n"
            "id_readable: DOC-A-12\n"
            "summary: Install guide\n"
            "project: DOC\n"
            "parent: '123-40'\n"
            "tags:\n"
            "- setup\n"
            "- 'How to: basics'\n"
            "updated: 1700000000000\n"
            "content_sha256: ab12\n"
            "---\n"
            "\n"
            "# Install guide\n\nRun it.\n");

  // No project, no parent, no tags, a negative time, a digest that begins with a digit.
  models::Article bare;
  // The fields left unset here must still appear as keys: empty text is written as '' and an empty
  // tag list as [], so a file has the same keys whatever the article lacks.
  bare.id = "1-2";
  bare.summary = "s";
  bare.updated = -5;
  bare.content = "x";
  auto fm = ArticleFrontmatter::from_article(bare);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->content_sha256, sha("x"));
  // A digest is hexadecimal, so its first character decides the style: a leading digit gets
  // quotes, a leading letter would stay plain. Working this out from the digest avoids a
  // hand-copied hash in the expected text.
  const std::string digest = sha("x");
  const std::string digest_line =
      (digest[0] >= '0' && digest[0] <= '9') ? "'" + digest + "'" : digest;
  // With an empty body the text still ends in the separating empty line, hence the two line feeds
  // after the last fence.
  EXPECT_EQ(*frontmatter::write(*fm, ""), "---\nid: '1-2'\nid_readable: ''\nsummary: s\nproject: ''\nparent: ''\n"
                                          "tags: []\nupdated: -5\ncontent_sha256: " +
                                              digest_line + "\n---\n\n");
}

TEST(ArticleFrontmatter, FromArticleCopiesTheRecord) {
  models::Article a;
  a.id = "9-1";
  a.idReadable = "KB-1";
  a.summary = "Title";
  a.content = "body";
  a.updated = 42;
  a.project = models::ArticleProjectRef{"0-1", "KB", "Knowledge"};
  a.parentArticle = models::ArticleRef{"9-0", "KB-0", "Parent"};
  a.tags = {{"t1", "one"}, {"t2", "two"}};
  auto fm = ArticleFrontmatter::from_article(a);
  ASSERT_TRUE(fm);
  // The aggregate follows the field order id, id_readable, summary, project, parent, tags,
  // updated, digest. The project is reduced to its short name KB, the parent to its internal id
  // 9-0 and not KB-0, and each tag to its name.
  EXPECT_EQ(*fm, (ArticleFrontmatter{"9-1", "KB-1", "Title", "KB", "9-0", {"one", "two"}, 42, sha("body")}));
}

// Each text is written in the expected style and reads back unchanged, as a
// key's value and as a tag.
TEST(ArticleFrontmatter, ScalarStylesRoundTrip) {
  // In the block forms, the sign after the bar says how the text ends: minus for no final line
  // feed, no sign for one, plus for more. The digit 2 states the indentation when the text begins
  // with a space or an empty line. So " lead\nx" becomes "|2-" and its first line has three
  // spaces, two of indentation and one of its own. Text that a block cannot show faithfully, such
  // as a space before a line end or a carriage return, falls back to double quotes.
  struct Case {
    std::string value, written;
  } cases[] = {
      {"", "''"},
      {"123-45", "'123-45'"},
      {"DOC-A-12", "DOC-A-12"},
      {"~", "'~'"},
      {"null", "'null'"},
      {"NULL", "'NULL'"},
      {"Yes", "'Yes'"},
      {"off", "'off'"},
      {"FALSE", "'FALSE'"},
      {"nan", "'nan'"},
      {"Nil", "'Nil'"},
      {"+1", "'+1'"},
      {"-x", "'-x'"},
      {".hidden", "'.hidden'"},
      {"0x1F", "'0x1F'"},
      {"it's", "it's"},
      {"'quoted'", "'''quoted'''"},
      {"How to: basics", "'How to: basics'"},
      {"ends with:", "'ends with:'"},
      {"a:b", "a:b"},
      {"a #b", "'a #b'"},
      {"a#b", "a#b"},
      {"#tag", "'#tag'"},
      {"[x]", "'[x]'"},
      {"*star", "'*star'"},
      {"? q", "'? q'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"tab\there", "\"tab\\there\""},
      {"bell\a", "\"bell\\a\""},
      {"bom\xEF\xBB\xBF", "\"bom\\uFEFF\""},
      {"sep\xE2\x80\xA8x", "\"sep\\Lx\""},
      {"say \"hi\"", "say \"hi\""},
      {"\xC3\x9Cml\xC3\xA4ut \xF0\x9F\x98\x80", "\xC3\x9Cml\xC3\xA4ut \xF0\x9F\x98\x80"},
      {"one\ntwo", "|-\n  one\n  two"},
      {"one\n", "|\n  one"},
      {"one\n\n", "|+\n  one\n"},
      {"\n", "|2+\n"},
      {" lead\nx", "|2-\n   lead\n  x"},
      {"\nafter", "|2-\n\n  after"},
      {"a\n\nb", "|-\n  a\n\n  b"},
      {"---\n...", "|-\n  ---\n  ..."},
      {"trailing \nx", "\"trailing \\nx\""},
      {"crlf\r\nx", "\"crlf\\r\\nx\""},
      {"x\n ", "\"x\\n \""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},  // read back as the same text
  };
  for (const auto& c : cases) {
    ArticleFrontmatter fm;
    fm.summary = c.value;
    // The second tag gives the tested one a known following line, so the check below can see
    // exactly where the scalar ends.
    fm.tags = {c.value, "plain"};
    auto yaml = frontmatter::render_yaml(fm);
    ASSERT_TRUE(yaml) << c.value;
    // The neighbouring project line fixes the end of the value. For "one\n\n" the pattern supplies
    // the last line feed: "|+", "  one" and then an empty line before project.
    EXPECT_THAT(*yaml, HasSubstr("\nsummary: " + c.written + "\nproject: ''\n")) << c.value;
    EXPECT_THAT(*yaml, HasSubstr("\ntags:\n- " + c.written + "\n- plain\n")) << c.value;
    auto back = frontmatter::parse_yaml(*yaml);
    ASSERT_TRUE(back) << c.value << ": " << back.error().to_string() << "\n" << *yaml;
    // Comparing the whole record also catches a scalar that spills over into the keys after it.
    EXPECT_EQ(*back, fm) << c.value << "\n" << *yaml;
  }

  ArticleFrontmatter invalid;
  // The byte FF cannot occur in UTF-8, so this text has no YAML form and write must fail. The
  // outer message names the step, the root cause the key.
  invalid.summary = "bad \xFF byte";
  auto failed = frontmatter::write(invalid, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "serialize frontmatter");
  EXPECT_THAT(failed.error().root_message(), HasSubstr("summary"));
}

// write puts one empty line before the body and read takes one line ending away, so a body's own
// leading line feeds survive. The body with --- lines shows that the first closing fence ends the
// front matter and later ones are text.
TEST(ArticleFrontmatter, ReadGivesBackWhatWriteMade) {
  for (std::string body : {"", "text", "\nstarts with a line feed", "\r\nstarts with CRLF",
                           "a\n---\nb\n---\n", "\n\ntwo empty lines first\n"}) {
    auto text = frontmatter::write(sample(), body);
    ASSERT_TRUE(text);
    auto doc = frontmatter::read(*text);
    ASSERT_TRUE(doc) << body << ": " << doc.error().to_string();
    EXPECT_EQ(doc->frontmatter, sample());
    EXPECT_EQ(doc->body, body);
  }
}

// After the closing fence at most one empty line is dropped: three line feeds after the second
// fence leave a body of one. Carriage returns at the end of a fence line are tolerated, and a
// comment alone between the fences gives an empty record.
TEST(ArticleFrontmatter, ReadSplitsFences) {
  struct Case {
    std::string text;
    std::string id, body;
  } cases[] = {
      {"---\n---\n", "", ""},
      {"---\n---", "", ""},
      {"---\n---\n\n", "", ""},
      {"---\n---\r\n", "", ""},
      {"---\n---\n\n\n", "", "\n"},
      {"---\n# only a comment\n\n---\nbody", "", "body"},
      {"---\r\nid: a\r\n---\r\n\r\nbody\r\n", "a", "body\r\n"},
      {"---\nid: a\n---\r\r\nb", "a", "b"},
      {"---\nid: a\n---\n\nx\n---\nid: b\n", "a", "x\n---\nid: b\n"},
      {"---\nid: a\n---\n---\n", "a", "---\n"},
  };
  for (const auto& c : cases) {
    auto doc = frontmatter::read(c.text);
    ASSERT_TRUE(doc) << c.text << ": " << doc.error().to_string();
    EXPECT_EQ(doc->frontmatter.id, c.id) << c.text;
    EXPECT_EQ(doc->body, c.body) << c.text;
  }
}

// The failures come in order: opening fence, closing fence, then YAML. The unclosed list without a
// closing fence therefore reports the fence, while the same list between two fences reports the
// parse. The opening fence must be the very first bytes, so a byte order mark, an empty line or a
// trailing space spoils it.
TEST(ArticleFrontmatter, ReadFailures) {
  const std::string opening =
      "missing opening `---` frontmatter fence; file was not produced by `orvane article pull`";
  const std::string closing = "missing closing `---` frontmatter fence";
  // An empty cause in a YAML case matches any text, which leaves the check for a line position.
  // The number 9223372036854775808 is one above the largest signed 64-bit value, so it must be
  // refused and not wrapped.
  struct Case {
    std::string text, message, cause;
  } cases[] = {
      {"", opening, ""},
      {"--", opening, ""},
      {"---", opening, ""},
      {"\xEF\xBB\xBF---\n---\n", opening, ""},
      {"\n---\n---\n", opening, ""},
      {"--- \n---\n", opening, ""},
      {"----\n---\n", opening, ""},
      {"---\n", closing, ""},
      {"---\nid: a\n ---\n--- \n----\nbody", closing, ""},
      {"---\nid: [unclosed\nno fence", closing, ""},
      {"---\nid: a\nid: b\n---\n", "parse YAML frontmatter", "duplicate key `id`"},
      {"---\n- a\n- b\n---\n", "parse YAML frontmatter", "expected a mapping"},
      {"---\njust text\n---\n", "parse YAML frontmatter", "expected a mapping"},
      {"---\nid: [unclosed\n---\n", "parse YAML frontmatter", ""},
      {"---\n,N\n---\n", "parse YAML frontmatter", "did not find expected node content"},
      {"---\n,NP\nid: a\n---\n", "parse YAML frontmatter", "did not find expected node content"},
      {"---\nupdated: soon\n---\n", "parse YAML frontmatter", "updated: invalid value `soon`"},
      {"---\nupdated: '5'\n---\n", "parse YAML frontmatter", "updated: invalid type: string `5`"},
      {"---\nupdated:\n---\n", "parse YAML frontmatter", "updated: invalid type: null"},
      {"---\nupdated: 9223372036854775808\n---\n", "parse YAML frontmatter", "updated: invalid value"},
      {"---\ntags: one\n---\n", "parse YAML frontmatter", "tags: invalid type: a scalar"},
      {"---\ntags: ~\n---\n", "parse YAML frontmatter", "tags: invalid type: null"},
      {"---\ntags:\n- [nested]\n---\n", "parse YAML frontmatter", "tags: invalid type: a sequence"},
      {"---\nsummary:\n  a: b\n---\n", "parse YAML frontmatter", "summary: invalid type: a mapping"},
  };
  for (const auto& c : cases) {
    auto doc = frontmatter::read(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().message(), c.message) << c.text;
    // YAML failures carry exactly one cause, which says what is wrong and where. Fence failures
    // carry none, as the message already says it all.
    if (c.message == "parse YAML frontmatter") {
      ASSERT_EQ(doc.error().causes().size(), 1u) << c.text;
      EXPECT_THAT(doc.error().causes()[0], HasSubstr(c.cause)) << c.text;
      EXPECT_THAT(doc.error().causes()[0], HasSubstr("line")) << c.text;
    } else {
      EXPECT_TRUE(doc.error().causes().empty()) << c.text;
    }
  }
}

// Unknown keys are skipped whatever they hold, and key names are case-sensitive, so Id does not
// set id. A key with nothing after it gives an empty text or tag list, but ~ and null in a text
// field are kept as those very letters. The number 123 becomes text, and -0x10 is read as -16.
TEST(ArticleFrontmatter, ReadsKeysLeniently) {
  auto doc = frontmatter::read(
      "---\n"
      "extra:\n  nested: {a: 1}\n  list: [1, 2]\n"
      "other: [x, y]\n"
      "parent:\n"
      "summary: ~\n"
      "project: null\n"
      "id_readable: 123\n"
      "tags:\n"
      "updated: -0x10\n"
      "Id: ignored\n"
      "---\n");
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(doc->frontmatter, (ArticleFrontmatter{"", "123", "~", "null", "", {}, -16, ""}));

  auto empty_tags = frontmatter::read("---\ntags: []\nid: x\n---\n");
  ASSERT_TRUE(empty_tags);
  EXPECT_TRUE(empty_tags->frontmatter.tags.empty());
  // A key that is absent leaves the default, so a file without a time counts as time 0.
  EXPECT_EQ(empty_tags->frontmatter.updated, 0);
}

// The first two are the well-known SHA-256 results for the empty text and for abc. The last check
// shows that line endings are not normalised, so turning LF into CRLF changes the digest.
TEST(ArticleFrontmatter, DigestIsOverTheExactBytes) {
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(sha("a\n"), sha("a\r\n"));
}

}  // namespace
}  // namespace orvane::commands::article
