#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/project/project.h"
#include "cli/context.h"
#include "client/api/projects.h"

namespace orvane::commands::project {

Status show(const cli::ProjectShowArgs& args, const client::Client& client, cli::Context& ctx) {
  auto found = api::get_project(client, args.short_name);
  if (!found) return fail(found.error().to_error());
  const models::Project& p = *found;
  if (args.json) {
    print_json(ctx, record::to_value(p));
    return {};
  }
  // Values start in column 14.
  auto line = [&](std::string_view label, std::string_view value) {
    ctx.out << fmt::format("{:<12} {}\n", fmt::format("{}:", label), value);
  };
  line("short name", p.shortName);
  line("name", p.name);
  line("id", p.id);
  line("archived", p.archived ? "yes" : "no");
  line("leader", leader_display(p.leader));
  line("description", p.description);
  return {};
}

}  // namespace orvane::commands::project
