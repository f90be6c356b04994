/*
 * Builds the root command: global options, each bound to a field of Cli, then the subcommands of
 * the families. The type list Families drives the grammar, the Commands variant and the name
 * lookup alike, so a family added there reaches all three without a change here. The helpers take
 * the list as an unnamed argument just to deduce its types.
 */
#include "cli/cli.h"

#include "cli/build_info.h"

namespace orvane::cli {
namespace {

// The comma fold runs left to right, which keeps the subcommands in list order.
template <class... Family>
void append_all(grammar::Command& root, FamilyList<Family...>) {
  (root.subcommand(Family::command()), ...);
}

// Tries the families in turn; the comma expression yields true on a match, so the || fold stops
// there. Each Args type must be distinct, or holds_alternative does not compile.
template <class... Family>
std::string_view name_of(const Commands& command, FamilyList<Family...>) {
  std::string_view out;
  ((std::holds_alternative<typename Family::Args>(command) ? (out = Family::name, true) : false) || ...);
  return out;
}

grammar::Styles root_styles() {
  using grammar::Colour;
  grammar::Styles s;
  s.header = {true, Colour::Cyan};
  s.error = {true, Colour::Red};
  s.usage = {true, Colour::Cyan};
  s.literal = {false, Colour::Green};
  s.placeholder = {};
  s.valid = {false, Colour::Green};
  s.invalid = {false, Colour::Red};
  s.context = {};
  return s;
}

}  // namespace

void augment_subcommands(grammar::Command& root) { append_all(root, Families{}); }

std::string_view command_name(const Commands& command) { return name_of(command, Families{}); }

grammar::Command orvane_command() {
  using grammar::Arg;
  grammar::Command root("orvane");
  root.arg(Arg("config")
               .long_name("config")
               .value_name("CONFIG")
               .path()
               .env("ORVANE_CLI_CONFIG")
               .global()
               .into(&Cli::config)
               .help("Path to a single config file (bypasses the instance store; mostly for tests)"));
  root.arg(Arg("instance")
               .long_name("instance")
               .value_name("INSTANCE")
               .env("ORVANE_CLI_INSTANCE")
               .global()
               .into(&Cli::instance)
               .help("Instance name to use, overriding the default for this command only"));
  root.arg(Arg("quiet")
               .short_name('q')
               .long_name("quiet")
               .flag()
               .global()
               .into(&Cli::quiet)
               .help("Suppress non-error output (mutations still print errors)"));
  root.arg(Arg("dry_run")
               .long_name("dry-run")
               .flag()
               .global()
               .into(&Cli::dry_run)
               .help("Show what a mutation would do without actually sending it"));
  root.arg(Arg("verbose")
               .short_name('v')
               .long_name("verbose")
               .count()
               .global()
               .into(&Cli::verbose)
               .help("Verbosity: -v = info, -vv = debug, -vvv = trace. `LOG_FILTER` overrides this"));
  augment_subcommands(root);
  // The chosen subcommand's record lands in the variant that command_name later inspects.
  root.subcommands_into(&Cli::command);
  root.subcommand_required().help_when_empty();
  root.version(version_banner());
  root.about("Command-line interface for YouTrack");
  root.styles(root_styles());
  return root;
}

}  // namespace orvane::cli
