/*
 * Builds the text of help pages, usage lines and usage errors as strings and writes nothing out
 * itself. A command path goes in; its last command supplies the content and its first the styles.
 * Arguments become views that record which names still apply, views become rows holding a plain
 * and a styled form, and the rows are set out either in two columns or as name-above-help entries.
 * Column widths are measured on the plain form, since colour codes take up bytes but no screen
 * columns. Both help pages and errors embed the same usage line.
 */
#include "cli/grammar/help.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane::grammar {
namespace {

// Help texts are wrapped only when at least this many columns remain for them.
constexpr std::size_t kMinWrapColumns = 20;
// Its size is also the indent handed to layout(), so the first line, written by the caller, and
// the later lines, padded by layout(), start in the same column.
constexpr std::string_view kNextLineIndent = "          ";

// The SGR foreground number for the colour, or null for None, which lets paint() tell "no colour"
// from a code it must emit.
const char* colour_code(Colour c) {
  switch (c) {
    case Colour::Red: return "31";
    case Colour::Green: return "32";
    case Colour::Yellow: return "33";
    case Colour::Blue: return "34";
    case Colour::Magenta: return "35";
    case Colour::Cyan: return "36";
    case Colour::None: break;
  }
  return nullptr;
}

// The result has at least one entry: "" gives one empty line, and "a\n" gives "a" and an empty
// line. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Breaks one paragraph into lines of at most `columns` display columns at
// blanks; a word longer than a line stays whole.
std::vector<std::string> wrap_paragraph(std::string_view para, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_width = 0;
  std::size_t i = 0;
  // Leading blanks (indented help lines) stay with the first word.
  while (i < para.size() && para[i] == ' ') ++i;
  // The leading blanks count towards the width of the first line only; lines made by wrapping do
  // not repeat them.
  std::string lead(para.substr(0, i));
  line = lead;
  line_width = lead.size();
  bool first_word = true;
  while (i < para.size()) {
    std::size_t end = para.find(' ', i);
    if (end == std::string_view::npos) end = para.size();
    std::string_view word = para.substr(i, end - i);
    std::size_t w = text::display_width(word);
    // The 1 is the blank that would join the word to the line. With 10 columns, "alpha beta gamma"
    // keeps "alpha beta" together (5 + 1 + 4 = 10) and moves "gamma" down (10 + 1 + 5 = 16). The
    // first word of a line skips the test, so an overlong word gets a line of its own instead of
    // leaving an empty one before it.
    if (!first_word && line_width + 1 + w > columns) {
      lines.push_back(line);
      line.clear();
      line_width = 0;
      first_word = true;
    }
    if (!first_word) {
      line += ' ';
      ++line_width;
    }
    line += word;
    line_width += w;
    first_word = false;
    // Skipping the whole run of blanks means that several blanks between words shrink to one and
    // trailing blanks vanish. This happens only when wrapping is on.
    i = end;
    while (i < para.size() && para[i] == ' ') ++i;
  }
  lines.push_back(line);
  return lines;
}

// `text` laid out from column `indent` on: later lines (its own and those made
// by wrapping) start with `indent` blanks. The first line carries no indent.
std::string layout(std::string_view text, std::size_t indent, const Look& look) {
  std::string out;
  std::string pad(indent, ' ');
  // The comparison comes first because the subtraction is unsigned and would wrap round to a huge
  // number. A width of 0 fails it, which turns wrapping off. At width 80 and indent 70 only 10
  // columns remain, so the text is left unwrapped.
  bool wrap = look.width > indent && look.width - indent >= kMinWrapColumns;
  bool first = true;
  for (std::string_view para : split_lines(text)) {
    std::vector<std::string> lines =
        wrap ? wrap_paragraph(para, look.width - indent) : std::vector<std::string>{std::string(para)};
    for (const auto& l : lines) {
      if (!first) {
        out += '\n';
        // Empty lines get no padding, so blank lines in a help text carry no trailing blanks.
        if (!l.empty()) out += pad;
      }
      out += l;
      first = false;
    }
  }
  return out;
}

struct Row {
  std::string plain;   // the left column, for measuring
  std::string styled;  // the same, with colour codes
  std::string help;    // the right column, already styled
};

// Works in two passes, because the widest left column must be known before any row can be padded.
// Rows without help end right after the name.
std::string render_rows(const std::vector<Row>& rows, const Look& look) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, text::display_width(r.plain));
  std::string out;
  for (const auto& r : rows) {
    out += "  ";
    out += r.styled;
    if (!r.help.empty()) {
      // Padding is computed from the plain text while the styled text is what was written. If the
      // widest name takes 12 columns, a name of 5 gets 12 - 5 + 2 = 9 blanks, and its help starts
      // at column 2 + 12 + 2 = 16, the `width + 4` given to layout() for the later lines.
      out += std::string(width - text::display_width(r.plain) + 2, ' ');
      out += layout(r.help, width + 4, look);
    }
    out += '\n';
  }
  return out;
}

