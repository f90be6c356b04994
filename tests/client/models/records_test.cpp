// Member rules of the sprint, user, content, link, history, command, server
// and article records.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/models/activity.h"
#include "client/models/article.h"
#include "client/models/command.h"
#include "client/models/content.h"
#include "client/models/link.h"
#include "client/models/record_cases.h"
#include "client/models/server.h"
#include "client/models/sprint.h"
#include "client/models/user.h"

namespace orvane::models {
namespace {

using testing::check_records;

TEST(SprintRecord, Members) {
  // `id` and `name` are required, and `id` is reported first when both are missing. `start` and
  // `finish` accept null and are written as null when unset, but the two flags refuse it. Times
  // must be plain integers within 64 signed bits: 1e12 fails for its exponent form, and
  // 9223372036854775808 is one above the largest value.
  check_records<Sprint>({
      {R"({"id":"1","name":"S"})",
       R"({"id":"1","name":"S","isCurrent":false,"start":null,"finish":null,"archived":false})"},
      {R"({"archived":true,"finish":2,"$type":"Sprint","start":-1,"isCurrent":true,"name":"S","id":"1"})",
       R"({"id":"1","name":"S","isCurrent":true,"start":-1,"finish":2,"archived":true})"},
      {R"({"id":"1","name":"S","start":null,"finish":null})",
       R"({"id":"1","name":"S","isCurrent":false,"start":null,"finish":null,"archived":false})"},
      {R"({"id":"1"})", "!missing member `name`"},
      {R"({})", "!missing member `id`"},
      {R"({"name":"S"})", "!missing member `id`"},
      {R"({"id":"1","name":null})", "!invalid type: null, expected text"},
      {R"({"id":1,"name":"S"})", "!invalid type: integer `1`, expected text"},
      {R"({"id":"1","name":"S","isCurrent":null})", "!invalid type: null, expected a boolean"},
      {R"({"id":"1","name":"S","archived":null})", "!invalid type: null, expected a boolean"},
      {R"({"id":"1","name":"S","start":1.5})", "!expected a 64-bit integer"},
      {R"({"id":"1","name":"S","start":1e12})", "!expected a 64-bit integer"},
      {R"({"id":"1","name":"S","start":"1"})", "!expected a 64-bit integer"},
      {R"({"id":"1","name":"S","finish":9223372036854775808})", "!invalid value"},
  });
  // A repeated member is an error even when both copies hold the same value, so neither copy
  // silently wins.
  EXPECT_FALSE(record::decode<Sprint>(R"({"id":"1","name":"S","name":"S"})"));
}

TEST(UserRecords, Members) {
  // No member is required here, and null reads as "" for the four text members. `banned` is the
  // strict one: null and the text "false" are both refused.
  check_records<User>({
      {R"({"login":"ada","fullName":"Ada"})",
       R"({"id":"","login":"ada","fullName":"Ada","email":"","banned":false})"},
      {R"({"email":null,"fullName":null,"id":null,"login":null})",
       R"({"id":"","login":"","fullName":"","email":"","banned":false})"},
      {R"({"banned":null})", "!invalid type: null, expected a boolean"},
      {R"({"banned":"false"})", "!invalid type: string \"false\", expected a boolean"},
      {R"({"email":5})", "!expected text"},
  });
  // Author keeps just `login` and `fullName`; other members of a full user, such as `email` and
  // `$type`, are ignored without an error.
  check_records<Author>({
      {R"({"$type":"User","email":"a@b","login":"ada"})", R"({"login":"ada","fullName":""})"},
      {R"(null)", "!invalid type: null, expected record Author"},
  });
}

TEST(ContentRecords, Members) {
  // `created` and `updated` stay null when unset, so a comment with no known time differs from one
  // at time 0. An absent `author` gives an empty author, but a null one is refused.
  check_records<IssueComment>({
      {R"({"id":"c","created":null,"text":null})",
       R"({"id":"c","created":null,"updated":null,"text":"","author":{"login":"","fullName":""}})"},
      {R"({"id":"c","created":5,"updated":6,"author":{"login":"a"}})",
       R"({"id":"c","created":5,"updated":6,"text":"","author":{"login":"a","fullName":""}})"},
      {R"({"id":"c","author":null})", "!invalid type: null, expected record Author"},
      {R"({"text":"t"})", "!missing member `id`"},
  });
  // Attachments are stricter than comments: the members tried here with null all refuse it, and an
  // absent `created` becomes 0 and not null.
  check_records<Attachment>({
      {R"({"id":"a"})",
       R"({"id":"a","name":"","url":"","size":0,"mimeType":"","created":0,)"
       R"("author":{"login":"","fullName":""}})"},
      {R"({"name":"f"})", "!missing member `id`"},
      {R"({"id":"a","size":null})", "!invalid type: null, expected a 64-bit integer"},
      {R"({"id":"a","mimeType":null})", "!invalid type: null, expected text"},
      {R"({"id":"a","created":null})", "!invalid type: null, expected a 64-bit integer"},
      {R"({"id":"a","name":null})", "!invalid type: null, expected text"},
  });
  // An absent `duration` becomes a record of 0 minutes, but null is refused. Minutes must be
  // written as an integer: 90.0 and "90" fail although both could be read as 90.
  check_records<WorkItem>({
      {R"({"duration":{"minutes":90},"author":{"login":"a"}})",
       R"({"date":0,"duration":{"minutes":90,"presentation":""},)"
       R"("author":{"login":"a","fullName":""},"text":""})"},
      {R"({})",
       R"({"date":0,"duration":{"minutes":0,"presentation":""},)"
       R"("author":{"login":"","fullName":""},"text":""})"},
      {R"({"text":null})", "!invalid type: null, expected text"},
      {R"({"duration":null})", "!expected record WorkDuration"},
      {R"({"duration":{"minutes":90.0}})", "!expected a 64-bit integer"},
      {R"({"duration":{"minutes":"90"}})", "!expected a 64-bit integer"},
  });
  // Negative minutes are kept as they are, with no lower limit at 0.
  check_records<WorkItemFull>({
      {R"({"duration":{"minutes":-5,"presentation":"-5m"}})",
       R"({"id":"","date":0,"duration":{"minutes":-5,"presentation":"-5m"},)"
       R"("author":{"login":"","fullName":""},"text":""})"},
      {R"({"id":null})", "!invalid type: null, expected text"},
  });
}

TEST(LinkRecords, Members) {
  // An unset `id` or `direction` is left out of the output, and an unknown member such as `verb`
  // is dropped. Null is accepted for `direction` and for `directed`, where it means false, but not
  // for `id`, `linkType` or `issues`. A linked issue needs `idReadable`, and the error names its
  // place in the list.
  check_records<IssueLink>({
      {R"({})", R"({"linkType":{"name":"","directed":false},"issues":[]})"},
      {R"({"direction":null,"verb":"blocks","linkType":{"name":null,"directed":null}})",
       R"({"linkType":{"name":"","directed":false},"issues":[]})"},
      {R"({"id":"7-1","direction":"INWARD","linkType":{"name":"Depend","localizedName":"D",)"
       R"("sourceToTarget":"depends on","targetToSource":"is required for","directed":true},)"
       R"("issues":[{"idReadable":"A-2","summary":"x","resolved":3}]})",
       R"({"id":"7-1","direction":"INWARD","linkType":{"name":"Depend","localizedName":"D",)"
       R"("sourceToTarget":"depends on","targetToSource":"is required for","directed":true},)"
       R"("issues":[{"idReadable":"A-2","summary":"x","description":"","resolved":3,)"
       R"("customFields":[]}]})"},
      {R"({"id":null})", "!invalid type: null, expected text"},
      {R"({"linkType":null})", "!expected record IssueLinkType"},
      {R"({"issues":null})", "!expected a list"},
      {R"({"issues":[{"summary":"no id"}]})", "!missing member `idReadable` at `issues[0]`"},
      {R"({"linkType":{"directed":"yes"}})", "!expected a boolean"},
  });

  // The side is chosen by `direction` alone. Exactly "INWARD" takes `targetToSource`; lower case,
  // a leading space, "BOTH" or no direction takes `sourceToTarget`. There is no fallback to the
  // other side, so "INWARD" with only "blocks" set gives no verb, and so does "BOTH" with only "x"
  // set.
  struct VerbCase {
    std::optional<std::string> direction;
    std::optional<std::string> outward, inward, verb;
  } cases[] = {
      {"INWARD", "blocks", std::nullopt, std::nullopt},
      {"INWARD", "blocks", "is blocked by", "is blocked by"},
      {"inward", "blocks", "is blocked by", "blocks"},
      {" INWARD", "blocks", "is blocked by", "blocks"},
      {std::nullopt, "blocks", "is blocked by", "blocks"},
      {"BOTH", std::nullopt, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    IssueLink link;
    link.direction = c.direction;
    link.linkType.sourceToTarget = c.outward;
    link.linkType.targetToSource = c.inward;
    EXPECT_EQ(link.resolve_verb(), c.verb) << c.direction.value_or("(none)");
  }

  // The key is `link_type` here, not `linkType` as in IssueLink. `verb` is left out while unset
  // and goes between `direction` and `targets` once it has a value.
  IssueLinkSummary summary{"Depend", "OUTWARD", std::nullopt, {"A-1", "A-2"}};
  EXPECT_EQ(json::compact(record::to_value(summary)),
            R"({"link_type":"Depend","direction":"OUTWARD","targets":["A-1","A-2"]})");
  summary.verb = "depends on";
  EXPECT_EQ(json::compact(record::to_value(summary)),
            R"({"link_type":"Depend","direction":"OUTWARD","verb":"depends on","targets":["A-1","A-2"]})");
}

TEST(ActivityRecords, Members) {
  // Unset `field`, `added` and `removed` are written as null, while `author` and `category` become
  // empty records and refuse null. Two `field` members count as a repeat even though both are
  // null, so presence matters and not the value.
  check_records<Activity>({
      {R"({"id":"h"})",
       R"({"id":"h","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
       R"("field":null,"added":null,"removed":null})"},
      {R"({"id":"h","field":{"name":"State"},"added":[{"name":"Open"}],"removed":null})",
       R"({"id":"h","timestamp":0,"author":{"login":"","fullName":""},"category":{"id":""},)"
       R"("field":{"name":"State","customField":null},"added":[{"name":"Open"}],"removed":null})"},
      {R"({"id":"h","field":null,"category":{"id":null},"field":null})", "!repeated member `field`"},
      {R"({"timestamp":1})", "!missing member `id`"},
      {R"({"id":"h","timestamp":null})", "!expected a 64-bit integer"},
      {R"({"id":"h","author":null})", "!expected record Author"},
      {R"({"id":"h","category":null})", "!expected record ActivityCategory"},
  });
}

TEST(CommandRecords, DescriptionTextAndErrors) {
  // Tags are removed without regard to nesting: text from "<" up to the next ">" is dropped. In
  // "<a<b>c>d" the first ">" ends the tag, "c" is kept, the stray ">" is dropped and "d" follows,
  // giving "cd". An unclosed "<" drops the rest of the text. Entities, spaces and non-ASCII
  // letters stay as they are.
  struct Case {
    std::string description, text;
  } cases[] = {
      {"<b>Priority</b> Critical", "Priority Critical"},
      {"a > b", "a  b"},
      {"x <y", "x "},
      {"<a<b>c>d", "cd"},
      {"Fish &amp; chips", "Fish &amp; chips"},
      {"  Zoë  <i>é</i>", "  Zoë  é"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ParsedCommand command{c.description, false, false};
    EXPECT_EQ(command.description_text(), c.text) << c.description;
  }

  // Printing `comment` only when it is set keeps an absent comment apart from an empty one.
  auto show = [](const CommandAssist& a) {
    std::string out = a.has_errors() ? "errors" : "clean";
    for (const auto& c : a.commands) out += fmt::format(" [{}|{}|{}]", c.description, c.error, c.delete_);
    if (a.comment) out += " comment=" + *a.comment;
    return out;
  };
  // One failing command is enough for has_errors: the first command has no error, the second does,
  // and the whole reads as "errors". The JSON member `delete` lands in `delete_`, because `delete`
  // is a C++ keyword.
  check_records<CommandAssist>(
      {
          {R"({})", "clean"},
          {R"({"commands":[{"description":"a"},{"description":null,"error":true,"delete":true}],)"
           R"("comment":"c"})",
           "errors [a|false|false] [|true|true] comment=c"},
          {R"({"commands":null})", "!expected a list"},
          {R"({"commands":[{"error":null}]})", "!expected a boolean"},
      },
      show);
}

TEST(ServerRecords, Members) {
  // Unset values stay null instead of turning into "", so an unknown version cannot be mistaken
  // for an empty one.
  check_records<ServerConfig>({
      {R"({})", R"({"version":null,"build":null})"},
      {R"({"version":"2024.3","build":null})", R"({"version":"2024.3","build":null})"},
  });
  check_records<SavedQuery>({
      {R"({"name":null})", R"({"id":"","name":"","query":""})"},
      {R"({"query":1})", "!expected text"},
  });
}

TEST(ArticleRecords, Members) {
  // Expected both for an article with `id` alone and for explicit nulls. Unset `tags` are written
  // as an empty list, but unset nested records as null.
  constexpr const char* kEmpty =
      R"({"id":"1","idReadable":"","summary":"","content":"","updated":0,"created":0,)"
      R"("hasChildren":false,"parentArticle":null,"project":null,"tags":[],"visibility":null,)"
      R"("reporter":null})";
  // The rows that expect a type error have no `id`, yet the type error is what they get: a wrong
  // member is reported before a missing one. If that order changed, these rows would fail on `id`
  // instead. Members the records don't keep, such as a tag's `color`, are dropped.
  check_records<Article>({
      {R"({"id":"1"})", kEmpty},
      {R"({"id":"1","tags":null,"parentArticle":null,"visibility":null})", kEmpty},
      {R"({"id":"1","parentArticle":{"id":"0","summary":null},"tags":[{"name":"x","color":"red"}],)"
       R"("visibility":{"$type":"LimitedVisibility","permittedGroups":[{"id":"g"}]},)"
       R"("project":{"shortName":"P"},"reporter":{"login":"ada"},"updated":5,"hasChildren":true})",
       R"({"id":"1","idReadable":"","summary":"","content":"","updated":5,"created":0,)"
       R"("hasChildren":true,"parentArticle":{"id":"0","idReadable":"","summary":""},)"
       R"("project":{"id":"","shortName":"P","name":""},"tags":[{"id":"","name":"x"}],)"
       R"("visibility":{"$type":"LimitedVisibility","permittedGroups":[{"id":"g"}]},)"
       R"("reporter":{"login":"ada","fullName":""}})"},
      {R"({"updated":null})", "!expected a 64-bit integer"},
      {R"({"created":1.0})", "!expected a 64-bit integer"},
      {R"({"hasChildren":null})", "!expected a boolean"},
      {R"({"tags":{}})", "!expected a list"},
      {R"({"tags":["x"]})", "!expected record ArticleTag"},
      {R"({"parentArticle":"1"})", "!expected record ArticleRef"},
      {R"({"project":1})", "!expected record ArticleProjectRef"},
      {R"({"reporter":true})", "!expected record Author"},
      {R"({"summary":false})", "!expected text"},
      {R"({"project":{"name":3}})", "!expected text at `project.name`"},
  });
}

}  // namespace
}  // namespace orvane::models
