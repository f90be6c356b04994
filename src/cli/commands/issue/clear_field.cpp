/*
 * Clears one custom field on an issue and reports the outcome through ctx.report, as a JSON
 * envelope or a status line. A dry run follows the same path minus the API call, so both modes
 * share one report and differ in the dry_run flag and the wording.
 */
#include "cli/commands/issue/clear_field.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::clear_field {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Return a single-value custom field to its unset state")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueClearFieldArgs::issue_id))
      .arg(Arg("field")
               .value_name("FIELD")
               .required()
               .help("Custom field name (case-sensitive, quote when it contains spaces, e.g. \"AI Agent\"). YouTrack "
                     "rejects "
                     "clearing a field the project marks required")
               .into(&cli::IssueClearFieldArgs::field))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueClearFieldArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // Trimming serves only this test: a name made of spaces is refused before the clear request, in
  // a dry run too, while a name such as " State" is passed to the API with its space intact.
  if (text::trim(args.field).empty()) return fail("field name is required");

  const bool dry_run = ctx.dry_run();
  if (!dry_run) {
    ORVANE_TRY(in_context(api::clear_custom_field(client, args.issue_id, args.field),
                          fmt::format("clear {} on {}", args.field, args.issue_id)));
  }

  // Reached only when the clear succeeded or was skipped, since a failed call has already
  // returned; that is why "ok" is a constant true.
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "clear-field"},
              {"field", args.field},
              {"value", nullptr},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would clear {} on {}.", args.field, args.issue_id)
                     : fmt::format("{} cleared for {}.", args.field, args.issue_id));
  return {};
}

}  // namespace orvane::commands::issue::clear_field
