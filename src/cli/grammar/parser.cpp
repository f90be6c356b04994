/*
 * Turns argument words into nested Matches in two passes. run() walks the words left to right,
 * sending them to an option, short cluster, sub-command or positional handler, and record() stores
 * what they find; a sub-command word opens a new Level, against which later words are read.
 * finish() adds environment values, checks each level from the innermost outwards, fills defaults
 * and nests the results. Values of global arguments sit in one map shared by the levels, other
 * values in their own level. Help, version output and usage errors leave as a thrown Stop, which
 * parse() returns as the unexpected result.
 */
#include "cli/grammar/parser.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "cli/grammar/suggest.h"

namespace orvane::grammar {
namespace {

// "-5" and "-42" pass; "-", "-1.5" and "-5x" do not, since nothing but digits may follow the sign.
bool is_negative_number(std::string_view s) {
  return s.size() > 1 && s[0] == '-' &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Thrown inside the parser only, to unwind to parse() with its outcome.
struct Stop {
  ParseExit exit;
};

class Parser {
 public:
  Parser(const Command& root, const ParseSettings& settings) : settings_(settings) {
    levels_.emplace_back(&root);
  }

  // Handlers that take `i` by reference move it past a value they consume, so the loop does not
  // read that value as a word again. An error or a help request throws at once: the first one from
  // the left wins, and the checks in finish() never run.
  Matches run(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& tok = args[i];
      if (options_ended_) {
        positional(tok, true);
      } else if (tok == "--") {
        options_ended_ = true;
      } else if (tok.starts_with("--")) {
        long_option(tok, args, i);
      } else if (tok.size() > 1 && tok[0] == '-' && !(is_negative_number(tok) && next_positional_takes(tok))) {
        short_cluster(tok, args, i);
      } else {
        free_word(tok);
      }
    }
    return finish();
  }

 private:
  struct Level {
    explicit Level(const Command* c) : cmd(c) {}
    const Command* cmd;
    std::map<std::string, MatchedArg, std::less<>> own;
    // An index among the command's positionals alone, not among its arguments as a whole.
    std::size_t next_positional = 0;
    bool positional_started = false;
    // Set by any recorded argument, a global included, and by environment values during
    // validation. It decides whether words may still name a sub-command and whether an empty
    // command shows its help.
    bool given = false;
  };

  const Styles& styles() const { return levels_.front().cmd->styles(); }
  bool colour() const { return settings_.err.colour; }
  std::string lit(std::string_view s) const { return paint(styles().literal, s, colour()); }
  std::string bad(std::string_view s) const { return paint(styles().invalid, s, colour()); }
  std::string good(std::string_view s) const { return paint(styles().valid, s, colour()); }

  CommandPath path(std::size_t depth) const {
    CommandPath p;
    for (std::size_t i = 0; i <= depth; ++i) p.push_back(levels_[i].cmd);
    return p;
  }
  CommandPath path() const { return path(levels_.size() - 1); }

  [[noreturn]] void error(std::string message, std::string tip = {}) const { error_at(path(), message, tip); }
  // Takes the path explicitly because validation runs after the levels are open, when path() would
  // name the innermost command and not the one at fault.
  [[noreturn]] void error_at(const CommandPath& p, const std::string& message, const std::string& tip) const {
    throw Stop{{2, false, render_error(p, message, tip, settings_.err)}};
  }

  // True when `arg` (found at the current level) keeps its value with a
  // global of an ancestor: it is global itself or shares a global's id.
  bool is_global_stored(std::string_view id, std::size_t depth) const {
    // Looks from the root down to `depth` and no further, so a global declared by a deeper command
    // does not claim an outer argument with the same id.
    for (std::size_t i = 0; i <= depth && i < levels_.size(); ++i) {
      for (const Arg& a : levels_[i].cmd->args())
        if (a.is_global() && a.id() == id) return true;
    }
    return false;
  }

  // Creates the entry when it is missing. present_at() must choose between the two maps by the
  // same rule, or a recorded value would seem absent.
  MatchedArg& slot(const Arg& arg) {
    if (is_global_stored(arg.id(), levels_.size() - 1)) return globals_[arg.id()];
    return levels_.back().own[arg.id()];
  }

  std::string value_set_note(const Arg& arg) const {
    auto set = arg.value_set();
    if (set.empty()) return {};
    std::string names;
    for (const auto& pv : set) {
      if (!names.empty()) names += ", ";
      names += good(pv.name);
    }
    return fmt::format("\n  [possible values: {}]", names);
  }

  void check_value(const Arg& arg, const std::string& value) const {
    auto set = arg.value_set();
    if (!set.empty()) {
      bool ok = std::any_of(set.begin(), set.end(), [&](const PossibleValue& pv) { return pv.name == value; });
      if (!ok) {
        std::vector<std::string> names;
        for (const auto& pv : set) names.push_back(pv.name);
        auto near = closest_name(value, names);
        error(fmt::format("invalid value '{}' for '{}'{}", bad(value), lit(display_name(arg)), value_set_note(arg)),
              near ? fmt::format("a similar value exists: '{}'", good(*near)) : std::string());
      }
    }
    if (auto why = arg.check_number(value))
      error(fmt::format("invalid value '{}' for '{}': {}", bad(value), lit(display_name(arg)), *why));
  }

  // `value` must be set for Set and Append, which dereference it without a test.
  void record(const Arg& arg, std::optional<std::string> value) {
    MatchedArg& m = slot(arg);
    // A global has one slot for the levels that see it, so a Set global given before and after a
    // sub-command counts as a repeat and fails, while a Count global in "-v sub -v" reaches 2
    // occurrences.
    if (m.occurrences > 0 && (arg.action() == Action::Set || arg.action() == Action::SetTrue))
      error(fmt::format("the argument '{}' cannot be used multiple times", lit(display_name(arg))));
    if (value) check_value(arg, *value);
    m.source = ValueSource::CommandLine;
    ++m.occurrences;
    switch (arg.action()) {
      case Action::Set:
      case Action::Append:
        m.values.push_back(std::move(*value));
        break;
      case Action::SetTrue:
        m.values = {"true"};
        break;
      case Action::Count:
        break;
    }
    levels_.back().given = true;
  }

  // The argument reachable by a name at the current level: the command's
  // own first, then the globals of its ancestors, nearest first.
  template <class Pred>
  const Arg* lookup(Pred pred) const {
    for (const Arg* a : args_in_scope(path()))
      if (!a->is_positional() && pred(*a)) return a;
    return nullptr;
  }

  bool value_word_ok(const Arg& arg, std::string_view word) const {
    // "--" starts with '-' too: an option stops there without a value, unless it allows hyphen
    // values, in which case "--" becomes the value and does not end the options.
    if (word == "-" || !word.starts_with('-')) return true;
    if (arg.allows_hyphen_values()) return true;
    // A negative number given to an option of a number is its value, which
    // the range check then answers.
    return (arg.kind() == ValueKind::Signed || arg.kind() == ValueKind::Unsigned) && is_negative_number(word);
  }

  std::string take_value(const Arg& arg, std::span<const std::string> args, std::size_t& i) {
    if (i + 1 < args.size() && value_word_ok(arg, args[i + 1])) return args[++i];
    error(fmt::format("a value is required for '{}' but none was supplied{}", lit(display_name(arg)),
                      value_set_note(arg)));
  }

  [[noreturn]] void show_help(HelpForm form) const {
    throw Stop{{0, true, render_help(path(), form, settings_.out)}};
  }

  bool at_root_with_version() const { return levels_.size() == 1 && !levels_.front().cmd->version().empty(); }

  [[noreturn]] void show_version() const {
    const Command& root = *levels_.front().cmd;
    throw Stop{{0, true, fmt::format("{} {}\n", root.name(), root.version())}};
  }

  void long_option(const std::string& tok, std::span<const std::string> args, std::size_t& i) {
    std::string_view body = std::string_view(tok).substr(2);
    // The first '=' splits, so "--set=a=b" has the name "set" and the value "a=b". "--set="
    // carries an empty value, which differs from no value and does not consume the next word.
    std::size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    std::optional<std::string> inline_value;
    if (eq != std::string_view::npos) inline_value = std::string(body.substr(eq + 1));

    const Arg* arg = lookup([&](const Arg& a) {
      return a.long_name() == name || std::find(a.aliases().begin(), a.aliases().end(), name) != a.aliases().end();
    });
    if (!arg) {
      // Reached after the lookup failed, so a declared argument named "help" or "version" replaces
      // the built-in one. With an inline value, as in "--help=x", the word falls through to the
      // error.
      if (name == "help" && !inline_value) show_help(HelpForm::Long);
      if (name == "version" && !inline_value && at_root_with_version()) show_version();
      std::vector<std::string> names{"help"};
      if (at_root_with_version()) names.push_back("version");
      for (const Arg* a : args_in_scope(path())) {
        if (a->is_hidden() || a->is_positional()) continue;
        if (!a->long_name().empty()) names.push_back(a->long_name());
        for (const auto& al : a->aliases()) names.push_back(al);
      }
      auto near = closest_name(name, names);
      error(fmt::format("unexpected argument '{}' found", bad(tok)),
            near ? fmt::format("a similar argument exists: '{}'", good("--" + *near)) : std::string());
    }
    if (!arg->takes_value()) {
      if (inline_value)
        error(fmt::format("unexpected value '{}' for '{}' found; no more were expected", bad(*inline_value),
                          lit(display_name(*arg))));
      record(*arg, std::nullopt);
      return;
    }
    record(*arg, inline_value ? *inline_value : take_value(*arg, args, i));
  }

  // Letters are recorded one by one until one that takes a value claims the rest: if v takes none
  // and o takes one, "-vvo5" records v twice and then o with "5".
  void short_cluster(const std::string& tok, std::span<const std::string> args, std::size_t& i) {
    for (std::size_t j = 1; j < tok.size(); ++j) {
      char c = tok[j];
      const Arg* arg = lookup([&](const Arg& a) { return a.short_name() == c; });
      if (!arg) {
        if (c == 'h') show_help(HelpForm::Short);
        if (c == 'V' && at_root_with_version()) show_version();
        // The lead byte gives the length of a UTF-8 character, so the message shows it whole: 0xC3
        // means two bytes, 0xE2 three, 0xF0 four.
        std::size_t len = 1;
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0) len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        error(fmt::format("unexpected argument '{}' found", bad("-" + tok.substr(j, len))));
      }
      if (!arg->takes_value()) {
        record(*arg, std::nullopt);
        continue;
      }
      std::string_view rest = std::string_view(tok).substr(j + 1);
      // One '=' is dropped, so "-o=5" and "-o5" both give "5", while "-o==5" gives "=5".
      if (rest.starts_with('=')) rest.remove_prefix(1);
      // The second test is for "-o=": nothing is left after the '=', but an empty value was given,
      // so the next word must not be taken.
      if (!rest.empty() || j + 1 < tok.size()) {
        record(*arg, std::string(rest));
      } else {
        record(*arg, take_value(*arg, args, i));
      }
      return;
    }
  }

