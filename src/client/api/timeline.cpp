/*
 * Turns a selector into issue ids, reads each issue, and condenses it into a timeline entry of
 * dates, estimation, assignees and links. The schemas at the top tell the record codec how to
 * decode the replies; the small helpers below them pull dates and minutes out of custom fields of
 * varying shape. Alongside this runs memory accounting: lists and entries are charged to the
 * client's reply room before they are kept, and memory no longer held is given back, so a timeline
 * that grows too large ends in a decode error.
 */
#include "client/api/timeline.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_room.h"
#include "base/record_codec.h"
#include "base/text.h"
#include "base/url.h"
#include "client/api/records.h"
#include "client/output.h"
#include "client/paging.h"

namespace orvane::api {

constexpr auto describe(record::Of<ReadableId>) {
  using namespace record;
  return schema<ReadableId>("ReadableId", field("idReadable", &ReadableId::idReadable, required));
}

// Neither verb is required; a missing one is treated as empty text when the entry is made.
constexpr auto describe(record::Of<TimelineLinkType>) {
  using namespace record;
  return schema<TimelineLinkType>("TimelineLinkType", field("sourceToTarget", &TimelineLinkType::sourceToTarget),
                                  field("targetToSource", &TimelineLinkType::targetToSource));
}

constexpr auto describe(record::Of<TimelineLink>) {
  using namespace record;
  return schema<TimelineLink>("TimelineLink", field("direction", &TimelineLink::direction),
                              field("linkType", &TimelineLink::linkType),
                              field("issues", &TimelineLink::issues));
}

// Only the id is required, since an entry could not be named or linked to without it.
constexpr auto describe(record::Of<RawTimelineIssue>) {
  using namespace record;
  return schema<RawTimelineIssue>("RawTimelineIssue",
                                  field("idReadable", &RawTimelineIssue::idReadable, required),
                                  field("summary", &RawTimelineIssue::summary, null_empty),
                                  field("customFields", &RawTimelineIssue::customFields, null_empty),
                                  field("links", &RawTimelineIssue::links, null_empty));
}

}  // namespace orvane::api

// These two are the types replies are read into, by the id search and the issue read; the link
// types occur only inside an issue.
ORVANE_RECORD_INPUT(orvane::api::ReadableId);
ORVANE_RECORD_INPUT(orvane::api::RawTimelineIssue);

