// The declarative command-line grammar: a tree of commands, each with its
// arguments. The parser, the help writer and the completion writers all read
// this one description, so they cannot disagree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/grammar/binding.h"
#include "cli/grammar/matches.h"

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

  // Binds the argument to the member of the command's record it fills; the
  // reader follows from the member's type (see binding.h).
  template <class T, class M>
  Arg& into(M T::*member) {
    return bind<T>(
        [member](T& record, const Arg& arg, const Matches& m) { return binding::read(record.*member, arg, m); });
  }
  // A member read by `read` (a check the plain readers do not make).
  template <class T, class M>
  Arg& into(M T::*member, Result<M> (*read)(const Arg&, const Matches&)) {
    return bind<T>([member, read](T& record, const Arg& arg, const Matches& m) -> Status {
      ORVANE_TRY_ASSIGN(record.*member, read(arg, m));
      return {};
    });
  }
  // An enumeration (or an optional one) from a closed set of words; these
  // become the possible values.
  template <class T, class M>
  requires binding::Enumeration<M> Arg& into(M T::*member, std::vector<Choice<binding::enum_of_t<M>>> choices) {
    declare_choices(choices);
    return bind<T>([member, choices](T& record, const Arg& arg, const Matches& m) -> Status {
      ORVANE_TRY_ASSIGN(std::optional<std::string> word, m.get_one(binding::id_of(arg)));
      if (!word) return {};
      ORVANE_TRY_ASSIGN(record.*member, binding::choose(choices, arg, *word));
      return {};
    });
  }
  // The member this argument fills; null when it fills none.
  const Binding* binding() const { return binding_.get(); }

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
  std::shared_ptr<const Binding> binding_;

  template <class T, class F>
  Arg& bind(F fill) {
    binding_ = std::make_shared<const Binding>(Binding{typeid(T), [fill](void* into, const Arg& arg, const Matches& m) {
                                                         return fill(*static_cast<T*>(into), arg, m);
                                                       }});
    return *this;
  }
  template <class E>
  void declare_choices(const std::vector<Choice<E>>& choices) {
    std::vector<PossibleValue> names;
    for (const auto& c : choices) names.push_back({c.name, c.help});
    values(std::move(names));
  }
};

class Command;
template <class R>
Result<R> from_matches(const Command& command, const Matches& matches);
template <class R>
void binding_problems(const Command& command, const std::string& path, std::vector<std::string>& problems);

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
  // The record this command fills, for a command with no bound argument
  // (one with bound arguments takes theirs).
  template <class T>
  Command& record() {
    record_ = typeid(T);
    return *this;
  }
  // The member the chosen sub-command's record goes to, for a command with
  // arguments of its own beside its sub-commands.
  template <class T, class M>
  Command& subcommands_into(M T::*member) {
    record_ = typeid(T);
    sub_binding_ = std::make_shared<const SubcommandBinding>(
        SubcommandBinding{typeid(T),
                          [member](void* into, const Command& cmd, const Matches& m) -> Status {
                            ORVANE_TRY_ASSIGN(static_cast<T*>(into)->*member, from_matches<M>(cmd, m));
                            return {};
                          },
                          [](const Command& cmd, const std::string& path, std::vector<std::string>& problems) {
                            binding_problems<M>(cmd, path, problems);
                          }});
    return *this;
  }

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
  const std::optional<std::type_index>& record_type() const { return record_; }

  struct SubcommandBinding {
    std::type_index record;
    std::function<Status(void* into, const Command& command, const Matches& matches)> fill;
    // Adds to `problems` what does not fit between the sub-commands and the member's record.
    std::function<void(const Command& command, const std::string& path, std::vector<std::string>& problems)> check;
  };
  const SubcommandBinding* subcommand_binding() const { return sub_binding_.get(); }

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
  std::optional<std::type_index> record_;
  std::shared_ptr<const SubcommandBinding> sub_binding_;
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

namespace binding {

template <class T>
struct Shape {
  static constexpr bool variant = false, optional_variant = false, owned = false;
};
template <class... A>
struct Shape<std::variant<A...>> {
  static constexpr bool variant = true, optional_variant = false, owned = false;
};
template <class... A>
struct Shape<std::optional<std::variant<A...>>> {
  static constexpr bool variant = false, optional_variant = true, owned = false;
};
template <class T>
struct Shape<std::unique_ptr<T>> {
  static constexpr bool variant = false, optional_variant = false, owned = true;
};

Error unbound(const Command& command, std::string_view what);
// The position of the chosen sub-command of `command`, when there is one.
std::optional<std::size_t> chosen(const Command& command, const Matches& matches);

template <class V, std::size_t... I>
Result<V> alternative(std::size_t index, const Command& sub, const Matches& m, std::index_sequence<I...>) {
  Result<V> out = fail(unbound(sub, "has no record"));
  auto one = [&]<std::size_t N>() {
    if (N != index) return false;
    auto record = from_matches<std::variant_alternative_t<N, V>>(sub, m);
    if (!record) {
      out = std::unexpected(std::move(record).error());
    } else {
      out = V(std::in_place_index<N>, std::move(*record));
    }
    return true;
  };
  (one.template operator()<I>() || ...);
  return out;
}

}  // namespace binding