  const Arg* next_positional() const {
    const Level& lv = levels_.back();
    std::size_t n = 0;
    for (const Arg& a : lv.cmd->args()) {
      if (!a.is_positional()) continue;
      if (n == lv.next_positional) return &a;
      ++n;
    }
    return nullptr;
  }

  // With no positional left the answer is false, and run() then reads "-5" as a short cluster.
  bool next_positional_takes(std::string_view word) const {
    const Arg* a = next_positional();
    return a && value_word_ok(*a, word);
  }

  void positional(const std::string& word, bool after_separator) {
    const Arg* arg = next_positional();
    if (!arg) {
      const Command& cmd = *levels_.back().cmd;
      if (!after_separator && !cmd.subcommands().empty()) {
        std::vector<std::string> names;
        for (const Command& sub : cmd.subcommands()) {
          if (sub.is_hidden()) continue;
          names.push_back(sub.name());
          for (const auto& al : sub.aliases()) names.push_back(al);
        }
        auto near = closest_name(word, names);
        error(fmt::format("unrecognized subcommand '{}'", bad(word)),
              near ? fmt::format("a similar subcommand exists: '{}'", good(*near)) : std::string());
      }
      error(fmt::format("unexpected argument '{}' found", bad(word)));
    }
    Level& lv = levels_.back();
    lv.positional_started = true;
    // An Append positional keeps its index and takes the remaining words, so a positional declared
    // after it is never reached.
    if (arg->action() != Action::Append) ++lv.next_positional;
    record(*arg, word);
  }

