#include "base/member_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::json {
namespace {

// Several names sought at once, each found alone, whole or a byte at a time:
// a name that is the start of another, or another's start, is not it.
TEST(MemberScanner, FindsEachSoughtMemberOnItsOwn) {
  struct Case {
    const char* name;
    std::string text;
    std::string id;
    std::string id_readable;
  } cases[] = {
      {"both, in either order", R"({"idReadable":"P-1","summary":"s","id":"2-1"})", R"("2-1")", R"("P-1")"},
      {"names sharing a start", R"({"idR":1,"idReadableX":2,"i":3,"idReadable":"P-2"})", "", R"("P-2")"},
      {"nested ones passed over", R"({"items":[{"id":"x","idReadable":"y"}],"id":7})", "7", ""},
      {"one given twice", R"({"id":1,"idReadable":"P-1","id":2})", "", R"("P-1")"},
      {"a value of another kind", R"({"idReadable":["P-1"],"id":true})", "", ""},
      {"not an object", R"(["id","idReadable"])", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemberScanner whole{"id", "idReadable"};
    whole.feed(c.text);
    EXPECT_EQ(whole.value(0), c.id);
    EXPECT_EQ(whole.value(1), c.id_readable);
    MemberScanner bytewise{"id", "idReadable"};
    for (char ch : c.text) bytewise.feed(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise.value(0), c.id);
    EXPECT_EQ(bytewise.value(1), c.id_readable);
  }
}

// A value is reported only from a text that is JSON so far: malformed
// values, names, members and what follows the object report nothing, for
// the value may be anything such a text meant.
TEST(MemberScanner, ReportsNothingFromMalformedText) {
  struct Case {
    std::string text;
    std::string id;  // "": nothing
  } cases[] = {
      // Numbers, good and bad.
      {R"({"id":0})", "0"},
      {R"({"id":-12})", "-12"},
      {R"({"id":1.5e+3})", "1.5e+3"},
      {R"({"id":2E-2 })", "2E-2"},
      {R"({"id":-})", ""},
      {R"({"id":1.})", ""},
      {R"({"id":.5})", ""},
      {R"({"id":01})", ""},
      {R"({"id":-01})", ""},
      {R"({"id":1e})", ""},
      {R"({"id":1e+})", ""},
      {R"({"id":1-2})", ""},
      {R"({"id":--1})", ""},
      {R"({"id":+1})", ""},
      {R"({"id":1x})", ""},
      {R"({"id":1 2})", ""},
      // Strings, good and bad.
      {R"({"id":"a\u00e9\n"})", R"("a\u00e9\n")"},
      {R"({"id":"unterminated)", ""},
      {R"({"id":"a\qb"})", ""},
      {R"({"id":"\u12g4"})", ""},
      {"{\"id\":\"a\nb\"}", ""},
      // Literals, and other members' values.
      {R"({"id":tru})", ""},
      {R"({"id":nul,"x":1})", ""},
      {R"({"a":true,"b":null,"c":false,"id":3})", "3"},
      {R"({"a":tru,"id":3})", ""},
      {R"({"a":-,"id":3})", ""},
      {R"({"a":"\x","id":3})", ""},
      {R"({"a":x,"id":3})", ""},
      {R"({"a":["\x"],"id":3})", ""},
      // Between members, and after the object.
      {R"({"id":3,})", ""},
      {R"({"id":3 "x":1})", ""},
      {R"({"id" 3})", ""},
      {R"({"i\d":1,"id":3})", ""},
      {R"({"id":3} )", "3"},
      {R"({"id":3}x)", ""},
      {std::string(R"({"id":3})") + '\0' + R"({"id":4})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MemberScanner whole{"id"};
    whole.feed(c.text);
    EXPECT_EQ(whole.value(0), c.id);
    MemberScanner bytewise{"id"};
    for (char ch : c.text) bytewise.feed(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise.value(0), c.id);
  }
}

}  // namespace
}  // namespace orvane::json
