// What hangs off one issue: comments, attachments and logged work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"
#include "client/models/user.h"

namespace orvane::models {

// The author is held by value, so a comment always has an Author object, even if it is a default
// one.
struct IssueComment {
  std::string id;
  std::optional<std::int64_t> created;  // epoch milliseconds, UTC
  // Kept optional like created, so a missing time stays distinct from 0, which would be a real
  // moment, the start of 1970.
  std::optional<std::int64_t> updated;
  std::string text;
  Author author;
  bool operator==(const IssueComment&) const = default;
};

struct Attachment {
  std::string id;
  std::string name;
  std::string url;  // absolute or relative to the server's base URL
  std::int64_t size = 0;
  std::string mimeType;
  // Unlike the times of IssueComment this is a plain integer, so an unset value and the epoch
  // itself both read as 0.
  std::int64_t created = 0;
  Author author;
  bool operator==(const Attachment&) const = default;
};

struct WorkDuration {
  // The whole duration in minutes, not the minutes part of a clock time: an hour and a half is 90.
  // Nothing here keeps presentation in step with it, so code that changes one must set the other.
  std::int64_t minutes = 0;
  std::string presentation;
  bool operator==(const WorkDuration&) const = default;
};

// Has no id, so it cannot name the entry to delete; WorkItemFull repeats these members and adds
// one. The types are unrelated, and a new member has to be added to both.
struct WorkItem {
  std::int64_t date = 0;
  WorkDuration duration;
  Author author;
  std::string text;
  bool operator==(const WorkItem&) const = default;
};

// A work item as the listing gives it, with the id it is deleted by.
struct WorkItemFull {
  std::string id;
  std::int64_t date = 0;
  WorkDuration duration;
  Author author;
  std::string text;
  bool operator==(const WorkItemFull&) const = default;
};

constexpr auto describe(record::Of<IssueComment>) {
  using namespace record;
  // Only id is marked required, and only text is marked null_empty; the two times rely on their
  // optional type.
  return schema<IssueComment>("IssueComment",
                              field("id", &IssueComment::id, required),
                              field("created", &IssueComment::created),
                              field("updated", &IssueComment::updated),
                              field("text", &IssueComment::text, null_empty),
                              field("author", &IssueComment::author));
}

constexpr auto describe(record::Of<Attachment>) {
  using namespace record;
  // As in IssueComment, id is the sole required field, but here the strings carry no null_empty.
  return schema<Attachment>("Attachment",
                            field("id", &Attachment::id, required),
                            field("name", &Attachment::name),
                            field("url", &Attachment::url),
                            field("size", &Attachment::size),
                            field("mimeType", &Attachment::mimeType),
                            field("created", &Attachment::created),
                            field("author", &Attachment::author));
}

constexpr auto describe(record::Of<WorkDuration>) {
  using namespace record;
  return schema<WorkDuration>("WorkDuration",
                              field("minutes", &WorkDuration::minutes),
                              field("presentation", &WorkDuration::presentation));
}

constexpr auto describe(record::Of<WorkItem>) {
  using namespace record;
  // The duration is a nested record with its own describe overload, so its minutes sit one level
  // down, not beside date.
  return schema<WorkItem>("WorkItem",
                          field("date", &WorkItem::date),
                          field("duration", &WorkItem::duration),
                          field("author", &WorkItem::author),
                          field("text", &WorkItem::text));
}

constexpr auto describe(record::Of<WorkItemFull>) {
  using namespace record;
  // The id is not marked required here, unlike that of a comment or attachment, so check it is not
  // empty before using it.
  return schema<WorkItemFull>("WorkItemFull",
                              field("id", &WorkItemFull::id),
                              field("date", &WorkItemFull::date),
                              field("duration", &WorkItemFull::duration),
                              field("author", &WorkItemFull::author),
                              field("text", &WorkItemFull::text));
}

}  // namespace orvane::models
