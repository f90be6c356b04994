// The declarative command-line grammar: a tree of commands, each with its
// arguments. The parser, the help writer and the completion writers all read
// this one description, so they cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::grammar {

// What an occurrence of an argument does.
enum class Action {
  Set,      // takes one value; at most one occurrence
  Append,   // takes one value per occurrence (a positional: every remaining word)
  SetTrue,  // a switch
  Count,    // counts occurrences (-vvv), saturating at 255
};

// How a value is checked before it is accepted.
enum class ValueKind { Text, Path, Bool, Unsigned, Signed };

struct PossibleValue {
  std::string name;
  std::string help;  // shown in the long help
};

// One ANSI style: optional bold and an optional foreground colour.
enum class Colour { None, Red, Green, Yellow, Blue, Magenta, Cyan };
struct Style {
  bool bold = false;
  Colour colour = Colour::None;
};

// Styles of the parts of help, usage and error output, used only when
// colour is enabled.
struct Styles {
  Style header;       // section headings
  Style error;        // the error label
  Style usage;        // usage lines
  Style literal;      // command and option names
  Style placeholder;  // value names
  Style valid;        // valid values, suggestions
  Style invalid;      // the offending word
  Style context;      // labels such as "possible values:"
};

class Arg {
 public:
  // `id` names the value in the parse result; it is also the default value
  // name (upper-cased) and the name used in messages for positionals.
  explicit Arg(std::string id);

  Arg& short_name(char c);
  Arg& long_name(std::string name);
  Arg& alias(std::string long_name);  // a visible second long name
  Arg& value_name(std::string name);
  Arg& help(std::string text);
  Arg& long_help(std::string text);  // shown by --help in place of help()
  Arg& env(std::string variable);    // fallback when not given on the command line
  Arg& default_value(std::string value);
  Arg& required(bool yes = true);
  Arg& global(bool yes = true);  // accepted at any depth below its command
  Arg& hidden(bool yes = true);
  Arg& flag();                   // a switch, false when absent
  Arg& count();                  // counts occurrences into 0..255
  Arg& append();                 // repeatable; a positional takes all remaining words
  Arg& boolean();                // takes exactly "true" or "false"
  Arg& path();                   // a file-system path (completed as a file)
  Arg& range_unsigned(std::uint64_t min, std::uint64_t max);
  Arg& range_signed(std::int64_t min, std::int64_t max);
  Arg& u32() { return range_unsigned(0, UINT32_MAX); }
  Arg& i64() { return range_signed(INT64_MIN, INT64_MAX); }
  Arg& values(std::vector<PossibleValue> values);
  Arg& conflicts_with(std::string id);
  Arg& required_unless(std::string id);
  Arg& allow_hyphen_values(bool yes = true);

  const std::string& id() const { return id_; }
  char short_name() const { return short_; }
  const std::string& long_name() const { return long_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::string& value_name() const { return value_name_; }
  const std::string& help() const { return help_; }
  const std::string& long_help() const { return long_help_; }
  const std::string& env() const { return env_; }
  const std::optional<std::string>& default_value() const { return default_; }
  bool is_required() const { return required_; }
  bool is_global() const { return global_; }
  bool is_hidden() const { return hidden_; }
  Action action() const { return action_; }
  ValueKind kind() const { return kind_; }
  std::uint64_t min_unsigned() const { return umin_; }
  std::uint64_t max_unsigned() const { return umax_; }
  std::int64_t min_signed() const { return smin_; }
  std::int64_t max_signed() const { return smax_; }
  const std::vector<PossibleValue>& possible_values() const { return values_; }
  const std::vector<std::string>& conflicts() const { return conflicts_; }
  const std::vector<std::string>& required_unless_ids() const { return required_unless_; }
  bool allows_hyphen_values() const { return allow_hyphen_; }

  bool is_positional() const { return short_ == 0 && long_.empty(); }
  bool takes_value() const { return action_ == Action::Set || action_ == Action::Append; }
  // A word starting with "-" may still be this argument's value.
  bool accepts_leading_hyphen() const {
    return allow_hyphen_ || kind_ == ValueKind::Signed;
  }

  // The closed set of values (a boolean's "true" and "false" included);
  // empty when any value is allowed.
  std::vector<PossibleValue> value_set() const;
  // Why `value` is not an acceptable number, or nothing when it is (or when
  // this argument takes no number).
  std::optional<std::string> check_number(std::string_view value) const;

 private:
  std::string id_;
  char short_ = 0;
  std::string long_;
  std::vector<std::string> aliases_;
  std::string value_name_;
  std::string help_;
  std::string long_help_;
  std::string env_;
  std::optional<std::string> default_;
  bool required_ = false;
  bool global_ = false;
  bool hidden_ = false;
  bool allow_hyphen_ = false;
  Action action_ = Action::Set;
  ValueKind kind_ = ValueKind::Text;
  std::uint64_t umin_ = 0, umax_ = UINT64_MAX;
  std::int64_t smin_ = INT64_MIN, smax_ = INT64_MAX;
  std::vector<PossibleValue> values_;
  std::vector<std::string> conflicts_;
  std::vector<std::string> required_unless_;
};

class Command {
 public:
  explicit Command(std::string name);

  Command& about(std::string text);
  Command& long_about(std::string text);  // shown by --help in place of about()
  Command& version(std::string text);     // enables -V/--version on this command
  Command& arg(Arg arg);
  Command& subcommand(Command command);
  Command& alias(std::string name);  // a visible second name
  Command& hidden(bool yes = true);
  Command& subcommand_required(bool yes = true);
  // With no sub-command and nothing else given, print this command's help
  // (on standard error, as a usage error).
  Command& help_when_empty(bool yes = true);
  // The command's own arguments and its sub-commands exclude each other.
  Command& args_conflict_with_subcommands(bool yes = true);
  Command& styles(Styles styles);

  const std::string& name() const { return name_; }
  const std::string& about() const { return about_; }
  const std::string& long_about() const { return long_about_; }
  const std::string& version() const { return version_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<Command>& subcommands() const { return subcommands_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  bool is_hidden() const { return hidden_; }
  bool is_subcommand_required() const { return subcommand_required_; }
  bool is_help_when_empty() const { return help_when_empty_; }
  bool args_conflict_with_subcommands() const { return args_conflict_; }
  const Styles& styles() const { return styles_; }

  const Arg* find_arg(std::string_view id) const;
  // The sub-command named `name` or carrying it as an alias.
  const Command* find_subcommand(std::string_view name) const;

 private:
  std::string name_;
  std::string about_;
  std::string long_about_;
  std::string version_;
  std::vector<Arg> args_;
  std::vector<Command> subcommands_;
  std::vector<std::string> aliases_;
  bool hidden_ = false;
  bool subcommand_required_ = false;
  bool help_when_empty_ = false;
  bool args_conflict_ = false;
  Styles styles_;
};

// The chain of commands from the root to the one being parsed or described.
using CommandPath = std::vector<const Command*>;

// The arguments in scope at the end of `path`: the command's own, then the
// global arguments of its ancestors (nearest first) whose id is not taken by
// an argument before them. Names are looked up in this order, so a name of a
// nearer argument hides the same name further on.
std::vector<const Arg*> args_in_scope(const CommandPath& path);

// "--name <VALUE>", "-q", "<NAME>", "<NAME>..." as used in messages.
std::string display_name(const Arg& arg);

}  // namespace orvane::grammar
