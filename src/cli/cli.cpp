#include "cli/cli.h"

#include "cli/build_info.h"

namespace orvane::cli {
namespace {

template <class... Family>
void append_all(grammar::Command& root, FamilyList<Family...>) {
  (root.subcommand(Family::command()), ...);
}

template <class Family>
bool try_family(const grammar::Matches& root, Result<Commands>& out) {
  if (root.subcommand_name() != Family::name) return false;
  Result<typename Family::Args> args = Family::from_matches(*root.subcommand());
  if (!args) {
    out = std::unexpected(std::move(args).error());
  } else {
    out = Commands(std::in_place_type<typename Family::Args>, std::move(*args));
  }
  return true;
}

template <class... Family>
Result<Commands> convert(const grammar::Matches& root, FamilyList<Family...>) {
  Result<Commands> out = fail(grammar::missing_subcommand_error());
  (try_family<Family>(root, out) || ...);
  return out;
}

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

Result<Commands> commands_from_matches(const grammar::Matches& root) {
  if (!root.subcommand()) return fail(grammar::missing_subcommand_error());
  return convert(root, Families{});
}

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
               .help("Path to a single config file (bypasses the instance store; mostly for tests)"));
  root.arg(Arg("instance")
               .long_name("instance")
               .value_name("INSTANCE")
               .env("ORVANE_CLI_INSTANCE")
               .global()
               .help("Instance name to use, overriding the default for this command only"));
  root.arg(Arg("quiet")
               .short_name('q')
               .long_name("quiet")
               .flag()
               .global()
               .help("Suppress non-error output (mutations still print errors)"));
  root.arg(Arg("dry_run")
               .long_name("dry-run")
               .flag()
               .global()
               .help("Show what a mutation would do without actually sending it"));
  root.arg(Arg("verbose")
               .short_name('v')
               .long_name("verbose")
               .count()
               .global()
               .help("Verbosity: -v = info, -vv = debug, -vvv = trace. `LOG_FILTER` overrides this"));
  augment_subcommands(root);
  root.subcommand_required().help_when_empty();
  root.version(version_banner());
  root.about("Command-line interface for YouTrack");
  root.styles(root_styles());
  return root;
}

Result<Cli> Cli::from_matches(const grammar::Matches& matches) {
  Cli cli;
  ORVANE_TRY_ASSIGN(cli.config, matches.get_path("config"));
  ORVANE_TRY_ASSIGN(cli.instance, matches.get_one("instance"));
  ORVANE_TRY_ASSIGN(cli.quiet, matches.get_flag("quiet"));
  ORVANE_TRY_ASSIGN(cli.dry_run, matches.get_flag("dry_run"));
  ORVANE_TRY_ASSIGN(cli.verbose, matches.get_count("verbose"));
  ORVANE_TRY_ASSIGN(cli.command, commands_from_matches(matches));
  return cli;
}

}  // namespace orvane::cli
