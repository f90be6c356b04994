/*
 * Creates an issue from command-line options and prints the result. run() resolves the description
 * from inline text or a file, packs the options into one request, and either describes that
 * request in a dry run or sends it. What is printed after a real run comes from the issue the API
 * returned, not from the arguments.
 */
#include "cli/commands/issue/create.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/issue/read_text_arg.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_write.h"

namespace orvane::commands::issue::create {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Create a new issue")
      .arg(Arg("project")
               .long_name("project")
               .value_name("PROJECT")
               .required()
               .help("Project short name (e.g. \"ABC\" for ABC-123 issues)")
               .into(&cli::IssueCreateArgs::project))
      .arg(Arg("summary")
               .long_name("summary")
               .value_name("SUMMARY")
               .required()
               .help("Issue summary (title)")
               .into(&cli::IssueCreateArgs::summary))
      .arg(Arg("description")
               .long_name("description")
               .value_name("DESCRIPTION")
               .conflicts_with("description_file")
               .help("Long description (Markdown supported by YouTrack)")
               .into(&cli::IssueCreateArgs::description))
      .arg(Arg("description_file")
               .long_name("description-file")
               .value_name("DESCRIPTION_FILE")
               .conflicts_with("description")
               .help("Read the description from a file (\"-\" for stdin); conflicts with --description")
               .into(&cli::IssueCreateArgs::description_file))
      .arg(Arg("issue_type")
               .long_name("type")
               .value_name("ISSUE_TYPE")
               .help("Type custom field value (e.g. Bug, Task, Feature)")
               .into(&cli::IssueCreateArgs::issue_type))
      .arg(Arg("assignee")
               .long_name("assignee")
               .value_name("ASSIGNEE")
               .help("Assignee login")
               .into(&cli::IssueCreateArgs::assignee))
      .arg(json_flag("Emit JSON instead of a one-line summary").into(&cli::IssueCreateArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Resolved before the dry-run test, so an error from read_text_arg ends a dry run as well.
  // args.description is moved from here and must not be read again; the local description takes
  // its place.
  ORVANE_TRY_ASSIGN(std::optional<std::string> description,
                    read_text_arg(ctx, std::move(args.description), args.description_file));

  // A missing description becomes an empty string, so the request can't tell "not given" from
  // "given as empty", whereas issue_type and assignee are handed over as optionals. project and
  // summary are moved out of args, which is why the dry-run text below reads them from request.
  api::CreateIssueRequest request{.project = std::move(args.project),
                                  .summary = std::move(args.summary),
                                  .description = description.value_or(""),
                                  .issue_type = std::move(args.issue_type),
                                  .assignee = std::move(args.assignee)};
  // The preview names just the project and the summary, and it is plain text even with --json.
  if (ctx.dry_run()) {
    if (!ctx.quiet()) {
      ctx.out << fmt::format("DRY-RUN: would POST /api/issues for project '{}' with summary '{}'\n", request.project,
                             request.summary);
    }
    return {};
  }

  ORVANE_TRY_ASSIGN(models::Issue issue, in_context(api::create_issue(client, request), "create issue"));
  // --json takes precedence over quiet: the created issue is still printed, and quiet silences
  // only the one-line summary.
  if (args.json) {
    print_json(ctx, record::to_value(issue));
  } else if (!ctx.quiet()) {
    ctx.out << fmt::format("Created {}: {}\n", issue.idReadable, issue.summary);
  }
  return {};
}

}  // namespace orvane::commands::issue::create
