/*
 * Sets one named custom field of an issue to a value that may span several words. The words are
 * joined into one string, the value and the field name are checked for being blank, and the same
 * string goes to the API call and the report. The client is obtained before these checks, so its
 * error comes first when both apply.
 */
#include "cli/commands/issue/set_field.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::set_field {

using grammar::Arg;

// The value argument appends, so trailing words need no quotes; the field name takes a single
// argument and does.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update an arbitrary enum custom field by name (mirrors set-state for non-State fields)")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueSetFieldArgs::issue_id))
      .arg(Arg("field")
               .value_name("FIELD")
               .required()
               .help("Custom field name (case-sensitive, quote when it contains spaces, e.g. \"AI Agent\")")
               .into(&cli::IssueSetFieldArgs::field))
      .arg(Arg("value")
               .value_name("VALUE")
               .append()
               .required()
               .help("New value; joined with spaces if multiple words (e.g. `Needs Review`)")
               .into(&cli::IssueSetFieldArgs::value))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueSetFieldArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // The words "Needs" and "Review" become "Needs Review". Blanks inside a quoted word are kept.
  const std::string value = fmt::format("{}", fmt::join(args.value, " "));
  // Trimming serves the test only: a value of nothing but blanks is refused, while other values
  // are sent with their outer blanks.
  if (text::trim(value).empty()) return fail("value is required");
  if (text::trim(args.field).empty()) return fail("field name is required");

  const bool dry_run = ctx.dry_run();
  // The checks above run in a dry run too; only the write is skipped.
  if (!dry_run) {
    ORVANE_TRY(in_context(api::update_enum_field(client, args.issue_id, args.field, value),
                          fmt::format("set {} on {}", args.field, args.issue_id)));
  }

  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "set-field"},
              {"field", args.field},
              {"value", value},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would set {} on {} to {}.", args.field, args.issue_id, value)
                     : fmt::format("{} updated for {} -> {}.", args.field, args.issue_id, value));
  return {};
}

}  // namespace orvane::commands::issue::set_field
