/*
 * Checks attaching custom fields to a project, detaching them, and working out which bundle of
 * values a field should use. Attaching is split in two: a planning step reads the server and
 * settles the field, its type and its bundle without writing, and a second step sends the plan,
 * creating the instance-level field first when the plan says so. Detaching resolves the field by
 * name, deletes it, then reads the attachments again to confirm. The tests share one set of server
 * data whose entries trigger different decisions, and compare error messages in full.
 */
#include "client/api/project_fields.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;
using Json = nlohmann::ordered_json;

constexpr std::string_view kAttachedPath = "/api/admin/projects/0-1/customFields";
constexpr std::string_view kPrototypesPath = "/api/admin/customFieldSettings/customFields";

// Lists where an instance-level field is attached across projects; the planner draws on it to
// infer a type and a bundle.
std::string instances_path(std::string_view field_id) {
  return fmt::format("{}/{}/instances", kPrototypesPath, field_id);
}

// Project DEMO with two attached fields; instance-level fields of every kind
// the planner distinguishes; the enum bundles.
void serve_fields(FakeYouTrack& yt) {
  yt.collection("/api/admin/projects", R"([{"id": "0-1", "shortName": "DEMO"}])");
  // Priority has a bundle and Notes has none, which covers both forms of the message for a field
  // that is already attached: (bundle 'Priorities') and (bundle 'none').
  yt.collection(std::string(kAttachedPath), R"([
    {"id": "82-1", "$type": "EnumProjectCustomField", "canBeEmpty": true,
     "field": {"id": "f-prio", "name": "Priority", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
     "bundle": {"id": "b-prio", "name": "Priorities", "$type": "EnumBundle"}},
    {"id": "82-2", "$type": "TextProjectCustomField",
     "field": {"id": "f-notes", "name": "Notes", "fieldType": {"id": "text", "valueType": "text"}}}
  ])");
  // Dup names two fields, so a lookup by name is ambiguous. Odd and Odd2 share a value type the
  // code does not know and differ in their attachments: Odd has none, while Odd2 has one from
  // which its type can be taken. Team has a known type that takes no bundle. Brand is absent, so
  // it serves as the undefined field.
  yt.collection(std::string(kPrototypesPath), R"([
    {"id": "f-prio", "name": "Priority", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
    {"id": "f-sev", "name": "Severity", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
    {"id": "f-comp", "name": "Component", "fieldType": {"id": "enum[*]", "valueType": "enum"}},
    {"id": "f-d1", "name": "Dup", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
    {"id": "f-d2", "name": "Dup", "fieldType": {"id": "string", "valueType": "string"}},
    {"id": "f-odd", "name": "Odd", "fieldType": {"id": "mystery", "valueType": "mystery"}},
    {"id": "f-odd2", "name": "Odd2", "fieldType": {"id": "mystery", "valueType": "mystery"}},
    {"id": "f-team", "name": "Team", "fieldType": {"id": "group[1]", "valueType": "group"}}
  ])");
  // The first attachment has an empty type and no bundle, and must be passed over. The next one
  // supplies OddEnumProjectCustomField, a name that differs from what the value type enum would
  // give, so a plan holding it proves where the type came from.
  yt.collection(instances_path("f-sev"), R"([
    {"id": "i-1", "$type": "", "project": {"shortName": "A"}},
    {"id": "i-2", "$type": "OddEnumProjectCustomField", "project": {"shortName": "B"},
     "bundle": {"id": "b-sev", "name": "Sev", "$type": "EnumBundle"}},
    {"id": "i-3", "$type": "EnumProjectCustomField", "project": {"shortName": "C"},
     "bundle": {"id": "b-sev", "name": "Sev"}}
  ])");
  // Two distinct bundles remain once the empty id is skipped and the repeated b-b is merged, so
  // inference has to give up.
  yt.collection(instances_path("f-comp"), R"([
    {"id": "i-4", "$type": "EnumProjectCustomField", "bundle": {"id": "b-b", "name": "Beta"}},
    {"id": "i-5", "$type": "EnumProjectCustomField", "bundle": {"id": "", "name": "Nothing"}},
    {"id": "i-6", "$type": "EnumProjectCustomField", "bundle": {"id": "b-a", "name": "Alpha"}},
    {"id": "i-7", "$type": "EnumProjectCustomField", "bundle": {"id": "b-b", "name": "Beta again"}}
  ])");
  yt.collection(instances_path("f-odd"), "[]");
  yt.collection(instances_path("f-odd2"), R"([{"id": "i-8", "$type": "OddProjectCustomField"}])");
  yt.collection(instances_path("f-team"), "[]");
  // b-sev is the id of the first bundle and the name of the second, and Twin names two bundles;
  // these set up the id-before-name and the ambiguity cases.
  yt.collection("/api/admin/customFieldSettings/bundles/enum", R"([
    {"id": "b-sev", "name": "Sev", "$type": "EnumBundle"},
    {"id": "b-x", "name": "b-sev", "$type": "EnumBundle"},
    {"id": "b-t1", "name": "Twin", "$type": "EnumBundle"},
    {"id": "b-t2", "name": "Twin", "$type": "EnumBundle"}
  ])");
}

