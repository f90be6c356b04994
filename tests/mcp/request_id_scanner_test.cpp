/*
 * Runs each message through two scanners, one fed the whole text and one fed single bytes, and
 * expects the same id from both, so the answer cannot depend on where the input is split. An id
 * counts only as a key of the outermost object, not deeper down or inside a string. An empty
 * result stands for a missing, null, object, repeated or over-long id, and for a number at the
 * very end of the input, where 7 could still grow into 70.
 */
#include "mcp/request_id_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::mcp {
namespace {

// The top-level "id" of a message streamed past, whole or a byte at a time.
TEST(RequestIdScanner, FindsTheTopLevelIdAlone) {
  const std::string long_id = "\"" + std::string(RequestIdScanner::kMaxIdBytes, 'x') + "\"";
  // The bound counts the quotes: this id is exactly kMaxIdBytes long, while long_id above is two
  // bytes over.
  const std::string longest_id = "\"" + std::string(RequestIdScanner::kMaxIdBytes - 2, 'x') + "\"";
  struct Case {
    const char* name;
    std::string message;
    // The id's bytes as the message spells them, quotes and escapes kept.
    std::string id;
  } cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"items":[1,2]}})", "2"},
      {"id last", R"({"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":"b"}},"id":7})", "7"},
      {"id last, the line cut after it", R"({"jsonrpc":"2.0","params":{},"id":7)", ""},
      {"ids nested in params", R"({"jsonrpc":"2.0","params":{"id":5,"list":[{"id":6}]},"method":"x"})", ""},
      {"nested ids before the top-level one", R"({"params":{"id":5,"list":[[{"id":6}]]},"id":8})", "8"},
      {"id inside strings", R"({"method":"\"id\":3","params":{"text":"{\"id\":4}"},"x":"id"})", ""},
      {"escaped quotes and backslashes", R"({"params":{"t":"say \"}\" \\","u":["\\\"]"]},"id":10})", "10"},
      {"brackets inside nested strings", R"({"params":[1,"]",{"id":2},"}"],"id":3})", "3"},
      {"string id", R"({"id":"abc-1","method":"x"})", R"("abc-1")"},
      {"string id with escapes", R"({"id":"a\"b\\","method":"x"})", R"("a\"b\\")"},
      {"string id at the bound", R"({"id":)" + longest_id + "}", longest_id},
      {"string id over the bound", R"({"id":)" + long_id + R"(,"method":"x"})", ""},
      {"white space everywhere", " {\r\n \"id\" :\t-3 , \"x\" : 1 } ", "-3"},
      {"no id", R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {"a null id", R"({"id":null,"method":"ping"})", ""},
      {"an object id", R"({"id":{"n":1},"method":"ping"})", ""},
      {"two ids", R"({"id":1,"method":"ping","id":2})", ""},
      {"a longer key", R"({"idx":1,"xid":2})", ""},
      {"a key spelled with an escape", R"({"i\u0064":1})", ""},
      {"members after the object", R"({"method":"x"},"id":4)", ""},
      {"not an object", R"([{"jsonrpc":"2.0","id":1}])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestIdScanner whole;
    whole.feed(c.message);
    EXPECT_EQ(whole.id(), c.id);
    RequestIdScanner bytewise;
    // The view points at the loop's own char, overwritten on the next turn, so the scanner must
    // keep the id's bytes itself.
    for (char ch : c.message) bytewise.feed(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise.id(), c.id);
  }
}

}  // namespace
}  // namespace orvane::mcp
