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

}  // namespace
}  // namespace orvane::json
