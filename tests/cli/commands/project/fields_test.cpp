/*
 * Runs the `project fields` commands against a fake server and checks three things: the exact
 * output, the request bodies sent, and the requests that must not be sent. The fixture registers
 * attachments per project, instance-level definitions and bundles, which the list, add and remove
 * tests read through run() or run_in(). The fake keeps state between calls within a test: a DELETE
 * shrinks a collection and a later on() replaces a handler, so the order of statements matters.
 * Journal checks need clear_journal() first when earlier calls in the same test have made
 * requests.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "project_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// Attachment ids (a-1, a-2) differ from field ids (f-1, f-3): removal addresses the attachment,
// while adding refers to the field. Points has no bundle, so its table row has blank bundle cells.
constexpr std::string_view kAttachedFields = R"([
  {"id": "a-1", "$type": "EnumProjectCustomField", "canBeEmpty": false, "emptyFieldText": "No priority",
   "field": {"id": "f-1", "name": "Priority", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
   "bundle": {"id": "b-1", "name": "Priorities", "$type": "EnumBundle"}},
  {"id": "a-2", "$type": "SimpleProjectCustomField", "canBeEmpty": true,
   "field": {"id": "f-3", "name": "Points", "fieldType": {"id": "integer", "valueType": "integer"}}}])";

// Project ABC has Priority (enum) and Points (integer) attached; the
// instance also defines Stage (enum, attached elsewhere with Stages) and
// Count (integer). An attachment POST is answered with the attachment built
// from the body.
class FieldsTest : public ProjectCommandTest {
 protected:
  FieldsTest() {
    yt.collection("/api/admin/projects/0-1/customFields", kAttachedFields);
    yt.collection("/api/admin/projects/0-2/customFields", "[]");
    yt.collection("/api/admin/customFieldSettings/customFields", R"([
      {"id": "f-1", "name": "Priority", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
      {"id": "f-2", "name": "Stage", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
      {"id": "f-3", "name": "Points", "fieldType": {"id": "integer", "valueType": "integer"}},
      {"id": "f-4", "name": "Count", "fieldType": {"id": "integer", "valueType": "integer"}}])");
    // Only Stage (f-2) gets an instance, and this is where `add` finds a bundle when --bundle is
    // absent. The bundle here has no $type, so the Add test expects "$type":"" in the posted body;
    // the same bundle found by name through the enum collection has EnumBundle.
    yt.on("GET", "/api/admin/customFieldSettings/customFields/{id}/instances", [](const RecordedRequest& r) {
      if (r.capture("id") != "f-2") return Reply::json("[]");
      return Reply::json(R"([{"id": "i-1", "$type": "EnumProjectCustomField", "project": {"shortName": "OLD"},
                              "bundle": {"id": "b-2", "name": "Stages"}}])");
    });
    yt.collection("/api/admin/customFieldSettings/bundles/enum",
                  R"([{"id": "b-1", "name": "Priorities", "$type": "EnumBundle"},
                      {"id": "b-2", "name": "Stages", "$type": "EnumBundle"}])");
    yt.on("POST", "/api/admin/projects/{id}/customFields", [](const RecordedRequest& r) {
      Json body = Json::parse(r.body);
      Json reply = {{"id", "a-9"}, {"$type", body["$type"]}, {"canBeEmpty", body["canBeEmpty"]}};
      // The reply has no fieldType, which is why the JSON printed after an add shows an empty
      // valueType. Names are limited to the two fields the tests attach: f-2 gives Stage, any
      // other id gives Count.
      reply["field"] = {{"id", body["field"]["id"]}, {"name", body["field"]["id"] == "f-2" ? "Stage" : "Count"}};
      if (body.contains("bundle")) reply["bundle"] = {{"id", body["bundle"]["id"]}, {"name", "Stages"}};
      return Reply::json(reply.dump());
    });
  }
};

TEST_F(FieldsTest, ListAndTheBareForm) {
  const std::string table =
      "+----------+---------+------------+-----------+--------------+-----+\n"
      "| FIELD    | TYPE    | BUNDLE     | BUNDLE ID | CAN BE EMPTY | ID  |\n"
      "+==================================================================+\n"
      "| Priority | enum    | Priorities | b-1       |              | a-1 |\n"
      "|----------+---------+------------+-----------+--------------+-----|\n"
      "| Points   | integer |            |           | yes          | a-2 |\n"
      "+----------+---------+------------+-----------+--------------+-----+\n";
  // The bare form must match `list` byte for byte, so both are held to one expected table, and
  // later to one JSON text.
  EXPECT_EQ(run({"project", "fields", "list", "ABC"}).out, table);
  EXPECT_EQ(run({"project", "fields", "ABC"}).out, table);
  const std::string json = run({"project", "fields", "list", "ABC", "--json"}).out;
  EXPECT_EQ(run({"project", "fields", "--json", "ABC"}).out, json);
  EXPECT_THAT(json, ::testing::StartsWith(
                        "[\n  {\n    \"id\": \"a-1\",\n    \"$type\": \"EnumProjectCustomField\",\n    \"name\": "
                        "\"Priority\",\n    \"fieldId\": \"f-1\",\n    \"valueType\": \"enum\",\n    \"bundleId\": "
                        "\"b-1\",\n    \"bundleName\": \"Priorities\",\n    \"canBeEmpty\": false,\n    "
                        "\"emptyFieldText\": \"No priority\"\n  },"));

  // Reads are not previews: the dry-run and quiet flags change nothing.
  EXPECT_EQ(run({"--dry-run", "-q", "project", "fields", "ABC"}).out, table);
  EXPECT_EQ(run({"project", "fields", "OLD"}).out, "No custom fields attached to OLD.\n");
  EXPECT_EQ(run({"project", "fields", "list", "OLD", "--json"}).out, "[]\n");
  EXPECT_EQ(run({"project", "fields", "list", "ZZZ"}).err,
            "Error: list custom fields for ZZZ\n\nCaused by:\n    project 'ZZZ' not found\n");

  // Earlier calls filled the journal; clearing it lets the last check prove that a missing short
  // name is refused before any request goes out.
  yt.clear_journal();
  auto bare = run({"project", "fields"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err, "Error: a project short name is required (see `orvane project fields --help`)\n");
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(FieldsTest, Add) {
  auto r = run({"project", "fields", "add", "ABC", "--field", "Stage"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Attached field Stage to ABC with bundle Stages (b-2).\n");
  // Size is asserted before indexing, and the body is compared as raw text, so key order and the
  // false canBeEmpty are part of the expectation.
  auto posts = yt.requests("POST", "/api/admin/projects/0-1/customFields");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            R"({"$type":"EnumProjectCustomField","field":{"id":"f-2"},"canBeEmpty":false,"bundle":{"id":"b-2","$type":""}})");

  EXPECT_EQ(run({"project", "fields", "add", "ABC", "--field", "Count", "--empty-allowed"}).out,
            "Attached field Count to ABC.\n");
  EXPECT_EQ(run({"-q", "project", "fields", "add", "ABC", "--field", "Count"}).out, "");
  EXPECT_EQ(run({"-q", "project", "fields", "add", "ABC", "--field", "Count", "--json"}).out,
            "{\n  \"id\": \"a-9\",\n  \"$type\": \"SimpleProjectCustomField\",\n  \"name\": \"Count\",\n"
            "  \"fieldId\": \"f-4\",\n  \"valueType\": \"\",\n  \"bundleId\": \"\",\n  \"bundleName\": \"\",\n"
            "  \"canBeEmpty\": false,\n  \"emptyFieldText\": \"\"\n}\n");

  // The duplicate is detected by the command from the current attachments; the fake's POST handler
  // would have accepted it.
  EXPECT_EQ(run({"project", "fields", "add", "ABC", "--field", "Priority"}).err,
            "Error: attach field 'Priority' to ABC\n\nCaused by:\n    field 'Priority' is already attached to 'ABC' "
            "(bundle 'Priorities')\n");
  EXPECT_THAT(run({"project", "fields", "add", "ABC", "--field", "Nope"}).err,
              HasSubstr("Error: attach field 'Nope' to ABC\n\nCaused by:\n    custom field 'Nope' is not defined at "
                        "the instance level; pass --create-type"));
  // Replaces the echoing handler for the rest of the test, so the refusal check has to come after
  // the successful adds.
  yt.on("POST", "/api/admin/projects/{id}/customFields", Reply::error(403));
  EXPECT_THAT(run({"project", "fields", "add", "ABC", "--field", "Count"}).err,
              HasSubstr("permission denied: attaching a custom field to project 'ABC' requires the 'Update Project'"));
}

TEST_F(FieldsTest, AddDryRunPlansButCreatesNothing) {
  // New is not among the instance fields, so the plan contains two steps: a create_prototype entry
  // for the definition, and an attachment whose field id is blank because nothing has been created
  // yet. The type enum[1] gives value_type enum and EnumProjectCustomField.
  auto r = run({"--dry-run", "project", "fields", "add", "ABC", "--field", "New", "--create-type", "enum[1]",
                "--bundle", "Stages"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "DRY-RUN: would send POST /api/admin/projects/<ABC>/customFields\n"
            "payload: {\"$type\":\"EnumProjectCustomField\",\"field\":{\"id\":\"\"},\"canBeEmpty\":false,"
            "\"bundle\":{\"id\":\"b-2\",\"$type\":\"EnumBundle\"}}\n"
            "resolved: {\"field\":\"New\",\"field_id\":\"\",\"value_type\":\"enum\",\"bundle\":\"Stages\","
            "\"bundle_id\":\"b-2\",\"create_prototype\":{\"endpoint\":\"POST "
            "/api/admin/customFieldSettings/customFields\",\"name\":\"New\",\"fieldType\":{\"id\":\"enum[1]\"}}}\n");
  // Count already exists as f-4, so --create-type x has no effect: value_type stays integer and no
  // create_prototype appears.
  auto json = run({"--dry-run", "-q", "project", "fields", "add", "ABC", "--field", "Count", "--create-type", "x",
                   "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"fields-add\",\n  \"dry_run\": true,\n"
            "  \"endpoint\": \"POST /api/admin/projects/<ABC>/customFields\",\n  \"payload\": {\n"
            "    \"$type\": \"SimpleProjectCustomField\",\n    \"field\": {\n      \"id\": \"f-4\"\n    },\n"
            "    \"canBeEmpty\": false\n  },\n  \"resolved\": {\n    \"field\": \"Count\",\n    \"field_id\": \"f-4\",\n"
            "    \"value_type\": \"integer\",\n    \"bundle\": \"\",\n    \"bundle_id\": \"\"\n  }\n}\n");
  EXPECT_TRUE(writes().empty());
}

TEST_F(FieldsTest, RemoveAsksFirst) {
  struct Case {
    // Answers are trimmed and compared without regard to case: "  YES " passes and "ye" does not.
    // End of input and an empty line both count as no.
    std::string input;
    bool detaches;
  } cases[] = {{"n\n", false}, {"ye\n", false}, {"", false}, {"\n", false}, {"  YES \n", true}, {"Y\n", true}};
  for (const auto& c : cases) {
    // A confirmed round deletes a-1 from the fake, so the list is refilled each time; otherwise
    // "Y" after "  YES " would find no Priority.
    yt.collection("/api/admin/projects/0-1/customFields", kAttachedFields);
    yt.clear_journal();
    auto r = run_in({"project", "fields", "remove", "ABC", "--field", "Priority"}, c.input);
    std::string label = ::testing::PrintToString(c.input);
    ASSERT_EQ(r.status, 0) << label << r.err;
    const std::string question = "Detach field Priority from ABC? [y/N] ";
    if (c.detaches) {
      EXPECT_EQ(r.out, question + "Detached field Priority from ABC.\n") << label;
      EXPECT_EQ(writes(), std::vector<std::string>{"DELETE /api/admin/projects/0-1/customFields/a-1"}) << label;
    } else {
      EXPECT_EQ(r.out, question + "Aborted.\n") << label;
      // Even the project lookup waits for the answer, hence a journal without a single GET.
      EXPECT_TRUE(yt.journal().empty()) << label;
    }
  }
  // The name is checked only after the answer.
  EXPECT_EQ(run_in({"project", "fields", "remove", "ABC", "--field", "Stage"}, "y\n").err,
            "Error: detach field 'Stage' from ABC\n\nCaused by:\n    field 'Stage' is not attached to project 'ABC'\n");
}

TEST_F(FieldsTest, RemoveOutputsAndDryRun) {
  yt.clear_journal();
  EXPECT_EQ(run({"project", "fields", "remove", "ABC", "--field", "Points", "--json"}).err,
            "Error: `project fields remove --json` requires --yes: there is nobody to prompt\n");
  EXPECT_TRUE(yt.journal().empty());

  // The endpoint has the placeholder <ABC> for the project but the real attachment id a-2, so a
  // dry run still reads the attachments. That is also why `points` below fails, names being
  // matched with case.
  EXPECT_EQ(run({"--dry-run", "project", "fields", "remove", "ABC", "--field", "Points"}).out,
            "DRY-RUN: would send DELETE /api/admin/projects/<ABC>/customFields/a-2\n");
  EXPECT_EQ(run({"--dry-run", "project", "fields", "remove", "ABC", "--field", "Points", "--json"}).out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"fields-remove\",\n  \"dry_run\": true,\n"
            "  \"endpoint\": \"DELETE /api/admin/projects/<ABC>/customFields/a-2\",\n  \"payload\": null\n}\n");
  EXPECT_EQ(run({"--dry-run", "project", "fields", "remove", "ABC", "--field", "points"}).err,
            "Error: detach field 'points' from ABC\n\nCaused by:\n    field 'points' is not attached to project 'ABC'\n");
  EXPECT_TRUE(writes().empty());

  // The fake now accepts the DELETE without applying it. The command has to read the attachments
  // again to notice, since the response itself reports success.
  yt.ignore_writes("/api/admin/projects/0-1/customFields");
  EXPECT_EQ(run({"project", "fields", "remove", "ABC", "--field", "Points", "--yes"}).err,
            "Error: detach field 'Points' from ABC\n\nCaused by:\n    field 'Points' was not detached from 'ABC'; the "
            "API accepted the request but the field is still attached\n");
  // Writes must take effect again here, because the next removals and the final empty collection
  // depend on them.
  yt.ignore_writes("/api/admin/projects/0-1/customFields", false);
  EXPECT_EQ(run({"-q", "project", "fields", "remove", "ABC", "--field", "Points", "--yes", "--json"}).out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"fields-remove\",\n  \"field\": \"Points\",\n  \"id\": "
            "\"a-2\",\n  \"dry_run\": false,\n  \"ok\": true\n}\n");
  EXPECT_EQ(run({"-q", "project", "fields", "remove", "ABC", "--field", "Priority", "--yes"}).out, "");
  EXPECT_EQ(yt.items("/api/admin/projects/0-1/customFields"), "[]");
}

}  // namespace
}  // namespace orvane::testing
