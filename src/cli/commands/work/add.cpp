#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/commands/work/work.h"
#include "cli/context.h"
#include "client/api/work_items.h"

namespace orvane::commands::work::add {

Status run(const cli::WorkAddArgs& args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  std::string text;
  for (std::size_t i = 0; i < args.description.size(); ++i) text += (i ? " " : "") + args.description[i];
  if (text.empty()) return fail("description is required");
  if (args.minutes == 0) return fail("minutes must be a positive integer");

  const bool dry_run = ctx.dry_run();
  if (!dry_run) ORVANE_TRY(in_context(api::add_work_item(client, args.issue_id, args.minutes, text), "add work item"));

  if (args.json) {
    json::Json out = json::Json::object();
    out["issue"] = args.issue_id;
    out["action"] = "work-add";
    out["minutes"] = args.minutes;
    out["description"] = text;
    out["dry_run"] = dry_run;
    out["ok"] = true;
    print_json(ctx, out);
  } else if (!ctx.quiet()) {
    ctx.out << (dry_run ? fmt::format("DRY-RUN: would log {} minutes to {} ({}).\n", args.minutes, args.issue_id, text)
                        : std::string("Work item added successfully.\n"));
  }
  return {};
}

}  // namespace orvane::commands::work::add
