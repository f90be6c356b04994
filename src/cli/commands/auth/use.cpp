/*
 * Makes an existing instance the default by rewriting the store's default pointer. run() opens the
 * store, checks the name and then that the instance exists, and only then previews or writes, so a
 * failed check leaves the old default in place.
 */
#include "cli/commands/auth/use.h"

#include <fmt/format.h>

#include <ostream>

#include "cli/context.h"
#include "config_store/instances.h"

namespace orvane::commands::auth::use {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Switch the default instance (rewrites config.yml)")
      .arg(grammar::Arg("name").value_name("NAME").required().into(&cli::AuthUseArgs::name));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(instances::Instances store, instances::Instances::on_disk(ctx.store_environment()));
  ORVANE_TRY(instances::check_name_is_path_safe(args.name));
  // Keeps the pointer from being set to an instance the store doesn't have.
  if (!store.instance_exists(args.name))
    return fail(fmt::format("instance '{}' does not exist; run `orvane auth login --base-url <url>` first or "
                            "`orvane auth list` to see what's available",
                            args.name));
  // Comes after both checks, so a dry run rejects a bad name too; under --quiet it succeeds
  // without output.
  if (ctx.dry_run()) {
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would set default instance to '{}' (write {})\n", args.name,
                             store.default_pointer_path().string());
    return {};
  }
  ORVANE_TRY(store.write_default_pointer(args.name));
  if (!ctx.quiet()) ctx.out << fmt::format("Default instance is now '{}'.\n", args.name);
  return {};
}

}  // namespace orvane::commands::auth::use