struct ArgView {
  const Arg* arg;
  bool show_short;
  bool show_long;
};

// The visible arguments in scope, each with the names it can still be
// reached by (a nearer argument may take a global's short or long name).
std::vector<ArgView> visible_args(const CommandPath& path) {
  std::vector<ArgView> out;
  std::vector<const Arg*> scope = args_in_scope(path);
  for (std::size_t i = 0; i < scope.size(); ++i) {
    const Arg* a = scope[i];
    bool show_short = a->short_name() != 0;
    bool show_long = !a->long_name().empty();
    // Earlier entries in the scope win a contested name, so the order of args_in_scope() decides
    // who keeps it. An argument may lose one name and keep the other.
    for (std::size_t j = 0; j < i; ++j) {
      if (show_short && scope[j]->short_name() == a->short_name()) show_short = false;
      if (show_long && scope[j]->long_name() == a->long_name()) show_long = false;
    }
    // Hidden arguments are dropped only here, after the name check, and the inner loop reads the
    // full scope; a hidden argument therefore still takes its names away from later ones.
    if (a->is_hidden()) continue;
    // An option that has lost both names can't be typed any more, so it is not listed. Positionals
    // have no need of a name.
    if (!a->is_positional() && !show_short && !show_long) continue;
    out.push_back({a, show_short, show_long});
  }
  return out;
}

// Tells whether the long page would say more than the short one. render_help() uses the answer
// both to choose the layout and to word the help text of --help. Hidden arguments don't count, as
// visible_args() leaves them out.
bool has_long_content(const CommandPath& path) {
  if (!path.back()->long_about().empty()) return true;
  for (const auto& v : visible_args(path)) {
    if (!v.arg->long_help().empty()) return true;
    for (const auto& pv : v.arg->possible_values())
      if (!pv.help.empty()) return true;
  }
  return false;
}

std::string positional_spec(const Arg& a) {
  std::string s = a.is_required() ? fmt::format("<{}>", a.value_name()) : fmt::format("[{}]", a.value_name());
  if (a.action() == Action::Append) s += "...";
  return s;
}

// Fills the plain and styled forms of the left column side by side and leaves `help` empty for the
// caller. Any text added to one form must go into the other too, or the columns drift apart; the
// `add` helper sees to that for options.
Row option_row(const ArgView& v, const Styles& st, bool colour) {
  const Arg& a = *v.arg;
  Row r;
  if (a.is_positional()) {
    r.plain = positional_spec(a);
    r.styled = paint(st.placeholder, r.plain, colour);
    return r;
  }
  auto add = [&](std::string_view plain, const Style& style) {
    r.plain += plain;
    r.styled += paint(style, plain, colour);
  };
  if (v.show_short) {
    add(fmt::format("-{}", a.short_name()), st.literal);
    if (v.show_long) add(", ", Style{});
  } else {
    // Four blanks take the place of "-x, ", so long names line up whether or not there is a short
    // one.
    add("    ", Style{});
  }
  if (v.show_long) add(fmt::format("--{}", a.long_name()), st.literal);
  if (a.takes_value()) {
    add(" ", Style{});
    add(fmt::format("<{}>", a.value_name()), st.placeholder);
  }
  if (a.action() == Action::Count) add("...", Style{});
  return r;
}

