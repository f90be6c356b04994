/*
 * Removes one named instance from the on-disk store, falling back to the store's default when no
 * name is given. run() settles the name, checks it, and refuses to drop the default without
 * --force before anything is written. A dry run stops after those checks, so it fails for the same
 * reasons as a real run. Removing the default also deletes the pointer to it, as a second step.
 */
#include "cli/commands/auth/logout.h"

#include <fmt/format.h>

#include <filesystem>
#include <ostream>

#include "cli/context.h"
#include "config_store/instances.h"

namespace orvane::commands::auth::logout {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Remove a configured instance (deletes its config-<name>.yml)")
      .arg(grammar::Arg("name")
               .value_name("NAME")
               .help("Instance name to remove (defaults to the active one)")
               .into(&cli::AuthLogoutArgs::name))
      .arg(grammar::Arg("force")
               .long_name("force")
               .flag()
               .help("Allow removing the default instance")
               .into(&cli::AuthLogoutArgs::force));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(instances::Instances store, instances::Instances::on_disk(ctx.store_environment()));
  std::string name;
  if (args.name) {
    name = *args.name;
  } else {
    // An empty pointer means no default is set, which is an error here because there is then
    // nothing to remove.
    ORVANE_TRY_ASSIGN(auto pointer, store.read_default_pointer());
    if (!pointer) return fail("no instance name supplied and no default set; pass a name or run `orvane auth list`");
    name = std::move(*pointer);
  }
  // A name read from the pointer is checked like a typed one; this has to stay ahead of the calls
  // that look the name up in the store.
  ORVANE_TRY(instances::check_name_is_path_safe(name));
  if (!store.instance_exists(name)) return fail(fmt::format("instance '{}' does not exist", name));
  ORVANE_TRY_ASSIGN(auto pointer, store.read_default_pointer());
  // Compares names, so it holds whether the default was typed or implied: with the default at
  // "work", both `logout work` and a bare `logout` need --force.
  const bool was_default = pointer && *pointer == name;
  if (was_default && !args.force)
    return fail(fmt::format(
        "'{}' is the default instance; switch the default with `orvane auth use <other>` first or pass `--force`",
        name));

  if (ctx.dry_run()) {
    if (!ctx.quiet())
      ctx.out << fmt::format("DRY-RUN: would delete {}{}\n", store.instance_path(name).string(),
                             was_default ? " and clear the default pointer" : "");
    return {};
  }
  // The instance goes first, so if this fails the default pointer is left as it was.
  ORVANE_TRY(store.remove(name));
  if (was_default) {
    const auto pointer_path = store.default_pointer_path();
    std::error_code ec;
    if (std::filesystem::exists(pointer_path, ec)) {
      std::filesystem::remove(pointer_path, ec);
      // By now the instance is already gone, so the message says so instead of reporting a plain
      // failure.
      if (ec)
        return fail(fmt::format("instance '{}' removed but failed to clear default pointer: {}", name, ec.message()));
    }
  }
  if (!ctx.quiet()) {
    ctx.out << fmt::format("Removed instance '{}'.\n", name);
    if (was_default) ctx.out << "(Was the default; no instance is currently default.)\n";
  }
  return {};
}

}  // namespace orvane::commands::auth::logout
