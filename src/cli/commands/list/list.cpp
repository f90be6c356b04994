/*
 * Fetches the issues that match a raw query or one built from filters, puts them in project and
 * number order unless told not to, and prints them as a table or as JSON. The family's run opens
 * the connection and passes it to list, which works in a fixed order: query, fetch, grouping,
 * output. Sorting sees just what was fetched, so with --top or --skip it orders that page and not
 * the whole result. Table and JSON are made from the same sorted vector.
 */
#include "cli/commands/list/list.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/log.h"
#include "base/record.h"
#include "base/text.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/issues.h"
#include "client/output.h"
#include "client/query.h"

namespace orvane::commands::list {

using grammar::Arg;

// Splitting at the last dash keeps dashes inside a project key: "MY-APP-12" gives "MY-APP", and an
// id without a dash is returned whole. The result is a view into the argument, so the id string
// must outlive it.
std::string_view project_prefix(std::string_view id_readable) {
  auto dash = id_readable.rfind('-');
  return dash == std::string_view::npos ? id_readable : id_readable.substr(0, dash);
}

// A numeric key puts "AB-9" before "AB-10", which comparing the ids as text would reverse.
std::uint64_t issue_number(std::string_view id_readable) {
  auto dash = id_readable.rfind('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view digits = id_readable.substr(dash + 1);
  // std::from_chars takes no leading plus, so one is dropped by hand: "AB-+7" gives 7, while
  // "AB-++7" still gives 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end check demands that the whole rest was read, so "AB-12x" gives 0 and not 12. A number
  // too large for 64 bits sets ec and gives 0 as well.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

void apply_grouping(std::vector<models::Issue>& issues, cli::ListGroupBy group_by) {
  if (group_by == cli::ListGroupBy::None || issues.size() < 2) return;
  // For example B-2, A-10, A-9 becomes A-9, A-10, B-2. The sort is stable, so issues with equal
  // keys, such as two ids of one prefix whose numbers both fail to parse, keep the order in which
  // the server sent them.
  std::stable_sort(issues.begin(), issues.end(), [](const models::Issue& a, const models::Issue& b) {
    auto pa = project_prefix(a.idReadable);
    auto pb = project_prefix(b.idReadable);
    if (pa != pb) return pa < pb;
    return issue_number(a.idReadable) < issue_number(b.idReadable);
  });
}

namespace {

// An empty presentation is replaced by the fallback, so a table cell is not left blank when the
// field is missing or has no text. Several names can be passed for a field that goes by more than
// one, as with "Assignee" and "Assignee(s)".
std::string field_or(const models::Issue& issue, const std::vector<std::string>& names, std::string_view fallback) {
  std::string text = output::custom_field_presentation(issue.customFields, names);
  return text.empty() ? std::string(fallback) : text;
}

std::string sprint_names(const models::Issue& issue) {
  if (issue.sprints.empty()) return "N/A";
  std::string out;
  for (const auto& sprint : issue.sprints) {
    if (!out.empty()) out += ", ";
    out += sprint.name;
  }
  return out;
}

}  // namespace

void render_issues_table(const std::vector<models::Issue>& issues, cli::Context& ctx) {
  table::Table table({"#", "ID", "Type", "Status", "Estimation", "Spent Time", "Sprint", "Assignee", "Title"});
  std::size_t row = 0;
  for (const auto& issue : issues) {
    // The cells follow the order of the nine headers above, so a new column has to be added at the
    // same position in both lists. The row number is raised before use and therefore starts at 1.
    table.add_row({std::to_string(++row), issue.idReadable, field_or(issue, {"Type"}, "N/A"),
                   field_or(issue, {"State"}, "N/A"), field_or(issue, {"Estimation"}, "N/A"),
                   field_or(issue, {"Spent time"}, "N/A"), sprint_names(issue),
                   field_or(issue, {"Assignee", "Assignee(s)"}, "unassigned"), issue.summary});
  }
  print_table(ctx, table);
  ctx.out << fmt::format("{} issue{}\n", issues.size(), issues.size() == 1 ? "" : "s");
}

// Builds one flat object per issue, in input order, with each named custom field as a top-level
// key beside the built-in members. If two custom fields share a name, the later one overwrites the
// earlier.
std::vector<json::Json> flatten_issues_for_json(const std::vector<models::Issue>& issues, bool custom_fields) {
  std::vector<json::Json> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) {
    json::Json object = json::Json::object();
    object["idReadable"] = issue.idReadable;
    object["summary"] = issue.summary;
    // The reserved names are compared with case, so a custom field "Summary" is kept as a key of
    // its own next to "summary". "customFields" is reserved even when the raw array is not asked
    // for, so that the key never holds anything else.
    for (const auto& field : issue.customFields) {
      const std::string& name = field.name;
      // Names of the members written here stay theirs.
      if (name.empty() || name == "summary" || name == "sprints" || name == "customFields" || name == "idReadable")
        continue;
      object[name] = output::custom_field_value_presentation(field);
    }
    object["sprints"] = record::to_value(issue.sprints);
    if (custom_fields) object["customFields"] = record::to_value(issue.customFields);
    out.push_back(std::move(object));
  }
  return out;
}

Status list(const cli::ListArgs& args, const config::Config& config, const client::Client& client,
            cli::Context& ctx) {
  std::string query;
  // A query of nothing but blanks counts as not given, and the filters below are used instead.
  std::string_view raw = args.query ? text::trim(*args.query) : std::string_view();
  if (!raw.empty()) {
    query = std::string(raw);
  } else {
    // The configured board plays a part only in a built query; a raw query is sent without it. An
    // empty board name becomes an empty optional, so that build_query sees no board and not a
    // board with an empty name.
    std::optional<std::string> board;
    if (!config.board_name.empty()) board = config.board_name;
    ORVANE_TRY_ASSIGN(query, query::build_query(args.sprint, args.assignee, args.issue_type, board,
                                                args.include_resolved));
  }
  log::debug("orvane::commands::list", "issue query", {{"query", query}});

  std::vector<models::Issue> issues;
  // This tests whether the options were given, not their values, so --top 0 also takes the
  // single-page path. When one of the two is given, the other is passed on as an empty optional.
  if (args.top || args.skip) {
    ORVANE_TRY_ASSIGN(issues, in_context(api::fetch_issues_page(client, query, args.top, args.skip),
                                         "fetch issues page"));
  } else {
    ORVANE_TRY_ASSIGN(issues, in_context(api::fetch_issues_all(client, query, 100), "fetch issues"));
  }
  // Grouping comes before the choice of output so that both forms list the issues in the same
  // order.
  apply_grouping(issues, args.group_by);

  if (args.json) {
    // Created explicitly as an array, because a default JSON value is null and an empty result has
    // to print as [].
    json::Json array = json::Json::array();
    for (auto& object : flatten_issues_for_json(issues, args.custom_fields)) array.push_back(std::move(object));
    print_json(ctx, array);
  } else {
    render_issues_table(issues, ctx);
  }
  return {};
}

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("List issues with optional filters");
  cmd.arg(Arg("sprint")
              .short_name('s')
              .long_name("sprint")
              .value_name("SPRINT")
              .help("Sprint name to filter by")
              .into(&cli::ListArgs::sprint));
  cmd.arg(Arg("assignee")
              .short_name('a')
              .long_name("assignee")
              .value_name("ASSIGNEE")
              .help("Assignee filter (\"me\", \"unassigned\", or a username)")
              .into(&cli::ListArgs::assignee));
  cmd.arg(Arg("issue_type")
              .short_name('t')
              .long_name("type")
              .value_name("ISSUE_TYPE")
              .help("Issue type filter (e.g. Bug, Task)")
              .into(&cli::ListArgs::issue_type));
  // The raw query excludes the three filters it would replace. --include-resolved is not among the
  // conflicts, but it has no effect here, since list reads it just for a built query.
  cmd.arg(Arg("query")
              .short_name('q')
              .long_name("query")
              .value_name("QUERY")
              .conflicts_with("sprint")
              .conflicts_with("assignee")
              .conflicts_with("issue_type")
              .help("Raw YouTrack search query (bypasses --sprint / --assignee / --type)")
              .into(&cli::ListArgs::query));
  cmd.arg(Arg("top")
              .long_name("top")
              .value_name("TOP")
              .u32()
              .help("Return at most this many issues in a single request (disables auto-pagination)")
              .into(&cli::ListArgs::top));
  cmd.arg(Arg("skip")
              .long_name("skip")
              .value_name("SKIP")
              .u32()
              .help("Skip this many issues before returning the page (disables auto-pagination)")
              .into(&cli::ListArgs::skip));
  // Parsed so that old scripts still run; list never reads the value. It conflicts with --top and
  // --skip because those ask for a single page.
  cmd.arg(Arg("all")
              .long_name("all")
              .flag()
              .hidden()
              .conflicts_with("top")
              .conflicts_with("skip")
              .help("No-op: auto-pagination is now the default. Kept for backwards compatibility")
              .into(&cli::ListArgs::all));
  cmd.arg(Arg("include_resolved")
              .long_name("include-resolved")
              .flag()
              .help("Include resolved (closed) issues. Default hides them via the `#Unresolved` filter")
              .into(&cli::ListArgs::include_resolved));
  // The default text must be one of the names in the choice table below, and it maps to the same
  // value that ListArgs starts with.
  cmd.arg(Arg("group_by")
              .long_name("group-by")
              .value_name("GROUP_BY")
              .default_value("project")
              .help("Group rows by the given key before rendering. Default groups by project")
              .into(&cli::ListArgs::group_by,
                    {{"project", cli::ListGroupBy::Project,
                      "Group rows by project (extracted from the issue id prefix). Default"},
                     {"none", cli::ListGroupBy::None, "Preserve the server's response order; no grouping"}}));
  cmd.arg(Arg("custom_fields")
              .long_name("custom-fields")
              .flag()
              .help("In --json output, also include the raw `customFields` array per issue. Custom fields are "
                    "always emitted as flattened top-level keys; this flag adds the original array on top, it "
                    "does not replace the flattened keys")
              .into(&cli::ListArgs::custom_fields));
  cmd.arg(json_flag("Emit JSON instead of a table").into(&cli::ListArgs::json));
  return cmd;
}

// The connection stays in this frame until list returns, because list holds its config and client
// by reference.
Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return list(args, connection.active.config, connection.client, ctx);
}

}  // namespace orvane::commands::list