// The bracketed notes after a help text: default, environment variable,
// possible values (unless listed below) and aliases.
std::string notes(const Arg& a, bool values_listed_below, const Styles& st, bool colour) {
  std::vector<std::string> parts;
  // A switch can have a default too, but it is shown only for arguments that take a value.
  if (a.default_value() && a.takes_value())
    parts.push_back(fmt::format("[{} {}]", paint(st.context, "default:", colour),
                                paint(st.valid, *a.default_value(), colour)));
  if (!a.env().empty())
    parts.push_back(fmt::format("[{} {}]", paint(st.context, "env:", colour), a.env()));
  auto set = a.value_set();
  if (!set.empty() && !values_listed_below) {
    std::string names;
    for (const auto& pv : set) {
      if (!names.empty()) names += ", ";
      names += paint(st.valid, pv.name, colour);
    }
    parts.push_back(fmt::format("[{} {}]", paint(st.context, "possible values:", colour), names));
  }
  if (!a.aliases().empty()) {
    std::string names;
    for (const auto& al : a.aliases()) {
      if (!names.empty()) names += ", ";
      names += paint(st.literal, "--" + al, colour);
    }
    parts.push_back(fmt::format("[{} {}]", paint(st.context, "aliases:", colour), names));
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// One described value is enough to move the whole set out of the inline note and into a list of
// its own in next_line().
bool values_have_help(const Arg& a) {
  return std::any_of(a.possible_values().begin(), a.possible_values().end(),
                     [](const PossibleValue& pv) { return !pv.help.empty(); });
}

// The arguments in columns: help text beside each name.
std::string columns(const std::vector<ArgView>& views, const Styles& st, const Look& look) {
  std::vector<Row> rows;
  for (const auto& v : views) {
    Row r = option_row(v, st, look.colour);
    r.help = v.arg->help();
    // Passing false keeps the possible values inline, since this layout has no list below the
    // entry to hold them.
    std::string n = notes(*v.arg, false, st, look.colour);
    if (!n.empty()) r.help += r.help.empty() ? n : " " + n;
    rows.push_back(std::move(r));
  }
  return render_rows(rows, look);
}

// The long form: each argument's name on a line of its own, its help below,
// entries separated by a blank line.
std::string next_line(const std::vector<ArgView>& views, const Styles& st, const Look& look) {
  std::string out;
  std::size_t indent = kNextLineIndent.size();
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Arg& a = *views[i].arg;
    Row r = option_row(views[i], st, look.colour);
    out += "  " + r.styled + "\n";
    // The long help replaces the short one; the two are not joined.
    std::string help = a.long_help().empty() ? a.help() : a.long_help();
    bool list_values = values_have_help(a);
    std::string n = notes(a, list_values, st, look.colour);
    // The line break puts the notes on a line of their own, which layout() then indents like the
    // rest of the help.
    if (!n.empty()) help += help.empty() ? n : "\n" + n;
    if (!help.empty()) out += std::string(kNextLineIndent) + layout(help, indent, look) + "\n";
    if (list_values) {
      if (!help.empty()) out += '\n';
      out += std::string(kNextLineIndent) + paint(st.context, "Possible values:", look.colour) + "\n";
      for (const auto& pv : a.possible_values()) {
        std::string line = "- " + paint(st.valid, pv.name, look.colour);
        if (!pv.help.empty()) line += ": " + pv.help;
        // Two extra columns make continuation lines start under the value's name, past the "- "
        // marker.
        out += std::string(kNextLineIndent) + layout(line, indent + 2, look) + "\n";
      }
    }
    if (i + 1 < views.size()) out += '\n';
  }
  return out;
}

}  // namespace

// Bold green gives "\x1b[1;32m", the text, then "\x1b[0m". With colour off, empty text or a style
// that sets nothing, the text comes back without any codes. The closing code resets every
// attribute, so painting text that already contains painted parts would lose the outer style after
// the first of them.
std::string paint(const Style& style, std::string_view text, bool colour) {
  const char* code = colour_code(style.colour);
  if (!colour || text.empty() || (!style.bold && !code)) return std::string(text);
  std::string open = "\x1b[";
  if (style.bold) open += "1";
  if (code) {
    if (style.bold) open += ';';
    open += code;
  }
  open += 'm';
  return open + std::string(text) + "\x1b[0m";
}

// `path` must not be empty, as both its ends are read. Required options are spelled out, optional
// ones are folded into "[OPTIONS]", and positionals follow the options whatever the order of
// declaration.
std::string usage_line(const CommandPath& path, const Look& look) {
  const Styles& st = path.front()->styles();
  const Command& cmd = *path.back();
  std::string head;
  for (const Command* c : path) {
    if (!head.empty()) head += ' ';
    head += paint(st.literal, c->name(), look.colour);
  }
  std::vector<const Arg*> scope = args_in_scope(path);
  // Looks at the whole scope and not just the command's own arguments, so an optional argument
  // inherited from a parent command also brings in "[OPTIONS]".
  bool optional_options = std::any_of(scope.begin(), scope.end(), [](const Arg* a) {
    return !a->is_positional() && !a->is_hidden() && !a->is_required();
  });
  std::string args;
  auto add = [&](const std::string& s) { args += ' ' + s; };
  if (optional_options) add(paint(st.placeholder, "[OPTIONS]", look.colour));
  for (const Arg& a : cmd.args()) {
    if (a.is_positional() || !a.is_required() || a.is_hidden()) continue;
    std::string name = a.long_name().empty() ? fmt::format("-{}", a.short_name()) : "--" + a.long_name();
    std::string s = paint(st.literal, name, look.colour);
    if (a.takes_value()) s += ' ' + paint(st.placeholder, fmt::format("<{}>", a.value_name()), look.colour);
    add(s);
  }
  for (const Arg& a : cmd.args())
    if (a.is_positional() && !a.is_hidden()) add(paint(st.placeholder, positional_spec(a), look.colour));
  bool has_subs = std::any_of(cmd.subcommands().begin(), cmd.subcommands().end(),
                              [](const Command& c) { return !c.is_hidden(); });
  std::string sub = paint(st.placeholder, cmd.is_subcommand_required() ? "<COMMAND>" : "[COMMAND]", look.colour);
  if (!has_subs) return head + args;
  // Arguments and a sub-command can't be combined here, so each form gets its own line. The seven
  // blanks match the width of "Usage: ", which the callers put before the first line.
  if (cmd.args_conflict_with_subcommands())
    return head + args + "\n       " + head + ' ' + sub;
  return head + args + ' ' + sub;
}

