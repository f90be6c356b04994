/*
 * Reads one issue's details through three entry points, each of which puts the percent-encoded id
 * into its path. The inspection makes its reads in turn and fills one shared record, whose
 * warnings take the place of errors once the issue itself has arrived. The history is paged by its
 * own loop, which can stop at a limit and keeps the client's reply room in step with what it
 * holds. The custom fields arrive inside a small wrapper record that is unpacked before returning.
 */
#include "client/api/issue_inspect.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/record_codec.h"
#include "base/url.h"
#include "client/api/records.h"

namespace orvane::api {

// The reply of the custom-field read; only its one member matters.
struct CustomFieldsOnly {
  std::vector<models::CustomField> customFields;
};

constexpr auto describe(record::Of<CustomFieldsOnly>) {
  using namespace record;
  return schema<CustomFieldsOnly>("CustomFieldsOnly",
                                  field("customFields", &CustomFieldsOnly::customFields, null_empty));
}

}  // namespace orvane::api

// Stands outside the namespace and ahead of the get_record call that reads this record; keep both
// when moving code.
ORVANE_RECORD_INPUT(orvane::api::CustomFieldsOnly);

namespace orvane::api {
namespace {

// One secondary list of the inspection: its items, or one warning.
template <class T>
void read_part(const client::Client& client, const std::string& path, std::string_view label,
               std::vector<T>& into, std::vector<std::string>& warnings) {
  // T follows from `into`, so the list passed in picks the record type to decode. The list is
  // assigned only on success.
  auto items = fetch_all_records<T>(client, path);
  if (items) {
    into = std::move(*items);
  } else {
    warnings.push_back(fmt::format("{}: {}", label, items.error().message()));
  }
}

// Links are read raw so that one malformed entry costs only itself.
void read_links(const client::Client& client, const std::string& id, models::IssueInspect& out) {
  auto values = fetch_all_pages(
      client, fmt::format("/api/issues/{}/links?fields=direction,linkType(name,localizedName,sourceToTarget,"
                          "targetToSource,directed),issues(idReadable,summary,resolved)",
                          id));
  if (!values) {
    out.warnings.push_back(fmt::format("links: {}", values.error().message()));
    return;
  }
  // The index counts through the whole list, from 0: a malformed third link gives "links: skipped
  // entry 2: ..." and the fourth is still decoded.
  for (std::size_t i = 0; i < values->size(); ++i) {
    auto link = record::decode_value<models::IssueLink>((*values)[i]);
    if (!link) {
      out.warnings.push_back(fmt::format("links: skipped entry {}: {}", i, link.error().to_string()));
      continue;
    }
    // The default goes in before the verb is resolved, so resolve_verb() finds a direction even
    // when the reply gave none.
    if (!link->direction) link->direction = "OUTWARD";
    link->verb = link->resolve_verb();
    out.links.push_back(std::move(*link));
  }
}

}  // namespace

ApiResult<models::IssueInspect> inspect_issue(const client::Client& client, std::string_view issue_id) {
  // Encoded once for all reads below. read_links pastes it in unchanged; encoding it again would
  // turn "%20" into "%2520".
  const std::string id = url::percent_encode_component(issue_id);
  models::IssueInspect out;
  ORVANE_TRY_ASSIGN(out.issue,
                    get_record<models::Issue>(client, fmt::format("/api/issues/{}?fields={}", id, kInspectIssueFields)));
  // From here on nothing returns early. The order of these reads is also the order of the
  // warnings.
  read_part(client, fmt::format("/api/issues/{}/comments?fields=id,created,updated,text,author(login,fullName)", id),
            "comments", out.comments, out.warnings);
  read_part(client,
            fmt::format("/api/issues/{}/timeTracking/workItems?fields=date,duration(minutes,presentation),"
                        "author(login,fullName),text",
                        id),
            "work items", out.workItems, out.warnings);
  read_part(client, fmt::format("/api/issues/{}/sprints?fields=id,name,isCurrent,start,finish,archived", id),
            "sprints", out.sprints, out.warnings);
  read_links(client, id, out);
  return out;
}

ApiResult<std::vector<models::Activity>> list_issue_activities(const client::Client& client, std::string_view issue_id,
                                                               const std::vector<std::string>& categories,
                                                               std::optional<std::int64_t> start,
                                                               std::optional<std::int64_t> end, std::size_t limit) {
  std::string path =
      fmt::format("/api/issues/{}/activities?fields={}", url::percent_encode_component(issue_id), kActivityFields);
  if (!categories.empty())
    path += "&categories=" + url::percent_encode_component(fmt::format("{}", fmt::join(categories, ",")));
  // Both bounds are left out of the request when not given, so the server then sets no such limit
  // for this call.
  if (start) path += fmt::format("&start={}", *start);
  if (end) path += fmt::format("&end={}", *end);

  std::vector<models::Activity> all;
  // The limit is tested after a page is stored. With pages of 100 and a limit of 150, two full
  // pages are read and the 200 entries cut to 150; a limit of 0 still costs one read.
  for (std::size_t skip = 0;; skip += kPageSize) {
    const std::string page_at = page_path(path, kPageSize, skip);
    ORVANE_TRY_ASSIGN(auto page, get_record<std::vector<models::Activity>>(client, page_at));
    const std::size_t page_len = page.size();
    // Space in `all` is secured before anything is moved. A refusal ends the call with an error
    // for this page's URL, and the entries gathered so far are dropped.
    if (!grow_within(all, page_len, client.reply_room()))
      return std::unexpected(ApiError(outgrown_page(client.url_for(page_at))));
    for (auto& activity : page) all.push_back(std::move(activity));
    // The page's own elements, their contents moved on, are freed here.
    page.clear();
    // clear() alone keeps the vector's memory, so this must come before the room is given back.
    page.shrink_to_fit();
    // Counts only the elements themselves, using the length saved earlier, since `page` is empty
    // by now. Their contents live on in `all`.
    client.give_back_built(page_len * sizeof(models::Activity));
    if (page_len < kPageSize || all.size() >= limit) break;
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

ApiResult<std::vector<models::CustomField>> list_issue_custom_fields(const client::Client& client,
                                                                     std::string_view issue_id) {
  ORVANE_TRY_ASSIGN(auto row, get_record<CustomFieldsOnly>(
                                  client, fmt::format("/api/issues/{}?fields={}", url::percent_encode_component(issue_id),
                                                      kIssueCustomFieldFields)));
  // A member of a local is not moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(row.customFields);
}

}  // namespace orvane::api