  void free_word(const std::string& word) {
    Level& lv = levels_.back();
    // Where a command's own arguments exclude its sub-commands, a word after
    // an argument is a value, never a sub-command name.
    const bool words_are_values = lv.cmd->args_conflict_with_subcommands() && lv.given;
    if (!lv.positional_started && !words_are_values) {
      if (const Command* sub = lv.cmd->find_subcommand(word)) {
        // Adding a level may move the vector's elements, so `lv` must not be used after this.
        levels_.emplace_back(sub);
        return;
      }
    }
    positional(word, false);
  }

  std::optional<std::string> env_value(const Arg& arg) const {
    if (arg.env().empty() || !settings_.env) return std::nullopt;
    auto v = settings_.env(arg.env());
    // An empty variable counts as unset.
    if (!v || v->empty()) return std::nullopt;
    return v;
  }

  // Takes `arg`'s value from its environment variable when the command line
  // did not give it; true when it did so.
  bool apply_env(const Arg& arg, MatchedArg& m, const CommandPath& p) {
    if (m.source != ValueSource::Default) return false;
    auto v = env_value(arg);
    if (!v) return false;
    if (arg.action() == Action::SetTrue) {
      // The comparison is exact: these four words turn the flag off, and other text, "FALSE"
      // included, turns it on.
      bool off = *v == "0" || *v == "false" || *v == "no" || *v == "off";
      m.values = {off ? "false" : "true"};
    } else if (arg.takes_value()) {
      auto set = arg.value_set();
      bool in_set = set.empty() || std::any_of(set.begin(), set.end(),
                                               [&](const PossibleValue& pv) { return pv.name == *v; });
      auto why = arg.check_number(*v);
      if (!in_set || why)
        error_at(p, fmt::format("invalid value '{}' for '{}' (from {}){}", bad(*v), lit(display_name(arg)),
                                arg.env(), why ? ": " + *why : value_set_note(arg)),
                 "");
      m.values = {*v};
    } else {
      return false;
    }
    m.source = ValueSource::Env;
    return true;
  }