// Counts requests other than GET, whether or not they succeeded, since the journal holds what was
// sent. Adding the bool gives 1 for each.
std::size_t writes(const FakeYouTrack& yt) {
  std::size_t n = 0;
  for (const auto& r : yt.journal()) n += r.method != "GET";
  return n;
}

TEST(ProjectFieldsTest, ValueTypesAndPlainHelpers) {
  // attach_type is the $type sent when attaching, and segment is the last part of the bundle URL;
  // a type with no segment has no bundles. Both lookups are exact, so 'Enum' gives nothing, and
  // both return an empty optional instead of an error for unknown input.
  struct Case {
    const char* value_type;
    std::optional<std::string_view> attach_type;
    std::optional<std::string_view> segment;
  } cases[] = {
      {"enum", "EnumProjectCustomField", "enum"},
      {"ownedField", "OwnedProjectCustomField", "ownedField"},
      {"group", "GroupProjectCustomField", std::nullopt},
      {"period", "PeriodProjectCustomField", std::nullopt},
      {"date and time", "SimpleProjectCustomField", std::nullopt},
      {"string", "SimpleProjectCustomField", std::nullopt},
      {"Enum", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_type);
    EXPECT_EQ(project_custom_field_type(c.value_type), c.attach_type);
    EXPECT_EQ(bundle_path_segment(c.value_type), c.segment);
  }
  // The value type is what stands before the bracket: enum[1] gives enum, a text without a bracket
  // is returned whole, and [x] gives an empty string.
  EXPECT_EQ(value_type_of("enum[1]"), "enum");
  EXPECT_EQ(value_type_of("date and time"), "date and time");
  EXPECT_EQ(value_type_of("[x]"), "");

  // Lenient reading: what is missing or of another kind is "" or false.
  auto full = parse_project_custom_field(Json::parse(R"({
    "id": "82-1", "$type": "EnumProjectCustomField", "canBeEmpty": true, "emptyFieldText": "No value",
    "field": {"id": "f-1", "name": "Priority", "fieldType": {"id": "enum[1]", "valueType": "enum"}},
    "bundle": {"id": "b-1", "name": "Priorities"}})"));
  EXPECT_EQ(full, (models::ProjectCustomField{"82-1", "EnumProjectCustomField", "Priority", "f-1", "enum", "b-1",
                                              "Priorities", true, "No value"}));
  // id is a number, canBeEmpty a string, field a string and bundle.id null; each falls back to its
  // default by itself, so the result equals an empty struct and nothing is thrown.
  auto sparse = parse_project_custom_field(
      Json::parse(R"({"id": 5, "canBeEmpty": "yes", "field": "Priority", "bundle": {"id": null}})"));
  EXPECT_EQ(sparse, models::ProjectCustomField{});
  EXPECT_EQ(parse_project_custom_field(Json::parse("[1]")), models::ProjectCustomField{});

  AttachFieldPlan plan;
  plan.project_short_name = "DEMO";
  plan.attach_type = "SimpleProjectCustomField";
  // The endpoint text shows the short name in angle brackets and needs no project id, so it
  // describes the request; the real one goes to the path with the internal id.
  EXPECT_EQ(plan.endpoint(), "POST /api/admin/projects/<DEMO>/customFields");
  // An empty bundle_id leaves the bundle key out, but an empty field_id is still written: at that
  // stage the prototype may not exist yet.
  EXPECT_EQ(plan.body().dump(), R"({"$type":"SimpleProjectCustomField","field":{"id":""},"canBeEmpty":false})");
  plan.field_id = "f-1";
  plan.can_be_empty = true;
  plan.bundle_id = "b-1";
  EXPECT_EQ(plan.body().dump(),
            R"({"$type":"SimpleProjectCustomField","field":{"id":"f-1"},"canBeEmpty":true,)"
            R"("bundle":{"id":"b-1","$type":""}})");
  EXPECT_EQ(detach_field_endpoint("DEMO", "82-1"), "DELETE /api/admin/projects/<DEMO>/customFields/82-1");
}

