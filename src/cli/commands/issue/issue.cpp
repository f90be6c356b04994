#include "cli/commands/issue/issue.h"

#include <cstddef>
#include <utility>

#include "cli/context.h"

namespace orvane::commands::issue {
namespace {

template <class... Sub>
void add_all(grammar::Command& cmd, SubcommandList<Sub...>) {
  (cmd.subcommand(Sub::command()), ...);
}

template <class... Sub, std::size_t... I>
Status dispatch(cli::IssueCommands command, const config::Config& config, cli::Context& ctx, SubcommandList<Sub...>,
                std::index_sequence<I...>) {
  Status out;
  auto run_one = [&]<std::size_t Index, class S>() {
    if (command.index() != Index) return false;
    out = S::run(std::get<Index>(std::move(command)), config, ctx);
    return true;
  };
  (run_one.template operator()<I, Sub>() || ...);
  return out;
}

template <class... Sub>
constexpr std::size_t count(SubcommandList<Sub...>) {
  return sizeof...(Sub);
}

constexpr std::size_t kCount = count(Subcommands{});

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_all(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect and modify issues");
  return cmd;
}

Status run(cli::IssueCommands command, cli::Context& ctx) {
  // Loaded before the sub-command is looked at, so that a configuration
  // problem is what every sub-command reports first.
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  return dispatch(std::move(command), active.config, ctx, Subcommands{}, std::make_index_sequence<kCount>{});
}

}  // namespace orvane::commands::issue