// The record of type R that `matches`, the parse of `command`, stands for:
// a plain record takes its bound arguments in order of declaration (then its
// sub-command's record, when bound); a variant takes the alternative at the
// chosen sub-command's position; an optional variant is empty when no
// sub-command was chosen; a unique_ptr holds its record; a plain record
// whose command is only a group is the record of the chosen sub-command.
template <class R>
Result<R> from_matches(const Command& command, const Matches& matches) {
  using Shape = binding::Shape<R>;
  if constexpr (Shape::owned) {
    using T = typename R::element_type;
    ORVANE_TRY_ASSIGN(T record, from_matches<T>(command, matches));
    return std::make_unique<T>(std::move(record));
  } else if constexpr (Shape::optional_variant) {
    if (matches.subcommand() == nullptr) return R();
    ORVANE_TRY_ASSIGN(auto record, from_matches<typename R::value_type>(command, matches));
    return R(std::move(record));
  } else if constexpr (Shape::variant) {
    std::optional<std::size_t> index = binding::chosen(command, matches);
    if (!index) return fail(missing_subcommand_error());
    if (*index >= std::variant_size_v<R>) return fail(binding::unbound(command.subcommands()[*index], "has no record"));
    return binding::alternative<R>(*index, command.subcommands()[*index], *matches.subcommand(),
                                   std::make_index_sequence<std::variant_size_v<R>>{});
  } else {
    if (command.record_type() != std::type_index(typeid(R))) {
      std::optional<std::size_t> index = binding::chosen(command, matches);
      if (index) return from_matches<R>(command.subcommands()[*index], *matches.subcommand());
      if (command.record_type()) return fail(binding::unbound(command, "fills another record"));
    }
    R record{};
    for (const Arg& arg : command.args()) {
      const Binding* b = arg.binding();
      if (b == nullptr) continue;
      if (b->record != typeid(R)) return fail(binding::unbound(command, "binds an argument to another record"));
      ORVANE_TRY(b->fill(&record, arg, matches));
    }
    if (const auto* sub = command.subcommand_binding()) ORVANE_TRY(sub->fill(&record, command, matches));
    return record;
  }
}

// What keeps `command` from filling a record of type R: an argument bound to
// no member or to another record's, sub-commands without a record of their
// own. Empty for a grammar every parse of which can fill R.
template <class R>
void binding_problems(const Command& command, const std::string& path, std::vector<std::string>& problems) {
  using Shape = binding::Shape<R>;
  if constexpr (Shape::owned) {
    binding_problems<typename R::element_type>(command, path, problems);
  } else if constexpr (Shape::optional_variant) {
    binding_problems<typename R::value_type>(command, path, problems);
  } else if constexpr (Shape::variant) {
    const auto& subs = command.subcommands();
    if (subs.size() != std::variant_size_v<R>)
      problems.push_back(path + ": " + std::to_string(subs.size()) + " sub-commands for " +
                         std::to_string(std::variant_size_v<R>) + " records");
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I < subs.size()
            ? binding_problems<std::variant_alternative_t<I, R>>(subs[I], path + " " + subs[I].name(), problems)
            : void()),
       ...);
    }
    (std::make_index_sequence<std::variant_size_v<R>>{});
  } else {
    if (command.record_type() != std::type_index(typeid(R))) {
      if (!command.record_type() && command.subcommands().size() == 1) {
        binding_problems<R>(command.subcommands().front(), path + " " + command.subcommands().front().name(), problems);
        return;
      }
      if (command.record_type() || !command.args().empty() || !command.subcommands().empty())
        problems.push_back(path + ": fills another record");
    }
    for (const Arg& arg : command.args()) {
      if (arg.binding() == nullptr) {
        problems.push_back(path + ": argument '" + arg.id() + "' fills no member");
      } else if (arg.binding()->record != typeid(R)) {
        problems.push_back(path + ": argument '" + arg.id() + "' fills another record");
      }
    }
    if (const auto* sub = command.subcommand_binding()) {
      sub->check(command, path, problems);
    } else if (!command.subcommands().empty()) {
      problems.push_back(path + ": its sub-commands fill nothing");
    }
  }
}

}  // namespace orvane::grammar