TEST(ProjectFieldsTest, BundleInferredFromOtherAttachments) {
  using I = models::CustomFieldInstance;
  // The last two values of an instance are the bundle's id and name. Entries with an empty id do
  // not count, even with a name such as x. Bundles are told apart by id and keep the first name
  // seen: b-1 as One and then Later gives b-1/One. With b-2, b-1, b-2 the message counts two
  // bundles and lists them in order of first appearance, not sorted.
  struct Case {
    const char* name;
    std::vector<I> instances;
    std::string result;  // "id/name" or the message
  } cases[] = {
      {"none", {}, "custom field 'F' is not attached to any project yet, so its bundle cannot be inferred; pass "
                   "--bundle <NAME_OR_ID>"},
      {"only empty ids", {I{"i", "", "A", "", "x"}}, "custom field 'F' is not attached to any project yet, so its "
                                                     "bundle cannot be inferred; pass --bundle <NAME_OR_ID>"},
      {"one bundle twice", {I{"i", "", "A", "", ""}, I{"i", "", "A", "b-1", "One"}, I{"i", "", "B", "b-1", "Later"}},
       "b-1/One"},
      {"two bundles",
       {I{"i", "", "A", "b-2", "Two"}, I{"i", "", "B", "b-1", "One"}, I{"i", "", "C", "b-2", "Two"}},
       "custom field 'F' is attached elsewhere with 2 different bundles (Two (b-2), One (b-1)); pass --bundle "
       "<NAME_OR_ID>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = bundle_from_instances("F", c.instances);
    EXPECT_EQ(bundle ? bundle->id + "/" + bundle->name : bundle.error().message(), c.result);
    if (bundle) {
      // An attachment entry has no place for the bundle's type, so an inferred bundle has none;
      // one looked up on the server does.
      EXPECT_EQ(bundle->type, "");
    }
  }
}

TEST(ProjectFieldsTest, AttachedFieldsAndResolution) {
  FakeYouTrack yt;
  serve_fields(yt);
  const auto client = fake_client(yt);

  auto fields = list_project_custom_fields(client, "DEMO");
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].bundleName, "Priorities");
  EXPECT_EQ(yt.journal().back().target,
            "/api/admin/projects/0-1/customFields?fields=id,$type,canBeEmpty,emptyFieldText,"
            "field(id,name,fieldType(id,valueType)),bundle(id,name,$type)&$top=100&$skip=0");

  auto one = resolve_project_custom_field(client, "DEMO", "Notes");
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->project_id, "0-1");
  EXPECT_EQ(one->field.id, "82-2");
  // Field names are matched exactly, unlike link verbs: 'notes' does not find Notes.
  EXPECT_EQ(resolve_project_custom_field(client, "DEMO", "notes").error().message(),
            "field 'notes' is not attached to project 'DEMO'");

  yt.collection(std::string(kAttachedPath), R"([{"id": "82-1", "field": {"name": "Twin"}},
                                                {"id": "82-9", "field": {"name": "Twin"}}])");
  EXPECT_EQ(resolve_project_custom_field(client, "DEMO", "Twin").error().message(),
            "field 'Twin' is ambiguous on 'DEMO': 2 attachments share that name (82-1, 82-9); detach it from the web "
            "UI");

  // With a bare id there is no short name to report, so the caller's label names the project in
  // the message.
  yt.on("GET", "/api/admin/projects/{id}/customFields", Reply::error(403));
  EXPECT_EQ(project_custom_fields_by_id(client, "0-1", "label").error().message(),
            "permission denied: reading the custom fields of project 'label' requires the 'Read Project' permission "
            "for your YouTrack account");
}