  // The source is left at Default, so a filled value never satisfies a requirement or causes a
  // conflict. The test for empty `values` lets the first default stand when several levels declare
  // the same global id.
  void fill_absent(const Arg& arg, MatchedArg& m) {
    if (m.source != ValueSource::Default || !m.values.empty()) return;
    if (arg.action() == Action::SetTrue) {
      m.values = {"false"};
    } else if (arg.takes_value() && arg.default_value()) {
      m.values = {*arg.default_value()};
    }
  }

  // Uses find() and not operator[], so asking leaves no entry behind. Environment values count as
  // present, defaults do not.
  bool present_at(std::size_t depth, std::string_view id) const {
    const MatchedArg* m = nullptr;
    if (is_global_stored(id, depth)) {
      auto it = globals_.find(id);
      if (it != globals_.end()) m = &it->second;
    } else {
      auto it = levels_[depth].own.find(id);
      if (it != levels_[depth].own.end()) m = &it->second;
    }
    return m && m->source != ValueSource::Default;
  }

  const Arg* arg_in_scope(std::size_t depth, std::string_view id) const {
    for (const Arg* a : args_in_scope(path(depth)))
      if (a->id() == id) return a;
    return nullptr;
  }

  // Expects the globals to have their environment values already. The level's own environment
  // values go in first, because the sub-command, requirement and conflict checks below count them
  // as given. The first failing check throws, so later ones go unreported.
  void validate(std::size_t depth) {
    Level& lv = levels_[depth];
    const Command& cmd = *lv.cmd;
    CommandPath p = path(depth);
    bool last = depth + 1 == levels_.size();

    for (const Arg& a : cmd.args()) {
      if (is_global_stored(a.id(), depth)) continue;
      if (apply_env(a, lv.own[a.id()], p)) lv.given = true;
    }
    for (const Arg* a : args_in_scope(p)) {
      if (!is_global_stored(a->id(), depth)) continue;
      auto it = globals_.find(a->id());
      if (it != globals_.end() && it->second.source == ValueSource::Env) lv.given = true;
    }

    if (last && cmd.is_subcommand_required() && !cmd.subcommands().empty()) {
      // An untouched command prints its help, but as a failure: status 2 on standard error. Once
      // something was given, the error below names the choices instead.
      if (cmd.is_help_when_empty() && !lv.given) throw Stop{{2, false, render_help(p, HelpForm::Short, settings_.err)}};
      std::string names;
      for (const Command& sub : cmd.subcommands()) {
        if (sub.is_hidden()) continue;
        if (!names.empty()) names += ", ";
        names += good(sub.name());
      }
      std::string full;
      for (const Command* c : p) full += (full.empty() ? "" : " ") + c->name();
      error_at(p, fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]", lit(full), names),
               "");
    }
    if (!last && cmd.args_conflict_with_subcommands()) {
      // Globals are exempt, since they apply to the sub-command as well. The command's own
      // arguments count even when the environment gave them.
      for (const Arg& a : cmd.args()) {
        if (is_global_stored(a.id(), depth) || !present_at(depth, a.id())) continue;
        error_at(p, fmt::format("the subcommand '{}' cannot be used with '{}'", lit(levels_[depth + 1].cmd->name()),
                                lit(display_name(a))),
                 "");
      }
    }

