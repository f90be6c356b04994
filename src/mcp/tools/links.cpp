/*
 * Lists link types and an issue's links, and creates or removes a link between two issues. Both
 * writes take the same path: change the link through the API, then let write_result list the
 * source issue's links again and reduce them to counts per key. A failed change returns before any
 * counting. The listing tools share none of this and return the API's result as JSON.
 */
#include "mcp/tools/links.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "client/api/links.h"

namespace orvane::mcp::tools::issues {

namespace {

// "ok", the arguments as given, then the counts read after the write.
ToolAnswer write_result(const client::Client& client, const LinkArgs& args) {
  // Must run after the write, as the counts come from a new request and not from the write's own
  // reply.
  McpResult<json::Json> counts = linked_issue_counts(client, args.issue_id);
  if (!counts) return std::unexpected(std::move(counts).error());
  json::Json result = json::Json::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["link_type"] = args.link_type;
  result["target_issue_id"] = args.target_issue_id;
  result["linkedIssueCounts"] = std::move(*counts);
  return util::json(result);
}

}  // namespace

json::Json build_linked_issue_counts(const std::vector<models::IssueLinkSummary>& summaries) {
  // std::string compares as unsigned bytes, which is the order wanted.
  std::map<std::string, std::uint64_t> counts;
  for (const models::IssueLinkSummary& summary : summaries) {
    // Skipping before counts[key] can create an entry is what keeps zero counts out of the answer.
    if (summary.targets.empty()) continue;
    // Two summaries with the verb "relates to" and 2 and 1 targets give "relates to": 3; one of
    // type "Subtask" with an empty verb and 2 targets gives "Subtask": 2.
    const std::string& key = summary.verb && !summary.verb->empty() ? *summary.verb : summary.link_type;
    counts[key] += summary.targets.size();
  }
  json::Json out = json::Json::object();
  for (const auto& [key, count] : counts) out[key] = count;
  return out;
}

McpResult<json::Json> linked_issue_counts(const client::Client& client, std::string_view issue_id) {
  auto summaries = api::list_issue_links(client, issue_id);
  if (!summaries) return std::unexpected(internal(summaries.error()));
  return build_linked_issue_counts(*summaries);
}

ToolAnswer list_link_types(ToolClient client, NoArgs) { return json_or_internal(api::list_link_types(*client)); }

ToolAnswer list_issue_links(ToolClient client, IssueIdArgs args) {
  return json_or_internal(api::list_issue_links(*client, args.issue_id));
}

ToolAnswer link_issues(ToolClient client, LinkArgs args) {
  if (auto done = api::create_link(*client, args.issue_id, args.link_type, args.target_issue_id); !done)
    return std::unexpected(internal(done.error()));
  return write_result(*client, args);
}

ToolAnswer remove_issue_link(ToolClient client, LinkArgs args) {
  // Unlike link_issues, which reports each failure alike, this splits them by kind.
  if (auto done = api::delete_link(*client, args.issue_id, args.link_type, args.target_issue_id); !done) {
    // A verb or a link that is not there is the caller's mistake; an issue
    // the server cannot resolve is not.
    if (const auto* invalid = done.error().as_invalid()) return std::unexpected(error::invalid_params(invalid->message));
    return std::unexpected(internal(done.error()));
  }
  return write_result(*client, args);
}

}  // namespace orvane::mcp::tools::issues