TEST(ProjectFieldsTest, BundleByIdThenByName) {
  // Ids are tried before names, and names are exact in case. The 'available' list names bundles in
  // served order and keeps duplicates, so Twin stands there twice, and it ends after the colon
  // when there are none.
  struct Case {
    const char* value_type;
    const char* wanted;
    std::string result;  // the bundle's id, or the message
  } cases[] = {
      {"enum", "b-sev", "b-sev"},  // one bundle's id, another's name: the id wins
      {"enum", "Sev", "b-sev"},
      {"enum", "Twin",
       "bundle name 'Twin' is ambiguous: 2 'enum' bundles share it (b-t1, b-t2); pass the bundle id instead"},
      {"enum", "sev", "bundle 'sev' not found among the 'enum' bundles; available: Sev, b-sev, Twin, Twin"},
      {"state", "Open", "bundle 'Open' not found among the 'state' bundles; available: "},
      {"string", "Sev", "value type 'string' has no bundles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    FakeYouTrack yt;
    serve_fields(yt);
    yt.collection("/api/admin/customFieldSettings/bundles/state", "[]");
    auto bundle = resolve_field_bundle(fake_client(yt), c.value_type, c.wanted);
    EXPECT_EQ(bundle ? bundle->id : bundle.error().message(), c.result);
    if (bundle) {
      EXPECT_EQ(bundle->type, "EnumBundle");
      EXPECT_EQ(yt.journal().back().target,
                "/api/admin/customFieldSettings/bundles/enum?fields=id,name,$type&$top=100&$skip=0");
    }
  }
}

TEST(ProjectFieldsTest, PlanDecidesTypeAndBundleWithoutWriting) {
  // A field already attached is refused even when a bundle is named. For a field that exists,
  // create_type has no effect: 'ignored[1]' changes nothing for Severity, and the plan's
  // create_type stays unset. For an undefined field it is required, and its part before the
  // bracket decides whether a bundle is needed.
  struct Case {
    const char* name;
    const char* field;
    std::optional<std::string_view> bundle;
    std::optional<std::string_view> create_type;
    std::string error;  // empty: a plan with the body below
    const char* body;
    std::optional<std::string> plan_create_type;
    const char* bundle_name;
  } cases[] = {
      {"already attached", "Priority", std::nullopt, std::nullopt,
       "field 'Priority' is already attached to 'DEMO' (bundle 'Priorities')", nullptr, std::nullopt, ""},
      {"already attached without bundle", "Notes", "X", std::nullopt,
       "field 'Notes' is already attached to 'DEMO' (bundle 'none')", nullptr, std::nullopt, ""},
      {"inferred bundle, type from another attachment", "Severity", std::nullopt, std::nullopt, "",
       R"({"$type":"OddEnumProjectCustomField","field":{"id":"f-sev"},"canBeEmpty":true,)"
       R"("bundle":{"id":"b-sev","$type":""}})",
       std::nullopt, "Sev"},
      {"named bundle carries its type", "Severity", "Sev", "ignored[1]", "",
       R"({"$type":"OddEnumProjectCustomField","field":{"id":"f-sev"},"canBeEmpty":true,)"
       R"("bundle":{"id":"b-sev","$type":"EnumBundle"}})",
       std::nullopt, "Sev"},
      {"attachments disagree", "Component", std::nullopt, std::nullopt,
       "custom field 'Component' is attached elsewhere with 2 different bundles (Beta (b-b), Alpha (b-a)); pass "
       "--bundle <NAME_OR_ID>",
       nullptr, std::nullopt, ""},
      {"new enum field has nothing to infer from", "Brand", std::nullopt, "enum[1]",
       "custom field 'Brand' is not attached to any project yet, so its bundle cannot be inferred; pass --bundle "
       "<NAME_OR_ID>",
       nullptr, std::nullopt, ""},
      {"new enum field with a bundle", "Brand", "Twin", "enum[1]",
       "bundle name 'Twin' is ambiguous: 2 'enum' bundles share it (b-t1, b-t2); pass the bundle id instead", nullptr,
       std::nullopt, ""},
      {"new string field", "Brand", std::nullopt, "string", "",
       R"({"$type":"SimpleProjectCustomField","field":{"id":""},"canBeEmpty":true})", std::string("string"), ""},
      {"new string field with a bundle", "Brand", "Sev", "string",
       "custom field 'Brand' is a 'string' field, which has no bundle; drop --bundle", nullptr, std::nullopt, ""},
      {"undefined field", "Brand", std::nullopt, std::nullopt,
       "custom field 'Brand' is not defined at the instance level; pass --create-type <FIELD_TYPE> (e.g. enum[1]) "
       "to create the prototype first",
       nullptr, std::nullopt, ""},
      {"two fields of that name", "Dup", std::nullopt, std::nullopt,
       "custom field 'Dup' is ambiguous: 2 instance-level fields share that name (f-d1 (enum[1]), f-d2 (string)); "
       "this command will not guess which one to attach",
       nullptr, std::nullopt, ""},
      {"unknown value type", "Odd", std::nullopt, std::nullopt,
       "custom field 'Odd' has the unsupported value type 'mystery'", nullptr, std::nullopt, ""},
      {"unknown value type, type from an attachment", "Odd2", std::nullopt, std::nullopt, "",
       R"({"$type":"OddProjectCustomField","field":{"id":"f-odd2"},"canBeEmpty":true})", std::nullopt, ""},
      {"group fields have no bundle", "Team", std::nullopt, std::nullopt, "",
       R"({"$type":"GroupProjectCustomField","field":{"id":"f-team"},"canBeEmpty":true})", std::nullopt, ""},
      {"group field with a bundle", "Team", "Sev", std::nullopt,
       "custom field 'Team' is a 'group' field, which has no bundle; drop --bundle", nullptr, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_fields(yt);
    auto plan = plan_attach_project_custom_field(fake_client(yt), "DEMO", c.field, c.bundle, c.create_type, true);
    // Checked before the error branch, so a refused plan must not have written anything either.
    EXPECT_EQ(writes(yt), 0u);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message();
    // The type comes from an existing attachment when one has it and from the value type
    // otherwise. That is why Severity gets OddEnumProjectCustomField, why Odd2 can be planned
    // although 'mystery' is unknown, and why Odd, with no attachment, fails. A bundle named by the
    // caller carries $type EnumBundle, while an inferred one has an empty $type.
    EXPECT_EQ(plan->body().dump(), c.body);
    EXPECT_EQ(plan->create_type, c.plan_create_type);
    EXPECT_EQ(plan->bundle_name, c.bundle_name);
    EXPECT_EQ(plan->project_id, "0-1");
    EXPECT_EQ(plan->field_name, c.field);
  }

  FakeYouTrack yt;
  serve_fields(yt);
  EXPECT_EQ(plan_attach_project_custom_field(fake_client(yt), "demo", "Severity", std::nullopt, std::nullopt, false)
                .error()
                .message(),
            "project 'demo' not found");
}

TEST(ProjectFieldsTest, AttachCreatesThePrototypeFirstWhenAsked) {
  FakeYouTrack yt;
  serve_fields(yt);
  const auto client = fake_client(yt);
  // Brand is undefined, so the plan keeps 'string' as its create type and an empty field id that
  // is filled in later.
  auto plan = plan_attach_project_custom_field(client, "DEMO", "Brand", std::nullopt, "string", false);
  ASSERT_TRUE(plan) << plan.error().message();
  // Drops the planning reads, so that indexes 0 and 1 below are the two writes.
  yt.clear_journal();

  auto attached = attach_project_custom_field(client, *plan);
  ASSERT_TRUE(attached) << attached.error().message();
  EXPECT_EQ(attached->type, "SimpleProjectCustomField");
  EXPECT_FALSE(attached->id.empty());
  const auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].target, "/api/admin/customFieldSettings/customFields?fields=id,name,fieldType(id,valueType)");
  EXPECT_EQ(journal[0].body, R"({"name":"Brand","fieldType":{"id":"string"}})");
  // The fake gave the new prototype an id when it stored the POST and put it last in the
  // collection; the second request must carry that id.
  const std::string new_id = Json::parse(yt.items(kPrototypesPath)).back()["id"];
  EXPECT_EQ(journal[1].target,
            "/api/admin/projects/0-1/customFields?fields=id,$type,canBeEmpty,emptyFieldText,"
            "field(id,name,fieldType(id,valueType)),bundle(id,name,$type)");
  EXPECT_EQ(journal[1].body,
            fmt::format(R"({{"$type":"SimpleProjectCustomField","field":{{"id":"{}"}},"canBeEmpty":false}})", new_id));

  // A plan for an existing field sends the attachment only.
  auto existing = plan_attach_project_custom_field(client, "DEMO", "Severity", "Sev", std::nullopt, false);
  ASSERT_TRUE(existing);
  yt.clear_journal();
  ASSERT_TRUE(attach_project_custom_field(client, *existing));
  ASSERT_EQ(yt.journal().size(), 1u);
  // The body sent equals the plan's body(), so a plan for an existing field is an exact preview of
  // its request.
  EXPECT_EQ(Json::parse(yt.journal()[0].body), existing->body());
}

