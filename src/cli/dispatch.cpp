/*
 * Stores the global options in the context, then runs the family that owns the parsed record. The
 * context is filled first because families read it while running.
 */
#include "cli/dispatch.h"

#include <type_traits>

namespace orvane::commands {
namespace {

template <class Args, class List>
struct FamilyOf;
// Yields the first family whose Args is this record type. Without a match the result is void, so
// the Family::run call cannot compile.
template <class Args, class First, class... Rest>
struct FamilyOf<Args, cli::FamilyList<First, Rest...>> {
  using type = std::conditional_t<std::is_same_v<typename First::Args, Args>, First,
                                  typename FamilyOf<Args, cli::FamilyList<Rest...>>::type>;
};
template <class Args>
struct FamilyOf<Args, cli::FamilyList<>> {
  using type = void;
};

}  // namespace

Status dispatch(cli::Cli cli, cli::Context& ctx) {
  ctx.config_path = std::move(cli.config);
  ctx.instance = std::move(cli.instance);
  ctx.grammar = &cli::orvane_command;
  return std::visit(
      [&](auto&& args) -> Status {
        using Args = std::decay_t<decltype(args)>;
        using Family = typename FamilyOf<Args, cli::Families>::type;
        return Family::run(std::move(args), ctx);
      },
      std::move(cli.command));
}

}  // namespace orvane::commands
