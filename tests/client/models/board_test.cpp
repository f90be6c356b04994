// Agile boards and the "$type"-tagged colour coding and swimlane variants.
#include "client/models/board.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/models/record_cases.h"

namespace orvane::models {
namespace {

using testing::check_records;

// Takes one board through decode, print and decode again. The comparison with the golden text pins
// member order, omissions and layout; the later comparisons show that printing loses nothing the
// record holds.
TEST(BoardRecord, FullReadPrintsAsGolden) {
  auto board = record::decode<AgileBoard>(testing::fixture("board_full.json"));
  ASSERT_TRUE(board) << board.error().to_string();
  EXPECT_EQ(record::encode(*board), testing::golden("board_full.pretty.json"));
  ASSERT_TRUE(board->colorCoding);
  // A successful decode does not prove the kind was recognised, because a tag the variant does not
  // know also decodes, to Unknown. The alternative is therefore checked by itself, here and for
  // the swimlanes.
  EXPECT_TRUE(std::holds_alternative<ColorCoding::ProjectBased>(board->colorCoding->kind));
  ASSERT_TRUE(board->swimlaneSettings);
  EXPECT_TRUE(std::holds_alternative<SwimlaneSettings::IssueBased>(board->swimlaneSettings->kind));

  // The printed board reads back to the same record, on both routes.
  auto again = record::decode<AgileBoard>(record::encode(*board));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_TRUE(*again == *board);
  // This route passes through the in-memory JSON value instead of text, so to_value and
  // decode_value are held to the same result as encode and decode.
  auto value = record::decode_value<AgileBoard>(record::to_value(*board));
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_TRUE(*value == *board);
}

// In each row the first text is decoded and the second is what the record prints. A second text
// starting with `!` means the decode must fail, and the rest is a part of the error message, not
// the whole of it.
TEST(BoardRecord, Members) {
  // A missing list reads as empty and an empty one is not printed, yet a null list is refused.
  // Optional members treat null and missing alike, while a present false is kept and printed, so
  // false stays distinct from absent. Errors in nested records carry the path from the board down,
  // such as `columnSettings.columns[0].ordinal`.
  check_records<AgileBoard>({
      // The list projection prints only id and name.
      {R"({"id":"1","name":"B"})", R"({"id":"1","name":"B"})"},
      {R"({"id":"1","name":"B","projects":[],"sprints":[],"orphansAtTheTop":null,)"
       R"("status":null,"columnSettings":null,"colorCoding":null,"owner":null})",
       R"({"id":"1","name":"B"})"},
      {R"({"id":"1","name":"B","orphansAtTheTop":false,"hideOrphansSwimlane":true})",
       R"({"id":"1","name":"B","orphansAtTheTop":false,"hideOrphansSwimlane":true})"},
      {R"({"id":"1"})", "!missing member `name`"},
      {R"({})", "!missing member `id`"},
      {R"({"id":"1","name":null})", "!invalid type: null, expected text"},
      {R"({"id":"1","name":"B","projects":null})", "!expected a list"},
      {R"({"id":"1","name":"B","sprints":null})", "!expected a list"},
      {R"({"id":"1","name":"B","orphansAtTheTop":"no"})", "!expected a boolean"},
      {R"({"id":"1","name":"B","$type":"Agile","id":"2"})", "!repeated member `id`"},
      // One malformed element anywhere fails the whole board.
      {R"({"id":"1","name":"B","sprints":[{"id":"s"}]})", "!missing member `name` at `sprints[0]`"},
      {R"({"id":"1","name":"B","projects":[{"id":"p"}]})",
       "!missing member `shortName` at `projects[0]`"},
      {R"({"id":"1","name":"B","columnSettings":{"columns":[{"ordinal":"1"}]}})",
       "!expected a 64-bit integer at `columnSettings.columns[0].ordinal`"},
      {R"({"id":"1","name":"B","colorCoding":{"$type":"ProjectBasedColorCoding",)"
       R"("projectColors":[{"project":{"id":"0-1"}}]}})",
       "!missing member `shortName` at `colorCoding.projectColors[0].project`"},
  });
}

// Unlike the board, these records require no member of their own: what is missing takes a default,
// and the defaults are printed.
TEST(BoardRecord, SettingsRecords) {
  // Null is handled at two levels. A null `wipLimit` is left out of the output, but inside a
  // present one `min` and `max` are written as null, so `{}` prints with both. Integers must be
  // written as integers: 2.0 is refused although its value is whole.
  check_records<AgileColumn>({
      {R"({"wipLimit":null})",
       R"({"id":"","presentation":"","ordinal":0,"isResolved":false,"fieldValues":[]})"},
      {R"({"wipLimit":{"id":"w","min":null,"max":4}})",
       R"({"id":"","presentation":"","ordinal":0,"isResolved":false,)"
       R"("wipLimit":{"id":"w","min":null,"max":4},"fieldValues":[]})"},
      {R"({"wipLimit":{}})",
       R"({"id":"","presentation":"","ordinal":0,"isResolved":false,)"
       R"("wipLimit":{"id":"","min":null,"max":null},"fieldValues":[]})"},
      {R"({"wipLimit":{"max":2.5}})", "!expected a 64-bit integer at `wipLimit.max`"},
      {R"({"wipLimit":{"min":"1"}})", "!expected a 64-bit integer"},
      {R"({"ordinal":null})", "!expected a 64-bit integer"},
      {R"({"ordinal":2.0})", "!floating point `2.0`, expected a 64-bit integer"},
      {R"({"isResolved":null})", "!expected a boolean"},
      {R"({"fieldValues":null})", "!expected a list"},
  });
  // Empty lists are printed here, unlike the board's `projects` and `sprints`. A null element
  // fails the list at its index rather than becoming empty text.
  check_records<AgileStatus>({
      {R"({})", R"({"id":"","valid":false,"hasJobs":false,"errors":[],"warnings":[]})"},
      {R"({"errors":null})", "!expected a list"},
      {R"({"warnings":["a",null]})", "!invalid type: null, expected text at `warnings[1]`"},
  });
  // The settings default freely, but a sprint nested in them still needs its `name`, so a partial
  // `defaultSprint` fails the whole record.
  check_records<SprintsSettings>({
      {R"({"explicitQuery":null,"$type":"SprintsSettings"})",
       R"({"id":"","disableSprints":false,"isExplicit":false,"cardOnSeveralSprints":false,)"
       R"("hideSubtasksOfCards":false})"},
      {R"({"disableSprints":null})", "!expected a boolean"},
      {R"({"defaultSprint":{"id":"s"}})", "!missing member `name` at `defaultSprint`"},
  });
  // Two nulls in one element end differently: the optional `field` is omitted, while the text
  // `presentation` becomes empty and is printed.
  check_records<AgileCardSettings>({
      {R"({"fields":[{"field":null,"presentation":null}]})",
       R"({"id":"","fields":[{"id":"","presentation":""}]})"},
      {R"({"fields":null})", "!expected a list"},
  });
}

// The tag picks the kind, and only then are the other members judged. That is why members may
// precede the tag, and why wrong types are harmless under an unknown tag but fail under a known
// one.
TEST(BoardVariants, TagHandling) {
  // Tags match exactly, including case. A tag that is text but unknown gives Unknown; a missing,
  // null or numeric tag is an error. In the array form the length in the message leaves out the
  // tag: the last row has four elements and reports 3.
  check_records<ColorCoding>({
      {R"({"$type":"FieldBasedColorCoding"})", R"({"$type":"FieldBasedColorCoding","id":""})"},
      {R"({"$type":"FieldBasedColorCoding","id":"c","prototype":{"id":null,"name":"Priority"}})",
       R"({"$type":"FieldBasedColorCoding","id":"c","prototype":{"id":"","name":"Priority"}})"},
      // The tag may stand anywhere.
      {R"({"id":"c","projectColors":[],"$type":"ProjectBasedColorCoding"})",
       R"({"$type":"ProjectBasedColorCoding","id":"c","projectColors":[]})"},
      {R"({"$type":"ProjectBasedColorCoding"})",
       R"({"$type":"ProjectBasedColorCoding","id":"","projectColors":[]})"},
      // Unknown and mis-cased tags keep nothing, even members a known kind refuses.
      {R"({"id":5,"$type":"SomethingElse","projectColors":null})", R"({"$type":"Unknown"})"},
      {R"({"$type":"fieldBasedColorCoding","id":"c"})", R"({"$type":"Unknown"})"},
      {R"({"$type":"Unknown"})", R"({"$type":"Unknown"})"},
      {R"({"id":"c"})", "!missing member `$type`"},
      {R"({"$type":null})", "!invalid type: null, expected text at `$type`"},
      {R"({"$type":3})", "!invalid type: integer `3`, expected text"},
      {R"({"$type":"ProjectBasedColorCoding","projectColors":null})", "!expected a list"},
      {R"("FieldBasedColorCoding")", "!expected tagged record ColorCoding"},
      // The array form: the tag, then the members of the chosen kind.
      {R"(["FieldBasedColorCoding","c",["p","Priority"]])",
       R"({"$type":"FieldBasedColorCoding","id":"c","prototype":{"id":"p","name":"Priority"}})"},
      {R"(["Other",1,2,3])", R"({"$type":"Unknown"})"},
      {R"([])", "!missing member `$type`"},
      {R"(["FieldBasedColorCoding","c",null,"extra"])", "!invalid length 3"},
  });
  // A repeated tag fails even when both copies are equal, and also for a kind that would have
  // decoded to Unknown and kept nothing.
  for (const char* doubled : {R"({"$type":"FieldBasedColorCoding","$type":"FieldBasedColorCoding"})",
                              R"({"$type":"Other","id":"c","$type":"Other"})"}) {
    auto r = record::decode<ColorCoding>(doubled);
    // Must stop the test on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(r) << doubled;
    EXPECT_NE(r.error().message().find("repeated member `$type`"), std::string::npos);
  }

  // The first row puts `values` ahead of the tag, so its elements can be decoded only once the
  // kind is known. Null text inside an element becomes empty, a null `defaultCardType` is omitted,
  // and a tag that is merely close to a known one falls to Unknown without an error.
  check_records<SwimlaneSettings>({
      {R"({"values":[{"name":null}],"$type":"AttributeBasedSwimlaneSettings","enabled":true})",
       R"({"$type":"AttributeBasedSwimlaneSettings","id":"","enabled":true,)"
       R"("values":[{"id":"","name":"","presentation":""}]})"},
      {R"({"$type":"IssueBasedSwimlaneSettings","defaultCardType":null})",
       R"({"$type":"IssueBasedSwimlaneSettings","id":"","enabled":false,"values":[]})"},
      {R"({"$type":"IssueBasedSwimlaneSettings","enabled":null})", "!expected a boolean"},
      {R"({"$type":"AttributeBasedSwimlaneSettings","values":null})", "!expected a list"},
      {R"({"$type":"AttributeBasedSwimlanes"})", R"({"$type":"Unknown"})"},
  });
  // Null and missing text both read as empty and are printed.
  check_records<FieldStyle>({
      {R"({"background":null})", R"({"id":"","background":"","foreground":""})"},
  });
}

}  // namespace
}  // namespace orvane::models