TEST(ProjectFieldsTest, AttachFailures) {
  // Built by hand to skip the planning reads. create_type is set and field_id left empty, so
  // attaching has to create the prototype first.
  AttachFieldPlan plan;
  plan.project_id = "0-1";
  plan.project_short_name = "DEMO";
  plan.field_name = "Brand";
  plan.attach_type = "SimpleProjectCustomField";
  plan.field_value_type = "string";
  plan.create_type = "string";
  struct Case {
    const char* name;
    std::optional<Reply> prototype_reply;
    std::optional<Reply> attach_reply;
    std::string error;
    // Counts the writes that were tried. One means the attachment was never sent, since there is
    // no field id to put in it. Two with a forbidden attachment means the new prototype stays
    // behind: no third request removes it.
    std::size_t posts;
  } cases[] = {
      {"creation without an id", Reply::json(R"({"name":"Brand"})"), std::nullopt,
       "YouTrack accepted the creation of custom field 'Brand' but returned no id", 1},
      {"creation forbidden", Reply::error(403), std::nullopt,
       "permission denied: creating the instance-level custom field 'Brand' requires the 'Update Project' "
       "permission for your YouTrack account",
       1},
      {"attachment forbidden", std::nullopt, Reply::error(403),
       "permission denied: attaching a custom field to project 'DEMO' requires the 'Update Project' permission for "
       "your YouTrack account",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_fields(yt);
    if (c.prototype_reply) yt.on("POST", std::string(kPrototypesPath), *c.prototype_reply);
    if (c.attach_reply) yt.on("POST", std::string(kAttachedPath), *c.attach_reply);
    auto attached = attach_project_custom_field(fake_client(yt), plan);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().message(), c.error);
    EXPECT_EQ(writes(yt), c.posts);
  }
}

