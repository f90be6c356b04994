/*
 * Turns the options given for one issue into at most two writes to YouTrack: a direct update for
 * summary and description, then a single command string for state, priority, type and assignee.
 * The run settles the description text first, since it may come from a file or standard input, and
 * refuses a call that names no field. It then either prints the planned requests or sends them,
 * and reports what was sent. The first error ends the run, so a failing command leaves an earlier
 * summary or description update in place.
 */
#include "cli/commands/issue/update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/common.h"
#include "cli/commands/issue/read_text_arg.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_commands.h"
#include "client/api/issue_write.h"

namespace orvane::commands::issue::update {

using grammar::Arg;

namespace {

// The command text for --state, --priority, --type and --assignee: "state {}",
// "priority {}", "type {}", "for {}" for each non-empty value, in that
// order, joined by blanks; values as typed (not quoted).
std::string build_field_command(const cli::IssueUpdateArgs& args) {
  std::string command;
  auto part = [&](std::string_view keyword, const std::optional<std::string>& value) {
    // Empty text is treated like an absent option, since a keyword without a value would make a
    // broken command. With state "In Progress", an empty priority and assignee "me" the result is
    // "state In Progress for me".
    if (!value || value->empty()) return;
    if (!command.empty()) command += ' ';
    command += fmt::format("{} {}", keyword, *value);
  };
  part("state", args.state);
  part("priority", args.priority);
  part("type", args.issue_type);
  part("for", args.assignee);
  return command;
}

}  // namespace

// Just the issue id is marked required here; that at least one field must accompany it is checked
// in run. The two description options name each other as conflicts, so run receives at most one of
// them.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update an issue's top-level fields and custom fields")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueUpdateArgs::issue_id))
      .arg(Arg("summary")
               .long_name("summary")
               .value_name("SUMMARY")
               .help("Replace the summary (title)")
               .into(&cli::IssueUpdateArgs::summary))
      .arg(Arg("description")
               .long_name("description")
               .value_name("DESCRIPTION")
               .conflicts_with("description_file")
               .help("Replace the description (Markdown supported)")
               .into(&cli::IssueUpdateArgs::description))
      .arg(Arg("description_file")
               .long_name("description-file")
               .value_name("DESCRIPTION_FILE")
               .conflicts_with("description")
               .help("Read the new description from a file (\"-\" for stdin); conflicts with --description")
               .into(&cli::IssueUpdateArgs::description_file))
      .arg(Arg("state")
               .long_name("state")
               .value_name("STATE")
               .help("Set the State via the YouTrack command language (e.g. \"In Progress\")")
               .into(&cli::IssueUpdateArgs::state))
      .arg(Arg("priority")
               .long_name("priority")
               .value_name("PRIORITY")
               .help("Set Priority")
               .into(&cli::IssueUpdateArgs::priority))
      .arg(Arg("issue_type")
               .long_name("type")
               .value_name("ISSUE_TYPE")
               .help("Set Type")
               .into(&cli::IssueUpdateArgs::issue_type))
      .arg(Arg("assignee")
               .long_name("assignee")
               .value_name("ASSIGNEE")
               .help("Set Assignee login (or \"me\", \"unassigned\")")
               .into(&cli::IssueUpdateArgs::assignee))
      .arg(json_flag("Emit JSON instead of a one-line confirmation").into(&cli::IssueUpdateArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // This happens before the dry-run branch, so an error while getting the text ends a dry run too.
  // args.description is moved from here; later code must use the local description.
  ORVANE_TRY_ASSIGN(std::optional<std::string> description,
                    read_text_arg(ctx, std::move(args.description), args.description_file));
  // The test is for presence, not content: an option given with empty text counts as given.
  if (!args.summary && !description && !args.state && !args.priority && !args.issue_type && !args.assignee) {
    return fail(
        "no fields to update: pass --summary, --description, --description-file, --state, --priority, --type, or "
        "--assignee");
  }
  // Built once, so that the dry run, the request, its error context and the JSON output show the
  // same text.
  const std::string command = build_field_command(args);
  const std::string& id = args.issue_id;

  if (ctx.dry_run()) {
    if (!ctx.quiet()) {
      ctx.out << fmt::format("DRY-RUN: would update {}\n", id);
      if (args.summary) ctx.out << fmt::format("  - POST /api/issues/{} with new summary\n", id);
      if (description) ctx.out << fmt::format("  - POST /api/issues/{} with new description\n", id);
      if (!command.empty()) ctx.out << fmt::format("  - POST /api/commands with `{}`\n", command);
    }
    return {};
  }

  // Both optionals go into the same call, so one update covers either field or both, and the one
  // not given stays an empty optional.
  if (args.summary || description) {
    ORVANE_TRY(in_context(api::update_issue(client, id, args.summary, description), "update top-level fields"));
  }
  if (!command.empty()) {
    ORVANE_TRY(in_context(api::apply_command_one(client, command, id), fmt::format("apply command `{}`", command)));
  }

  // The two "updated" members say whether the option was given; no old value is compared.
  // "command" is an empty string when no command was sent.
  if (args.json) {
    json::Json doc = json::Json::object();
    doc["id"] = id;
    doc["command"] = command;
    doc["summary_updated"] = args.summary.has_value();
    doc["description_updated"] = description.has_value();
    print_json(ctx, doc);
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Updated {}.\n", id);
  }
  return {};
}

}  // namespace orvane::commands::issue::update
