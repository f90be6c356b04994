// A day's progress on one issue in one call: a work item, a comment and a new
// state, each only when asked, in that order. Nothing done is ever undone; a
// failure lists the steps already done.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"

namespace orvane::api {

// 0 minutes and empty texts mean "not given". The work item takes the work
// text, else the comment. Returns the texts of the steps done, in order.
std::expected<std::vector<std::string>, DailySyncFailure> daily_sync(const client::Client& client,
                                                                     std::string_view issue_id, std::uint32_t minutes,
                                                                     std::string_view work_text,
                                                                     std::string_view comment, std::string_view state);

}  // namespace orvane::api
