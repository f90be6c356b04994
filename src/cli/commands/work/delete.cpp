#include <fmt/format.h>

#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/commands/work/work.h"
#include "cli/context.h"
#include "cli/runtime.h"
#include "client/api/work_items.h"

namespace orvane::commands::work::delete_item {
namespace {

// cli::confirm prints "Aborted." itself; here that line obeys --quiet and
// --json, so the question is asked without it.
Result<bool> answered_yes(cli::Context& ctx, std::string_view question) {
  ctx.out << question;
  ctx.out.flush();
  std::string answer;
  std::getline(ctx.in, answer);
  if (ctx.in.bad()) return fail(Error("input stream failed").context("read confirmation from stdin"));
  std::string word(text::trim(answer));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return word == "y" || word == "yes";
}

}  // namespace

Status emit_outcome(const cli::WorkDeleteArgs& args, bool dry_run, bool aborted, cli::Context& ctx) {
  if (args.json) {
    json::Json out = json::Json::object();
    out["issue"] = args.issue_id;
    out["action"] = "work-delete";
    out["work_id"] = args.work_id;
    out["dry_run"] = dry_run;
    out["ok"] = !aborted;
    out["aborted"] = aborted;
    print_json(ctx, out);
    return {};
  }
  if (runtime::is_quiet()) return {};
  if (aborted) {
    ctx.out << "Aborted.\n";
  } else if (dry_run) {
    ctx.out << fmt::format("DRY-RUN: would delete work item {} from {}.\n", args.work_id, args.issue_id);
  } else {
    ctx.out << fmt::format("Deleted work item {} from {}.\n", args.work_id, args.issue_id);
  }
  return {};
}

Status run(const cli::WorkDeleteArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(client::Client client, client::Client::from_config(config));
  if (runtime::is_dry_run()) return emit_outcome(args, true, false, ctx);
  if (!args.yes) {
    ORVANE_TRY_ASSIGN(bool go_on, answered_yes(ctx, fmt::format("Delete work item {} from {}? [y/N] ", args.work_id,
                                                                 args.issue_id)));
    if (!go_on) return emit_outcome(args, false, true, ctx);
  }
  ORVANE_TRY(in_context(api::delete_work_item(client, args.issue_id, args.work_id),
                        fmt::format("delete work item {}", args.work_id)));
  return emit_outcome(args, false, false, ctx);
}

}  // namespace orvane::commands::work::delete_item
