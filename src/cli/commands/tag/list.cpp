#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/tag/tag.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/tags.h"

namespace orvane::commands::tag {

Status list(const cli::TagListArgs& args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto tags, in_context(api::list_tags(client), "list tags"));
  if (args.json) {
    print_json(ctx, record::to_value(tags));
  } else if (tags.empty()) {
    ctx.out << "No tags.\n";
  } else {
    table::Table table({"TAG", "ID"});
    for (const auto& tag : tags) table.add_row({tag.name, tag.id});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::tag
