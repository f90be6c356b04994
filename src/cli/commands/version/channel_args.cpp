/*
 * Supplies the argument pieces that the check and update subcommands share, so that both describe
 * the trains in the same words and accept the same values.
 */
#include "cli/commands/version/channel_args.h"

namespace orvane::commands::version {

// Begins and ends with blank lines because both long helps format it straight between two
// sentences, adding no separator of their own.
const std::string_view kTrainsHelp =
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

grammar::Arg url_arg() {
  // Returned without a destination: each caller chains `into` with the `url` field of its own
  // argument record.
  return grammar::Arg("url").long_name("url").value_name("URL").help(
      "Override the package base URL baked at build time via `ORVANE_CLI_UPDATE_URL`");
}

std::vector<grammar::Choice<cli::Train>> train_choices() {
  return {{"release", cli::Train::Release, "Tagged `v<semver>` releases; updates to the highest published release"},
          {"latest", cli::Train::Latest, "The moving `latest` build published on every `main` push"}};
}

}  // namespace orvane::commands::version