namespace orvane::api {
namespace {

// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

// The heap a text holds past its own place: none while it is kept in place.
std::size_t text_heap(const std::string& text) {
  // Relies on the string keeping up to 15 characters inside itself, as libstdc++ does. A capacity
  // of 15 counts as 0, while a capacity of 30 counts as a block of 31 bytes, one being for the
  // terminator.
  return text.capacity() < 16 ? 0 : json::heap_block(text.capacity() + 1);
}

// The heap a list of texts holds.
std::size_t held_by(const std::vector<std::string>& texts) {
  // Counts capacity, not size, because unused slots take up memory too.
  std::size_t bytes = texts.capacity() > 0 ? json::heap_block(texts.capacity() * sizeof(std::string)) : 0;
  for (const auto& text : texts) bytes += text_heap(text);
  return bytes;
}

// The heap an entry holds past its place in the timeline's list.
std::size_t held_by(const models::TimelineEntry& entry) {
  // The entry's own size is left out, as the timeline's list already paid for its slots.
  std::size_t bytes = text_heap(entry.id) + text_heap(entry.summary) + held_by(entry.dependencies) +
                      held_by(entry.children);
  for (const auto* text : {&entry.start_date, &entry.end_date, &entry.assignee, &entry.parent})
    if (*text) bytes += text_heap(**text);
  return bytes;
}

// The decode error of a timeline whose entries outgrew the client's room.
client::ClientError outgrown_timeline(std::string_view url) {
  return client::ClientError(client::ClientError::Decode{std::string(url), "the timeline outgrew the room it was given"});
}

// The first field of that name (exact), even when its value is unusable.
const json::Json* first_field(const std::vector<models::CustomField>& fields, std::string_view name) {
  // The pointer leads into `fields`, so it must not outlive the issue.
  for (const auto& field : fields)
    if (field.name == name) return &field.value.get();
  return nullptr;
}

// Epoch milliseconds held as a whole number, or as one in the member "value".
std::optional<std::int64_t> date_value(const json::Json* value) {
  // Accepts 1700000000000 as well as {"value": 1700000000000}; an object without "value" gives no
  // date.
  if (value == nullptr) return std::nullopt;
  if (value->is_object()) {
    auto it = value->find("value");
    return it == value->end() ? std::nullopt : json::as_int64(*it);
  }
  return json::as_int64(*value);
}

// Unlike a date, a bare number is not accepted here.
std::optional<std::int64_t> estimation_minutes(const json::Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  auto it = value->find("minutes");
  return it == value->end() ? std::nullopt : json::as_int64(*it);
}

// start + ceil(minutes / per_day) days; none when that leaves the 64-bit range.
std::optional<std::int64_t> computed_end(std::int64_t start, std::int64_t minutes, std::int64_t per_day) {
  // `per_day` must be at least 1. With 1000 minutes at 480 a day, the quotient 2 and the remainder
  // 40 give 3 days. Rounding by the remainder avoids the overflow that adding per_day - 1
  // beforehand could cause.
  const std::int64_t days = minutes / per_day + (minutes % per_day != 0 ? 1 : 0);
  std::int64_t span = 0, end = 0;
  if (__builtin_mul_overflow(days, kDayMs, &span) || __builtin_add_overflow(start, span, &end)) return std::nullopt;
  return end;
}

}  // namespace

ApiResult<std::vector<std::string>> resolve_timeline_ids(const client::Client& client,
                                                         const TimelineSelector& selector) {
  if (const auto* ids = std::get_if<TimelineSelector::Ids>(&selector.value)) return ids->ids;
  const auto& query = std::get<TimelineSelector::Query>(selector.value).query;
  const std::string path = fmt::format("/api/issues?fields=idReadable&query={}", url::percent_encode_component(query));
  ORVANE_TRY_ASSIGN(auto hits, fetch_all_records<ReadableId>(client, path));
  // The list of ids takes the place of the list of hits they are moved from.
  std::vector<std::string> out;
  // Both lists exist for a moment, so the new one must be allowed before it is allocated. Without
  // a room there is no limit, and without hits nothing to allocate.
  const json::Room* room = client.reply_room();
  if (room && !hits.empty() && !(*room)(json::heap_block(hits.size() * sizeof(std::string))))
    return std::unexpected(ApiError(outgrown_page(client.url_for(path))));
  out.reserve(hits.size());
  for (auto& hit : hits) out.push_back(std::move(hit.idReadable));
  // Must be taken before the list is shrunk, when its capacity is still known.
  const std::size_t freed = hits.capacity() * sizeof(ReadableId);
  hits.clear();
  hits.shrink_to_fit();
  client.give_back_built(freed);
  return out;
}

ApiResult<models::Timeline> build_timeline(const client::Client& client, const TimelineSelector& selector,
                                           const models::TimelineConfig& config) {
  // The ids given are read where they are, not copied.
  std::vector<std::string> found;
  // Points either into the selector or at `found`, which stays empty when the ids were given.
  const std::vector<std::string>* ids = nullptr;
  if (const auto* given = std::get_if<TimelineSelector::Ids>(&selector.value)) {
    ids = &given->ids;
  } else {
    ORVANE_TRY_ASSIGN(found, resolve_timeline_ids(client, selector));
    ids = &found;
  }
  // What the timeline keeps is its entries: their list made once at its
  // size, each entry charged as it is kept.
  json::Meter kept(client.reply_room());
  const json::Room keeping = [&kept](std::size_t bytes) { return kept.charge(bytes); };
  models::Timeline timeline;
  // Reserves a slot for every id up front, so the push_back calls below do not reallocate beyond
  // what was charged.
  if (!grow_within(timeline.entries, ids->size(), &keeping))
    return std::unexpected(ApiError(outgrown_timeline(client.url_for("/api/issues"))));
  const auto entry_of = [&config](const RawTimelineIssue& issue) { return timeline_entry_from_issue(issue, config); };
  // A repeated id is read again and gets a second entry.
  for (const auto& id : *ids) {
    const std::string path =
        fmt::format("/api/issues/{}?fields={}", url::percent_encode_component(id), kTimelineIssueFields);
    ORVANE_TRY_ASSIGN(auto entry, get_made_of<RawTimelineIssue>(client, path, entry_of));
    // The slot is already paid for; this charges the texts and lists hanging off the entry.
    if (!kept.charge(held_by(entry))) return std::unexpected(ApiError(outgrown_timeline(client.url_for(path))));
    timeline.entries.push_back(std::move(entry));
  }
  // Measured before clearing, as an emptied list would no longer count its texts. `ids` may point
  // at `found` and must not be used after this.
  const std::size_t ids_held = held_by(found);
  found.clear();
  found.shrink_to_fit();
  client.give_back_built(kept.ahead() + ids_held);
  return timeline;
}

// Makes no requests. Field names are matched exactly, link verbs without regard to ASCII case.
models::TimelineEntry timeline_entry_from_issue(const RawTimelineIssue& issue, const models::TimelineConfig& config) {
  models::TimelineEntry entry;
  entry.id = issue.idReadable;
  entry.summary = issue.summary;

  const auto start = date_value(first_field(issue.customFields, config.start_date_field));
  const auto due = date_value(first_field(issue.customFields, config.due_date_field));
  entry.estimation_minutes = estimation_minutes(first_field(issue.customFields, config.estimation_field));
  if (const json::Json* assignee = first_field(issue.customFields, config.assignee_field)) {
    auto names = output::extract_assignee_names(*assignee);
    if (!names.empty()) entry.assignee = fmt::format("{}", fmt::join(names, ", "));
  }

  // A stored due date wins over a computed one. Otherwise a start and a positive estimation are
  // needed: 2024-01-01 with 1000 minutes at 480 a day ends on 2024-01-04.
  std::optional<std::int64_t> end;
  if (due) {
    end = due;
    entry.end_date_stored = true;
  } else if (start && entry.estimation_minutes && *entry.estimation_minutes > 0) {
    // The lower bound of 1 keeps a zero or negative setting from reaching the division.
    end = computed_end(*start, *entry.estimation_minutes, std::max<std::int64_t>(config.minutes_per_day, 1));
    if (end) entry.end_date_stored = false;
  }
  if (start) entry.start_date = output::format_ymd_utc(*start);
  if (end) entry.end_date = output::format_ymd_utc(*end);
  // Keeps the rule that `end_date_stored` is set only together with an `end_date`.
  if (!entry.end_date) entry.end_date_stored.reset();

  const std::string dependency = text::ascii_lower(config.dependency_link);
  const std::string aggregation = text::ascii_lower(config.aggregation_link);
  for (const auto& link : issue.links) {
    const std::string outward = text::ascii_lower(link.linkType.sourceToTarget.value_or(""));
    const std::string inward = text::ascii_lower(link.linkType.targetToSource.value_or(""));
    // The verb as seen from this issue. For a type with "is required for" and "depends on", an
    // INWARD link reads "depends on"; any other direction, or none, reads "is required for".
    const std::string& verb = link.direction && *link.direction == "INWARD" ? inward : outward;
    std::vector<std::string> targets;
    for (const auto& target : link.issues) targets.push_back(target.idReadable);

    if (verb == dependency) entry.dependencies.insert(entry.dependencies.end(), targets.begin(), targets.end());
    // Either verb marks the link type as the aggregation. If this issue's own verb is the
    // configured one, the targets are its children; otherwise it is on the other side and the
    // first target is its parent. With "parent for" configured, an INWARD "subtask of" link sets
    // the parent, and later such links do not replace it.
    if (outward == aggregation || inward == aggregation) {
      if (verb == aggregation)
        entry.children.insert(entry.children.end(), targets.begin(), targets.end());
      else if (!entry.parent && !targets.empty())
        entry.parent = targets.front();
    }
  }
  return entry;
}

}  // namespace orvane::api