std::string render_help(const CommandPath& path, HelpForm form, const Look& look) {
  const Styles& st = path.front()->styles();
  const Command& cmd = *path.back();
  bool long_content = has_long_content(path);
  // Asking for the long form of a command with nothing more to say gives the column layout.
  bool long_form = form == HelpForm::Long && long_content;
  std::string out;

  const std::string& about = long_form && !cmd.long_about().empty() ? cmd.long_about() : cmd.about();
  if (!about.empty()) out += layout(about, 0, look) + "\n\n";
  out += paint(st.usage, "Usage:", look.colour) + ' ' + usage_line(path, look) + '\n';

  std::vector<Row> commands;
  // Sub-commands are set out in columns in both forms; only the argument sections switch layout.
  for (const Command& sub : cmd.subcommands()) {
    if (sub.is_hidden()) continue;
    Row r{sub.name(), paint(st.literal, sub.name(), look.colour), sub.about()};
    if (!sub.aliases().empty()) {
      std::string names;
      for (const auto& al : sub.aliases()) {
        if (!names.empty()) names += ", ";
        names += paint(st.literal, al, look.colour);
      }
      std::string note = fmt::format("[{} {}]", paint(st.context, "aliases:", look.colour), names);
      r.help += r.help.empty() ? note : " " + note;
    }
    commands.push_back(std::move(r));
  }
  if (!commands.empty())
    out += '\n' + paint(st.header, "Commands:", look.colour) + '\n' + render_rows(commands, look);

  std::vector<ArgView> positionals, options;
  for (const auto& v : visible_args(path)) (v.arg->is_positional() ? positionals : options).push_back(v);

  // The built-in switches, described by arguments of their own so that they
  // are laid out like the others.
  Arg help_arg("help");
  // The text points to the other form of the page only when the two differ.
  help_arg.short_name('h').long_name("help").flag().help(
      !long_content ? "Print help"
      : long_form   ? "Print help (see a summary with '-h')"
                    : "Print help (see more with '--help')");
  Arg version_arg("version");
  version_arg.short_name('V').long_name("version").flag().help("Print version");
  // The views store the addresses of these local arguments, so both must stay alive until the
  // sections below have been rendered.
  options.push_back({&help_arg, true, true});
  // The version switch is listed only on the root's page, and only if the root has a version.
  if (path.size() == 1 && !cmd.version().empty()) options.push_back({&version_arg, true, true});

  auto section = [&](std::string_view title, const std::vector<ArgView>& views) {
    if (views.empty()) return;
    out += '\n' + paint(st.header, title, look.colour) + '\n';
    out += long_form ? next_line(views, st, look) : columns(views, st, look);
  };
  section("Arguments:", positionals);
  section("Options:", options);
  return out;
}

// Only the colour setting of `look` matters here: message and tip are written as given, without
// wrapping.
std::string render_error(const CommandPath& path, std::string_view message, std::string_view tip,
                         const Look& look) {
  const Styles& st = path.front()->styles();
  std::string out = paint(st.error, "error:", look.colour) + ' ' + std::string(message) + "\n";
  if (!tip.empty()) out += "\n  " + paint(st.context, "tip:", look.colour) + ' ' + std::string(tip) + "\n";
  out += '\n' + paint(st.usage, "Usage:", look.colour) + ' ' + usage_line(path, look) + "\n";
  out += "\nFor more information, try '" + paint(st.literal, "--help", look.colour) + "'.\n";
  return out;
}

}  // namespace orvane::grammar
