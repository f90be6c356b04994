/*
 * Sets up the cases in which a YouTrack write goes out but its outcome stays unknown, and reads
 * back what came of one. uncertain_writes() crosses two ways of failing with three tools. Each
 * case carries a serve function, to be called with the case's own failing reply, so that the
 * requests before the last write succeed. answer_text and answer_is_error reduce a tool's answer
 * to its text and verdict, and writes_seen puts the fake's record in the form of a case's writes.
 */
#include "support/uncertain_writes.h"

#include <fmt/format.h>

namespace orvane::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A 2xx status did arrive here, so the note can say "probably"; kLateNote has no status to go by
// and says only "may".
constexpr const char* kCutNote =
    "the request was sent and YouTrack's reply was cut after a 2xx status (200): the write was probably made; check "
    "before repeating it";
constexpr const char* kLateNote =
    "the request was sent and no reply came: the write may have been made; check before repeating it";

// The project lookup succeeds, so that the POST is what fails; its DEMO is the project_short_name
// of the case's arguments.
void serve_create_issue(FakeYouTrack& yt, const Reply& failing) {
  yt.on("GET", "/api/admin/projects", Reply::json(R"([{"id":"0-1","shortName":"DEMO","name":"Demo"}])"));
  yt.on("POST", "/api/issues", failing);
}

void serve_add_comment(FakeYouTrack& yt, const Reply& failing) { yt.on("POST", "/api/issues/{id}/comments", failing); }

// The empty tag list means 'urgent' has to be created. That succeeds with id 6-9, which the
// expected text quotes, and only the attaching gets the failing reply.
void serve_add_new_tag(FakeYouTrack& yt, const Reply& failing) {
  yt.on("GET", "/api/tags", Reply::json("[]"));
  yt.on("POST", "/api/tags", Reply::json(R"({"id":"6-9","name":"urgent"})"));
  yt.on("POST", "/api/issues/{id}/tags", failing);
}

}  // namespace

std::vector<UncertainWrite> uncertain_writes() {
  // The late reply has a well-formed body, so only its delay can fail the call: 10 minutes against
  // the 2 s of kUncertainWriteLimit.
  struct Failure {
    const char* name;
    Reply reply;
    const char* note;
  } failures[] = {
      {"its 2xx reply cut after the head", Reply::cut(200), kCutNote},
      {"answered after the time limit", Reply::json(R"({"id":"1-1","idReadable":"DEMO-9"})").delayed(10min), kLateNote},
  };
  std::vector<UncertainWrite> cases;
  for (const Failure& f : failures) {
    cases.push_back({fmt::format("create_issue, {}", f.name), "create_issue",
                     Json{{"project_short_name", "DEMO"}, {"summary", "new"}}, f.reply, &serve_create_issue,
                     {"transport error to {url}/api/issues?fields=", f.note}, {"POST /api/issues"}});
    cases.push_back({fmt::format("add_comment, {}", f.name), "add_comment",
                     Json{{"issue_id", "DEMO-1"}, {"text", "hello"}}, f.reply, &serve_add_comment,
                     {"transport error to {url}/api/issues/DEMO-1/comments?fields=", f.note},
                     {"POST /api/issues/DEMO-1/comments"}});
    // Two writes are expected: the tag exists by the time attaching it fails, so the answer must
    // report the creation too.
    cases.push_back({fmt::format("add_issue_tag creating its tag, {}", f.name), "add_issue_tag",
                     Json{{"issue_id", "DEMO-1"}, {"tag", "urgent"}, {"create", true}}, f.reply, &serve_add_new_tag,
                     {"the tag 'urgent' was created (id 6-9) but attaching it to DEMO-1 failed: transport error to "
                      "{url}/api/issues/DEMO-1/tags?fields=",
                      f.note},
                     {"POST /api/tags", "POST /api/issues/DEMO-1/tags"}});
  }
  return cases;
}

// An error takes precedence over a result. A missing or non-object result gives an empty string,
// and content parts are joined without a separator, a part without text adding nothing.
std::string answer_text(const Json& answer) {
  if (auto error = answer.find("error"); error != answer.end()) return error->value("message", "");
  std::string text;
  auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return text;
  for (const Json& part : result->value("content", Json::array())) text += part.value("text", "");
  return text;
}

// A failure can come as a JSON-RPC error or as a result with isError set; a result without that
// flag counts as success.
bool answer_is_error(const Json& answer) {
  if (answer.contains("error")) return true;
  auto result = answer.find("result");
  return result != answer.end() && result->is_object() && result->value("isError", false);
}

// Repeats are kept, so a write sent twice is listed twice.
std::vector<std::string> writes_seen(const FakeYouTrack& yt) {
  std::vector<std::string> seen;
  for (const RecordedRequest& r : yt.writes()) seen.push_back(r.method + " " + r.path);
  return seen;
}

}  // namespace orvane::testing
