#include <nlohmann/json.hpp>

#include "cli/commands/issue/set_state.h"

#include <fmt/format.h>

#include <ostream>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::set_state {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Update the State custom field")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueSetStateArgs::issue_id))
      .arg(Arg("state").value_name("STATE").append().required().into(&cli::IssueSetStateArgs::state))
      .arg(Arg("json")
               .long_name("json")
               .flag()
               .help("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueSetStateArgs::json));
}

Status run(cli::IssueSetStateArgs args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  const std::string state = fmt::format("{}", fmt::join(args.state, " "));
  if (text::trim(state).empty()) return fail("state value is required");

  const bool dry_run = ctx.dry_run();
  if (!dry_run) ORVANE_TRY(in_context(api::update_state(client, args.issue_id, state), "update state"));

  if (args.json) {
    json::Json doc = json::Json::object();
    doc["issue"] = args.issue_id;
    doc["action"] = "set-state";
    doc["state"] = state;
    doc["dry_run"] = dry_run;
    doc["ok"] = true;
    print_json(ctx, doc);
  } else if (!ctx.quiet()) {
    if (dry_run) {
      ctx.out << fmt::format("DRY-RUN: would set state of {} to {}.\n", args.issue_id, state);
    } else {
      ctx.out << fmt::format("State updated for {} -> {}.\n", args.issue_id, state);
    }
  }
  return {};
}

}  // namespace orvane::commands::issue::set_state
