/*
 * Runs up to three writes on one issue, one after another, and notes each step that succeeded. The
 * first error ends the call. The notes are the result on success and travel inside the failure
 * otherwise, so the caller can tell what has already taken effect.
 */
#include "client/api/daily_sync.h"

#include <fmt/format.h>

#include "client/api/field_writes.h"
#include "client/api/issue_write.h"
#include "client/api/work_items.h"

namespace orvane::api {

std::expected<std::vector<std::string>, DailySyncFailure> daily_sync(const client::Client& client,
                                                                     std::string_view issue_id, std::uint32_t minutes,
                                                                     std::string_view work_text,
                                                                     std::string_view comment, std::string_view state) {
  std::vector<std::string> completed;
  // Moves `completed` out, so it may only be used in a return.
  auto stop = [&](ApiError error) { return std::unexpected(DailySyncFailure{std::move(completed), std::move(error)}); };

  // A work text alone does not count: with 0 minutes it is never sent.
  if (minutes == 0 && comment.empty() && state.empty())
    return stop(ApiError::invalid("nothing to do: provide --minutes, --comment, or --state"));

  if (minutes != 0) {
    // With 30 minutes, no work text and the comment "fixed", "fixed" goes into the work item and
    // is then posted as a comment too.
    const std::string_view text = !work_text.empty() ? work_text : comment;
    if (text.empty()) return stop(ApiError::invalid("work log requires --work or --comment when --minutes is set"));
    if (auto done = add_work_item(client, issue_id, minutes, text); !done) return stop(std::move(done).error());
    completed.push_back(fmt::format("logged {} minutes", minutes));
  }
  if (!comment.empty()) {
    if (auto done = add_comment(client, issue_id, comment); !done) return stop(std::move(done).error());
    completed.push_back("added comment");
  }
  if (!state.empty()) {
    if (auto done = update_state(client, issue_id, state); !done) return stop(std::move(done).error());
    completed.push_back(fmt::format("set state to {}", state));
  }
  return completed;
}

}  // namespace orvane::api