TEST(ProjectFieldsTest, DetachReadsBack) {
  {
    FakeYouTrack yt;
    serve_fields(yt);
    auto detached = detach_project_custom_field(fake_client(yt), "DEMO", "Notes");
    ASSERT_TRUE(detached) << detached.error().message();
    EXPECT_EQ(detached->id, "82-2");
    auto deletes = yt.requests("DELETE", "/api/admin/projects/0-1/customFields/82-2");
    ASSERT_EQ(deletes.size(), 1u);
    // The last request is a read: an accepted DELETE is not taken as proof, and the attachments
    // are listed again.
    EXPECT_EQ(yt.journal().back().method, "GET");
    EXPECT_EQ(Json::parse(yt.items(kAttachedPath)).size(), 1u);
  }
  struct Case {
    const char* name;
    const char* attached;  // nullptr: the usual two
    // Makes the fake accept the DELETE but keep its items, which is the case the read-back
    // catches.
    bool ignore_writes;
    std::optional<Reply> delete_reply;
    std::string error;
    // Zero for the ambiguous name: the code stops before deleting either attachment.
    std::size_t deletes;
  } cases[] = {
      {"accepted but kept", nullptr, true, std::nullopt,
       "field 'Notes' was not detached from 'DEMO'; the API accepted the request but the field is still attached", 1},
      {"forbidden", nullptr, false, Reply::error(403),
       "permission denied: detaching a custom field from project 'DEMO' requires the 'Update Project' permission "
       "for your YouTrack account",
       1},
      {"two attachments of that name",
       R"([{"id": "82-2", "field": {"name": "Notes"}}, {"id": "82-3", "field": {"name": "Notes"}}])", false,
       std::nullopt,
       "field 'Notes' is ambiguous on 'DEMO': 2 attachments share that name (82-2, 82-3); detach it from the web UI",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    serve_fields(yt);
    if (c.attached) yt.collection(std::string(kAttachedPath), c.attached);
    if (c.ignore_writes) yt.ignore_writes(kAttachedPath);
    if (c.delete_reply) yt.on("DELETE", "/api/admin/projects/{id}/customFields/{field}", *c.delete_reply);
    auto detached = detach_project_custom_field(fake_client(yt), "DEMO", "Notes");
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().message(), c.error);
    EXPECT_EQ(writes(yt), c.deletes);
  }
}

}  // namespace
}  // namespace orvane::api