    // Unconditional requirements are gathered first, then conditional ones, and a single error
    // lists both. One present alternative is enough to excuse an argument.
    std::vector<std::string> missing;
    for (const Arg& a : cmd.args()) {
      if (!a.is_required() || present_at(depth, a.id())) continue;
      bool excused = std::any_of(a.required_unless_ids().begin(), a.required_unless_ids().end(),
                                 [&](const std::string& id) { return present_at(depth, id); });
      if (!excused) missing.push_back(display_name(a));
    }
    // These arguments are needed only for want of an alternative: with a and b listed, the
    // argument is missing when neither a, b nor itself is present.
    for (const Arg& a : cmd.args()) {
      if (a.is_required() || a.required_unless_ids().empty() || present_at(depth, a.id())) continue;
      bool excused = std::any_of(a.required_unless_ids().begin(), a.required_unless_ids().end(),
                                 [&](const std::string& id) { return present_at(depth, id); });
      if (!excused) missing.push_back(display_name(a));
    }
    if (!missing.empty()) {
      std::string lines;
      for (const auto& m : missing) lines += "\n  " + good(m);
      error_at(p, "the following required arguments were not provided:" + lines, "");
    }

    // Walking the arguments in scope, not just the command's own, also catches a conflict declared
    // by an ancestor's global. It is enough that one side names the other; an id unknown in this
    // scope is skipped.
    for (const Arg* a : args_in_scope(p)) {
      if (!present_at(depth, a->id())) continue;
      for (const auto& other : a->conflicts()) {
        const Arg* b = arg_in_scope(depth, other);
        if (b && present_at(depth, other))
          error_at(p, fmt::format("the argument '{}' cannot be used with '{}'", lit(display_name(*a)),
                                  lit(display_name(*b))),
                   "");
      }
    }

    for (const Arg& a : cmd.args()) {
      if (is_global_stored(a.id(), depth)) continue;
      fill_absent(a, lv.own[a.id()]);
    }
  }

  Matches finish() {
    // Globals first take their environment fallbacks, once for all levels.
    for (std::size_t d = 0; d < levels_.size(); ++d) {
      for (const Arg& a : levels_[d].cmd->args()) {
        // An id that an outer level stores was handled in an earlier round, so the outermost
        // global declaration decides which variable is read.
        if (!a.is_global() || (d > 0 && is_global_stored(a.id(), d - 1))) continue;
        apply_env(a, globals_[a.id()], path(d));
      }
    }
    // When several levels fail their checks, the error of the deepest command is the one shown.
    for (std::size_t d = levels_.size(); d-- > 0;) validate(d);
    // An argument that is not global but shares a global's id may supply the default too.
    for (std::size_t d = 0; d < levels_.size(); ++d) {
      for (const Arg& a : levels_[d].cmd->args())
        if (a.is_global() || is_global_stored(a.id(), d)) fill_absent(a, globals_[a.id()]);
    }

    std::vector<Matches> out(levels_.size());
    // Each level receives the globals in its scope, so a root global given after a sub-command
    // shows in the root's Matches as well.
    for (std::size_t d = 0; d < levels_.size(); ++d) {
      for (auto& [id, m] : levels_[d].own) out[d].set(id, m);
      for (const Arg* a : args_in_scope(path(d)))
        if (is_global_stored(a->id(), d)) out[d].set(a->id(), globals_[a->id()]);
    }
    // Innermost first: with three levels, 2 goes into 1 before 1 moves into 0. The other order
    // would move a level away before it had received its child.
    for (std::size_t d = levels_.size(); d-- > 1;) out[d - 1].set_subcommand(levels_[d].cmd->name(), std::move(out[d]));
    return std::move(out.front());
  }

  // Held by reference, so the settings must outlive the parser; parse() keeps the parser local.
  const ParseSettings& settings_;
  std::vector<Level> levels_;
  std::map<std::string, MatchedArg, std::less<>> globals_;
  bool options_ended_ = false;
};

}  // namespace

std::expected<Matches, ParseExit> parse(const Command& root, std::span<const std::string> args,
                                        const ParseSettings& settings) {
  try {
    Parser parser(root, settings);
    return parser.run(args);
  } catch (Stop& stop) {
    return std::unexpected(std::move(stop.exit));
  }
}

// The path given to render_error() is the root alone, whichever sub-command was matched.
ParseExit usage_error(const Command& root, std::string_view message, const ParseSettings& settings) {
  return {2, false, render_error({&root}, message, "", settings.err)};
}

}  // namespace orvane::grammar
