// Projects, teams and roles; bundles, VCS servers and the leniently filled
// field and processor records.
#include "client/models/project.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/models/fields.h"
#include "client/models/record_cases.h"

namespace orvane::models {
namespace {

using testing::check_records;

// Just `id` and `shortName` are required; when both are absent, `id` is the one reported. Null is
// accepted for `name` and `description`, which are then written as "", and for `leader`, which is
// written as null. `archived` may be left out but may not be null. Members come out in a fixed
// order, whatever the order of the input.
TEST(ProjectRecords, Project) {
  check_records<Project>({
      {R"({"id":"0-1","shortName":"P"})",
       R"({"id":"0-1","shortName":"P","name":"","description":"","archived":false,"leader":null})"},
      {R"({"shortName":"P","id":"0-1","name":null,"description":null,"leader":null})",
       R"({"id":"0-1","shortName":"P","name":"","description":"","archived":false,"leader":null})"},
      {R"({"id":"0-1","shortName":"P","leader":{"login":"ada"}})",
       R"({"id":"0-1","shortName":"P","name":"","description":"","archived":false,)"
       R"("leader":{"id":"","login":"ada","fullName":"","email":"","banned":false}})"},
      {R"({})", "!missing member `id`"},
      {R"({"id":"0-1"})", "!missing member `shortName`"},
      {R"({"id":"0-1","shortName":null})", "!invalid type: null, expected text"},
      {R"({"id":"0-1","shortName":"P","archived":null})", "!expected a boolean"},
      {R"({"id":"0-1","shortName":"P","leader":"ada"})", "!expected record User"},
  });
}

TEST(ProjectRecords, TeamAndGroups) {
  constexpr const char* kEmptyTeam =
      R"({"id":"","name":"","ringId":"","usersCount":0,"users":[],"ownUsers":[],"groups":[]})";
  // `usersCount` is held to 32 unsigned bits: 4294967295 passes and 4294967296 fails. The number
  // must also be written as a plain integer, so 1e3 is refused although it equals 1000. `users`
  // refuses null, while `ownUsers` and `groups` take it as an empty list.
  check_records<ProjectTeam>({
      {R"({})", kEmptyTeam},
      {R"({"ownUsers":null,"groups":null,"usersCount":null,"ringId":null})", kEmptyTeam},
      {R"({"usersCount":4294967295,"groups":[{"id":"g","name":"Devs","ringId":"r"}]})",
       R"({"id":"","name":"","ringId":"","usersCount":4294967295,"users":[],"ownUsers":[],)"
       R"("groups":[{"id":"g","name":"Devs","ringId":"r"}]})"},
      {R"({"users":null})", "!expected a list"},
      {R"({"usersCount":-1})", "!invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {R"({"usersCount":1.5})", "!expected an unsigned 32-bit integer"},
      {R"({"usersCount":4294967296})",
       "!invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {R"({"usersCount":1e3})", "!expected an unsigned 32-bit integer"},
      {R"({"usersCount":"3"})", "!expected an unsigned 32-bit integer"},
      {R"({"ownUsers":[{"banned":1}]})", "!expected a boolean at `ownUsers[0].banned`"},
  });
  // An absent `$type` is left out of the written record, whereas an absent `ringId` is written as
  // "". Null is refused for `$type` but accepted for `name`.
  check_records<UserGroup>({
      {R"({"id":"g","name":"Devs"})", R"({"id":"g","name":"Devs","ringId":""})"},
      {R"({"ringId":"r","$type":"UserGroup","name":null})",
       R"({"id":"","name":"","$type":"UserGroup","ringId":"r"})"},
      {R"({"$type":null})", "!invalid type: null, expected text at `$type`"},
  });
}

TEST(ProjectRecords, RolesAndAssignments) {
  // Absent `role`, `holder` and `scope` become empty records, but null in their place is an error.
  // `scope.project` is looser: null counts as absent and the member is not written at all. A
  // missing member is reported at the record that lacks it (`scope.project`), a null of the wrong
  // type at the member itself (`holder.$type`).
  check_records<AssignedRole>({
      {R"({})",
       R"({"id":"","role":{"id":"","name":"","description":""},)"
       R"("holder":{"id":"","name":"","login":"","fullName":""},"scope":{"id":""}})"},
      {R"({"id":"a","role":{"name":"Developer"},"holder":{"$type":"User","id":"1","login":"ada"},)"
       R"("scope":{"$type":"ProjectRole","id":"s","project":{"id":"0-1","shortName":"P","name":"Pr"}}})",
       R"({"id":"a","role":{"id":"","name":"Developer","description":""},)"
       R"("holder":{"id":"1","$type":"User","name":"","login":"ada","fullName":""},)"
       R"("scope":{"id":"s","$type":"ProjectRole","project":{"id":"0-1","shortName":"P",)"
       R"("name":"Pr","description":"","archived":false,"leader":null}}})"},
      {R"({"scope":{"project":null}})",
       R"({"id":"","role":{"id":"","name":"","description":""},)"
       R"("holder":{"id":"","name":"","login":"","fullName":""},"scope":{"id":""}})"},
      {R"({"role":null})", "!invalid type: null, expected record Role"},
      {R"({"holder":null})", "!expected record RoleHolder"},
      {R"({"scope":"P"})", "!expected record RoleScope"},
      {R"({"scope":{"project":{"id":"0-1"}}})", "!missing member `shortName` at `scope.project`"},
      {R"({"holder":{"$type":null}})", "!invalid type: null, expected text at `holder.$type`"},
      {R"({"scope":{"$type":null}})", "!expected text"},
  });
  // With a list at the root the error path starts with a zero-based index, so an error in the
  // second element is reported at `[1]`.
  check_records<std::vector<AssignedRole>>({
      {R"([{},{"role":null}])", "!expected record Role at `[1].role`"},
  });

  // is_group goes by the exact text "User" and treats the other values here as groups. That
  // includes an empty type, "user" in lower case and "User " with a trailing space.
  struct Case {
    const char* type;
    bool group;
  } cases[] = {{"User", false}, {"user", true}, {"UserGroup", true}, {"", true}, {"User ", true}};
  for (const auto& c : cases) {
    EXPECT_EQ((RoleHolder{"1", c.type, "", "", ""}.is_group()), c.group) << c.type;
  }
  RoleScope scope;
  EXPECT_EQ(scope.project_short_name(), "");
  scope.project = Project{"0-1", "DEMO", "", "", false, std::nullopt};
  EXPECT_EQ(scope.project_short_name(), "DEMO");
  // Equal data pointers show that the result refers to the project's own text and is not a copy. A
  // caller may therefore use it only while `scope.project` stays in place and unchanged.
  EXPECT_EQ(scope.project_short_name().data(), scope.project->shortName.data());
}

TEST(FieldRecords, DecodedRecords) {
  check_records<std::vector<FieldBundle>>(
      {
          {R"([{"id":"b","name":"States","$type":"StateBundle"},{}])", "b|States|StateBundle ||"},
          {R"([{"$type":null}])", "!invalid type: null, expected text at `[0].$type`"},
          {R"([{"id":5}])", "!expected text"},
      },
      [](const std::vector<FieldBundle>& bundles) {
        std::string out;
        // Each bundle adds two bars even when its members are empty, so `out` is empty only before
        // the first one. An empty second bundle therefore shows as " ||", separator included.
        for (const auto& b : bundles) out += (out.empty() ? "" : " ") + b.id + "|" + b.name + "|" + b.type;
        return out;
      });
  check_records<std::vector<VcsServer>>(
      {
          {R"([{},{"id":null,"url":null},{"id":"v","url":"https://git"}])", "|;|;v|https://git"},
          {R"([{"url":1}])", "!expected text"},
      },
      [](const std::vector<VcsServer>& servers) {
        std::string out;
        for (const auto& s : servers) out += (out.empty() ? "" : ";") + s.id + "|" + s.url;
        return out;
      });
  // Null stands for "" in the two text members, but not for false in `isResolved`.
  check_records<BundleValue>({
      {R"({"name":"Open"})", R"({"name":"Open","description":"","isResolved":false})"},
      {R"({"name":null,"description":null,"isResolved":true})",
       R"({"name":"","description":"","isResolved":true})"},
      {R"({"name":"Open","isResolved":null})", "!expected a boolean"},
      {R"({"name":1})", "!expected text"},
      {R"("Open")", "!expected record BundleValue"},
  });
}

// fill hands back the record itself, with no error to check, so members of the wrong type have to
// fall back to their defaults.
TEST(FieldRecords, LenientFillNeverFails) {
  auto field = [](const char* text) {
    return json::compact(record::to_value(record::fill<ProjectCustomField>(*json::parse(text))));
  };
  // The nested input is flattened: `field.name` becomes `name`, `field.id` becomes `fieldId`,
  // `field.fieldType.valueType` becomes `valueType`, and the bundle's `id` and `name` become
  // `bundleId` and `bundleName`.
  EXPECT_EQ(field(R"({"id":"f","$type":"EnumProjectCustomField","canBeEmpty":true,)"
                  R"("emptyFieldText":"No","field":{"id":"58","name":"Type",)"
                  R"("fieldType":{"valueType":"enum"}},"bundle":{"id":"b","name":"Types"}})"),
            R"({"id":"f","$type":"EnumProjectCustomField","name":"Type","fieldId":"58",)"
            R"("valueType":"enum","bundleId":"b","bundleName":"Types","canBeEmpty":true,)"
            R"("emptyFieldText":"No"})");
  constexpr const char* kEmpty =
      R"({"id":"","name":"","fieldId":"","valueType":"","bundleId":"","bundleName":"",)"
      R"("canBeEmpty":false,"emptyFieldText":""})";
  // Nothing is converted: the text "true" does not set `canBeEmpty` and the number 5 does not
  // become an id. Even a root that is a list, a string or null yields the empty record.
  for (const char* odd : {R"({})", R"({"bundle":null,"canBeEmpty":"true","field":[1]})",
                          R"({"id":5,"$type":null,"field":{"name":{"x":1}},"bundle":"b"})",
                          R"([1,2])", R"("text")", R"(null)"}) {
    EXPECT_EQ(field(odd), kEmpty) << odd;
  }

  auto processor = [](const char* text) {
    return json::compact(record::to_value(record::fill<VcsProcessor>(*json::parse(text))));
  };
  // Without a `server` object `serverUrl` is written as "", but `serverId` is left out.
  EXPECT_EQ(processor(R"({"id":"p","committers":{"a":1},"enabled":1})"),
            R"({"id":"p","enabled":false,"path":"","branchSpecification":"","committers":"",)"
            R"("serverUrl":""})");
  EXPECT_EQ(processor(R"({"$type":"GitLabMappings","enabled":true,"path":"g/r","committers":"x",)"
                      R"("branchSpecification":"+:*","server":{"id":"s","url":"https://gl"}})"),
            R"({"id":"","$type":"GitLabMappings","enabled":true,"path":"g/r",)"
            R"("branchSpecification":"+:*","committers":"x","serverUrl":"https://gl","serverId":"s"})");

  auto prototype = record::fill<CustomFieldPrototype>(
      *json::parse(R"({"id":"58","name":"Estimation","fieldType":{"id":"period","valueType":"period"}})"));
  EXPECT_EQ(prototype, (CustomFieldPrototype{"58", "Estimation", "period", "period"}));
  EXPECT_EQ(record::fill<CustomFieldPrototype>(*json::parse(R"({"id":"1"})")),
            (CustomFieldPrototype{"1", "", "", ""}));

  // The instance's type comes from its own `$type`, not from the one inside `bundle`, and
  // `project` is reduced to its short name. An element with nothing usable still takes a place in
  // the list, as a default record.
  auto instances = record::fill<std::vector<CustomFieldInstance>>(*json::parse(
      R"([{"id":"i","$type":"StateProjectCustomField","project":{"shortName":"P"},)"
      R"("bundle":{"id":"b","name":"States","$type":"StateBundle"}},{"project":null}])"));
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0], (CustomFieldInstance{"i", "StateProjectCustomField", "P", "b", "States"}));
  EXPECT_EQ(instances[1], CustomFieldInstance{});
}

}  // namespace
}  // namespace orvane::models
