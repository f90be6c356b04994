#include "cli/commands/version/version.h"

#include <fmt/format.h>

namespace orvane::commands::version {
namespace {

using grammar::Arg;

constexpr std::string_view kTrains =
    "\n\n"
    "A `orvane` binary tracks one of two release trains, baked in at build time:\n"
    "\n"
    "  release  Tagged `v<semver>` releases. Pick this to run a service on published releases.\n"
    "  latest   A moving build republished on every `main` push. Its version number only\n"
    "           changes at release bumps, so builds are told apart by their checksum, not\n"
    "           their semver.\n"
    "\n"
    "`--train release` is the documented way to move to tagged releases; `--train` overrides\n"
    "the baked train for a single invocation only.\n"
    "\n";

constexpr std::string_view kCheckAbout = "Query the Generic Package registry for whether a newer build is available";
constexpr std::string_view kUpdateAbout = "Replace the running binary with the latest build on its train";

Arg url_arg() {
  return Arg("url").long_name("url").value_name("URL").help(
      "Override the package base URL baked at build time via `ORVANE_CLI_UPDATE_URL`");
}

template <class T>
Arg train_arg(std::string help) {
  return Arg("train")
      .long_name("train")
      .value_name("TRAIN")
      .into(&T::train,
            {{"release", cli::Train::Release, "Tagged `v<semver>` releases; updates to the highest published release"},
             {"latest", cli::Train::Latest, "The moving `latest` build published on every `main` push"}})
      .help(std::move(help));
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("show").about("Print the version banner (default when no subcommand is given)"));
  cmd.subcommand(
      grammar::Command("check")
          .about(std::string(kCheckAbout))
          .long_about(fmt::format(
              "{}.{}On the release train this compares the running version against the highest published release. "
              "On the latest train it compares the published `latest` checksum against the running binary, because "
              "the version number alone cannot reveal a new `main` build.",
              kCheckAbout, kTrains))
          .arg(url_arg().into(&cli::CheckArgs::url))
          .arg(train_arg<cli::CheckArgs>(
              "Override which release train to check; defaults to the train this binary was built on")));
  cmd.subcommand(
      grammar::Command("update")
          .about(std::string(kUpdateAbout))
          .long_about(fmt::format(
              "{}.{}On the release train this installs the highest published release and short-circuits when it is "
              "not newer than the running binary. On the latest train it installs the current `latest` build "
              "unconditionally.",
              kUpdateAbout, kTrains))
          .arg(url_arg().into(&cli::UpdateArgs::url))
          .arg(train_arg<cli::UpdateArgs>(
              "Override which release train to pull from; defaults to the train this binary was built on"))
          // Shares its id with the global --dry-run, so either spelling sets it.
          .arg(Arg("dry_run")
                   .long_name("dry-run")
                   .flag()
                   .help("Print what would happen without downloading or replacing")
                   .into(&cli::UpdateArgs::dry_run))
          .arg(Arg("force")
                   .long_name("force")
                   .flag()
                   .help("Download and replace even when the remote build is not newer than the running binary")
                   .into(&cli::UpdateArgs::force)));
  cmd.about("Show version, check for updates, or replace the running binary");
  return cmd;
}

// Takes no configuration and no instance: the family describes the executable, not a server.
Status Family::run(Args args, cli::Context& ctx) {
  return version::run(args, ctx);
}

Status run(const std::optional<cli::VersionCommands>& command, cli::Context& ctx) {
  if (!command) {
    show(ctx);
    return {};
  }
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::CheckArgs>) {
          return check::run(a, ctx);
        } else if constexpr (std::is_same_v<A, cli::UpdateArgs>) {
          return update::run(a, ctx);
        } else {
          show(ctx);
          return {};
        }
      },
      *command);
}

}  // namespace orvane::commands::version
