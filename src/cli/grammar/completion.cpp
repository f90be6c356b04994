/*
 * Turns a command tree into a tab-completion script for bash, elvish, fish, PowerShell or zsh.
 * completion_script flattens the tree into a vector of Node records and hands it to the writer for
 * the chosen shell. The writers read only those nodes, so hidden and shadowed names are settled
 * once, in collect. The generated scripts share one plan: walk the typed words to find the current
 * command, then offer what its node lists. The walk knows a command by its joined canonical names,
 * so an alias ends at the same entry as the name it stands for.
 */
#include "cli/grammar/completion.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane::grammar {
namespace {

// One option as a shell sees it: the names still reachable at its command.
struct Opt {
  // Zero means no short name, either because none was declared or because a nearer argument took
  // it.
  char short_name = 0;
  // The long name first, then its aliases, less those a nearer argument took.
  std::vector<std::string> longs;
  bool takes_value = false;
  bool repeatable = false;
  bool is_path = false;
  std::string value_name;
  // The closed set of accepted words; empty means free input, and the writers then look at
  // is_path.
  std::vector<std::string> values;
  std::string help;
};

struct Positional {
  std::string name;
  std::string help;
  bool required = false;
  // Set for a positional that takes all remaining words.
  bool many = false;
  bool is_path = false;
  std::vector<std::string> values;
};

struct Sub {
  std::string name;
  std::vector<std::string> aliases;
  std::string help;
};

// One command of the tree with everything its completion needs.
struct Node {
  std::vector<std::string> names;  // from the program name down
  std::vector<Opt> options;
  std::vector<Positional> positionals;
  std::vector<Sub> subs;
  // Runs parallel to subs: children[c] is the node of subs[c], and the writers index both with one
  // counter.
  std::vector<std::size_t> children;  // indices of the sub-commands' nodes, in order
};

// Help goes into scripts one line per entry, so later lines are dropped. Without a newline, find
// gives npos and substr keeps the whole text.
std::string first_line(std::string_view s) {
  std::size_t nl = s.find('\n');
  return std::string(s.substr(0, nl));
}

std::vector<std::string> value_names(const Arg& a) {
  std::vector<std::string> out;
  for (const auto& pv : a.value_set()) out.push_back(pv.name);
  return out;
}

// Appends the node for the last command of `path`, then those of its visible descendants, depth
// first. For a root with sub-commands a (holding x) and b the order is root 0, a 1, x 2, b 3, and
// the root's children are {1, 3}. The node is addressed by index because the recursion grows the
// vector, which can move its elements.
void collect(const CommandPath& path, std::vector<std::string> names, std::vector<Node>& nodes) {
  std::size_t index = nodes.size();
  nodes.push_back(Node{names, {}, {}, {}, {}});
  std::vector<const Arg*> scope = args_in_scope(path);
  Node node{names, {}, {}, {}, {}};
  for (std::size_t i = 0; i < scope.size(); ++i) {
    const Arg& a = *scope[i];
    // A hidden argument is not offered, but it stays in scope, so the checks below still let it
    // shadow the names of arguments after it.
    if (a.is_hidden()) continue;
    if (a.is_positional()) {
      node.positionals.push_back({a.value_name(), first_line(a.help()), a.is_required(),
                                  a.action() == Action::Append, a.kind() == ValueKind::Path, value_names(a)});
      continue;
    }
    Opt o;
    o.short_name = a.short_name();
    // Scope runs from nearest to furthest, so an earlier argument wins. If a sub-command has its
    // own -v and the root a global -v, the second loses its short name but may keep its long one.
    for (std::size_t j = 0; j < i; ++j)
      if (o.short_name && scope[j]->short_name() == o.short_name) o.short_name = 0;
    // Long names and aliases share one namespace, so a name is compared with both kinds on every
    // earlier argument.
    auto long_taken = [&](const std::string& n) {
      for (std::size_t j = 0; j < i; ++j) {
        if (scope[j]->long_name() == n) return true;
        const auto& al = scope[j]->aliases();
        if (std::find(al.begin(), al.end(), n) != al.end()) return true;
      }
      return false;
    };
    if (!a.long_name().empty() && !long_taken(a.long_name())) o.longs.push_back(a.long_name());
    for (const auto& al : a.aliases())
      if (!long_taken(al)) o.longs.push_back(al);
    // With every name shadowed the option cannot be typed here, and an entry without names would
    // give the bash writer an empty case pattern.
    if (!o.short_name && o.longs.empty()) continue;
    o.takes_value = a.takes_value();
    o.repeatable = a.action() == Action::Append || a.action() == Action::Count;
    o.is_path = a.kind() == ValueKind::Path;
    o.value_name = a.value_name();
    o.values = value_names(a);
    o.help = first_line(a.help());
    node.options.push_back(std::move(o));
  }
  // Help is not an Arg of the grammar, so it is added by hand to every node, after the declared
  // options.
  node.options.push_back(Opt{'h', {"help"}, false, false, false, "", {}, "Print help"});
  if (path.size() == 1 && !path.front()->version().empty())
    node.options.push_back(Opt{'V', {"version"}, false, false, false, "", {}, "Print version"});
  for (const Command& sub : path.back()->subcommands()) {
    if (sub.is_hidden()) continue;
    node.subs.push_back({sub.name(), sub.aliases(), first_line(sub.about())});
  }
  // Stored before the recursion: the local node has no children, so storing it afterwards would
  // wipe the indices collected below.
  nodes[index] = node;
  // Must skip the same commands as the loop that filled subs, or the two lists would fall out of
  // step.
  for (const Command& sub : path.back()->subcommands()) {
    if (sub.is_hidden()) continue;
    CommandPath child = path;
    child.push_back(&sub);
    std::vector<std::string> child_names = names;
    child_names.push_back(sub.name());
    // The child's index is the current size, because collect pushes its own node before anything
    // else. nodes[index] is looked up afresh on each pass, as the previous call may have moved it.
    nodes[index].children.push_back(nodes.size());
    collect(child, child_names, nodes);
  }
}

std::vector<Node> flatten(const Command& root, std::string_view bin) {
  std::vector<Node> nodes;
  // The path starts with `bin`, not the root command's own name, so the scripts match the program
  // name they are generated for.
  collect({&root}, {std::string(bin)}, nodes);
  return nodes;
}

// The separator goes in only once there is text, so empty parts at the front leave no separator
// behind.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A shell word in single quotes where a quote is written as `quote_as`.
std::string single_quoted(std::string_view s, std::string_view quote_as) {
  // Inside single quotes a POSIX shell has no escape, so bash closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'. Elvish and PowerShell double the quote instead:
  // 'it''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += quote_as;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Makes a name usable in a shell function name: my-tool becomes my_tool. It works byte by byte, so
// a two-byte UTF-8 letter becomes two underscores. A leading digit is kept, which is why function
// names put an underscore in front.
std::string identifier(std::string_view s) {
  std::string out;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

// ---- bash ----

std::string sh_quote(std::string_view s) { return single_quoted(s, "'\\''"); }

// Writes one function with two parts: a loop that follows the words before the cursor into cmd,
// and a case on cmd that fills COMPREPLY. Both parts must build their labels with `key`, where
// tool remote add is tool__remote__add.
std::string bash_script(const std::vector<Node>& nodes, std::string_view bin) {
  auto key = [](const Node& n) { return join(n.names, "__"); };
  std::string fn = "_" + identifier(bin);
  std::string out;
  out += fmt::format("{}() {{\n", fn);
  out += "    local i cur prev opts cmd\n";
  out += "    COMPREPLY=()\n";
  out += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  out += "    prev=\"\"\n";
  out += "    if [[ ${COMP_CWORD} -gt 0 ]]; then\n";
  out += "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  out += "    fi\n";
  out += "    cmd=\"\"\n\n";
  // Stops short of the cursor word, so a sub-command name still being typed does not yet change
  // the command.
  out += "    for (( i = 0; i < COMP_CWORD; i++ )); do\n";
  // Word 0 is the program however it was typed, perhaps with a directory, so it selects the root
  // without being compared.
  out += "        if [[ ${i} -eq 0 ]]; then\n";
  out += fmt::format("            cmd={}\n", sh_quote(key(nodes.front())));
  out += "            continue\n";
  out += "        fi\n";
  // Pairing the command with the word keeps equal names at different depths apart: 'tool,add' is
  // not 'tool__remote,add'. Words that match nothing, such as switches, leave cmd as it was.
  out += "        case \"${cmd},${COMP_WORDS[i]}\" in\n";
  for (const Node& n : nodes) {
    for (std::size_t c = 0; c < n.subs.size(); ++c) {
      const Node& child = nodes[n.children[c]];
      std::vector<std::string> words{n.subs[c].name};
      words.insert(words.end(), n.subs[c].aliases.begin(), n.subs[c].aliases.end());
      for (const auto& w : words) {
        out += fmt::format("            {})\n", sh_quote(key(n) + "," + w));
        out += fmt::format("                cmd={}\n", sh_quote(key(child)));
        out += "                ;;\n";
      }
    }
  }
  out += "            *)\n                ;;\n";
  out += "        esac\n";
  out += "    done\n\n";
  out += "    case \"${cmd}\" in\n";
  for (const Node& n : nodes) {
    std::vector<std::string> words;
    for (const Opt& o : n.options) {
      if (o.short_name) words.push_back(fmt::format("-{}", o.short_name));
      for (const auto& l : o.longs) words.push_back("--" + l);
    }
    // Only main names are offered, to keep the list short of duplicates; the loop above still
    // follows aliases.
    for (const Sub& s : n.subs) words.push_back(s.name);
    for (const Positional& p : n.positionals) words.insert(words.end(), p.values.begin(), p.values.end());
    out += fmt::format("        {})\n", sh_quote(key(n)));
    out += fmt::format("            opts={}\n", sh_quote(join(words, " ")));
    // After an option that takes a value the cursor is on that value, so these branches return
    // before the general word list is offered.
    out += "            case \"${prev}\" in\n";
    for (const Opt& o : n.options) {
      if (!o.takes_value) continue;
      std::vector<std::string> names;
      if (o.short_name) names.push_back(sh_quote(fmt::format("-{}", o.short_name)));
      for (const auto& l : o.longs) names.push_back(sh_quote("--" + l));
      out += fmt::format("                {})\n", join(names, "|"));
      // A closed set goes first, since its words are the only accepted ones; file names come next.
      if (!o.values.empty()) {
        out += fmt::format("                    COMPREPLY=( $(compgen -W {} -- \"${{cur}}\") )\n",
                           sh_quote(join(o.values, " ")));
      } else if (o.is_path) {
        out += "                    COMPREPLY=( $(compgen -f -- \"${cur}\") )\n";
      } else {
        // Free text has no candidates here, and returning at once keeps option names from being
        // suggested as the value.
        out += "                    COMPREPLY=()\n";
      }
      out += "                    return 0\n";
      out += "                    ;;\n";
    }
    out += "            esac\n";
    out += "            COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n";
    out += "            return 0\n";
    out += "            ;;\n";
  }
  out += "    esac\n";
  out += "}\n\n";
  // When COMPREPLY stays empty, the two -o options hand over to bash's own completion and then to
  // file names.
  out += fmt::format("complete -F {} -o bashdefault -o default {}\n", fn, sh_quote(bin));
  return out;
}

// ---- zsh ----

// Text inside an _arguments spec, where brackets and colons are syntax.
std::string zsh_spec_text(std::string_view s) {
  // Escapes in a single pass, so added backslashes are not escaped again: "level: [0]" becomes
  // "level\: \[0\]". The finished spec still needs sh_quote around it.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '[' || c == ']' || c == ':' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// A closed set becomes a literal list such as (true false) and wins over file completion.
std::string zsh_action(bool is_path, const std::vector<std::string>& values) {
  if (!values.empty()) return "(" + join(values, " ") + ")";
  return is_path ? "_files" : "_default";
}

// zsh_body calls this name and zsh_script defines it, so both must take it from here.
std::string zsh_commands_fn(const Node& n) { return "_" + identifier(join(n.names, "__")) + "_commands"; }

// Appends one _arguments call for the node and, if it has sub-commands, a case whose branches hold
// the same for each child, recursively. Every spec line ends in a backslash, so the call runs on
// until "&& ret=0", which both branches at the end must write.
void zsh_body(const std::vector<Node>& nodes, std::size_t index, std::string& out) {
  const Node& n = nodes[index];
  out += "_arguments \"${_arguments_options[@]}\" : \\\n";
  for (const Opt& o : n.options) {
    // A leading star lets zsh offer the option again after it has been used.
    std::string star = o.repeatable ? "*" : "";
    std::string help = "[" + zsh_spec_text(o.help) + "]";
    std::string value;
    if (o.takes_value)
      value = ":" + zsh_spec_text(o.value_name) + ":" + zsh_action(o.is_path, o.values);
    if (o.short_name) {
      // The plus lets the value follow in the same word or the next; the equals sign on long names
      // does so after "=" or in the next word. A path option -c gives '-c+[Config]:FILE:_files'
      // and '--config=[Config]:FILE:_files'.
      std::string name = fmt::format("-{}", o.short_name) + (o.takes_value ? "+" : "");
      out += sh_quote(star + name + help + value) + " \\\n";
    }
    for (const auto& l : o.longs) {
      std::string name = "--" + l + (o.takes_value ? "=" : "");
      out += sh_quote(star + name + help + value) + " \\\n";
    }
  }
  for (const Positional& p : n.positionals) {
    // For a single positional the second colon marks it optional: a required FILE gives
    // ':FILE:_files', an optional one '::FILE:_files'. One taking all remaining words gets "*:" in
    // front of that.
    std::string colons = p.many ? "*:" : "";
    colons += p.required ? ":" : "::";
    std::string desc = zsh_spec_text(p.name);
    if (!p.help.empty()) desc += " -- " + zsh_spec_text(p.help);
    out += sh_quote(colons + desc + ":" + zsh_action(p.is_path, p.values)) + " \\\n";
  }
  if (!n.subs.empty()) {
    std::string state = join(n.names, "__");
    // The first spec completes the sub-command name through the helper function; the second sends
    // the words after it to the state handled below.
    out += fmt::format("\":: :{}\" \\\n", zsh_commands_fn(n));
    out += fmt::format("\"*::: :->{}\" \\\n", state);
    out += "&& ret=0\n";
    out += "    case $state in\n";
    out += fmt::format("    ({})\n", state);
    // The "*:::" spec has cut words down to what follows the sub-command. Putting the name back in
    // front, and moving CURRENT along with it, gives the nested _arguments the command word it
    // expects first.
    out += "        words=($line[1] \"${words[@]}\")\n";
    out += "        (( CURRENT += 1 ))\n";
    // identifier also turns the joining dashes into underscores, so for tool remote the context
    // part reads tool_remote-command- followed by the chosen word.
    out += fmt::format("        curcontext=\"${{curcontext%:*:*}}:{}-command-$line[1]:\"\n", identifier(join(n.names, "-")));
    out += "        case $line[1] in\n";
    for (std::size_t c = 0; c < n.subs.size(); ++c) {
      std::vector<std::string> words{n.subs[c].name};
      words.insert(words.end(), n.subs[c].aliases.begin(), n.subs[c].aliases.end());
      out += fmt::format("            ({})\n", join(words, "|"));
      zsh_body(nodes, n.children[c], out);
      out += ";;\n";
    }
    out += "        esac\n";
    out += "    ;;\n";
    out += "esac\n";
  } else {
    out += "&& ret=0\n";
  }
}

std::string zsh_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string fn = "_" + identifier(bin);
  // The #compdef tag has to be on the first line, where zsh's compinit looks for it.
  std::string out = fmt::format("#compdef {}\n\nautoload -U is-at-least\n\n", bin);
  out += fmt::format("{}() {{\n", fn);
  out += "    typeset -A opt_args\n";
  out += "    typeset -a _arguments_options\n";
  out += "    local ret=1\n\n";
  // -S, which ends option completion after "--", is used only from zsh 5.2 on. -s allows stacked
  // short options, and -C lets the state actions change curcontext, as the nested cases do.
  out += "    if is-at-least 5.2; then\n";
  out += "        _arguments_options=(-s -S -C)\n";
  out += "    else\n";
  out += "        _arguments_options=(-s -C)\n";
  out += "    fi\n\n";
  out += "    local context curcontext=\"$curcontext\" state line\n";
  zsh_body(nodes, 0, out);
  out += "}\n\n";
  // Only nodes with sub-commands are referred to by zsh_body, so the others get no helper. The
  // guard written first keeps a function of that name which is already defined.
  for (const Node& n : nodes) {
    if (n.subs.empty()) continue;
    std::string cfn = zsh_commands_fn(n);
    out += fmt::format("(( $+functions[{0}] )) ||\n{0}() {{\n", cfn);
    out += "    local commands; commands=(\n";
    for (const Sub& s : n.subs) {
      std::vector<std::string> words{s.name};
      words.insert(words.end(), s.aliases.begin(), s.aliases.end());
      // _describe splits each entry at the first unescaped colon, so colons within the name or the
      // help are escaped and only the joining one is bare.
      for (const auto& w : words) out += sh_quote(zsh_spec_text(w) + ":" + zsh_spec_text(s.help)) + " \\\n";
    }
    out += "    )\n";
    out += fmt::format("    _describe -t commands {} commands \"$@\"\n", sh_quote(join(n.names, " ") + " commands"));
    out += "}\n";
  }
  // When zsh autoloads the script, its body runs as the completion function itself and has to call
  // the function just defined; when it is sourced, it only registers it.
  out += fmt::format("\nif [ \"$funcstack[1]\" = \"{0}\" ]; then\n    {0} \"$@\"\nelse\n    compdef {0} {1}\nfi\n",
                     fn, bin);
  return out;
}

// ---- fish ----

std::string fish_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Writes two helper functions, then one complete line per candidate or option. Each line carries a
// condition that holds only while the typed path equals its node's path.
std::string fish_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string id = identifier(bin);
  std::string path_fn = "__fish_" + id + "_path";
  std::string at_fn = "__fish_" + id + "_at";
  std::string out;
  out += "# The command path typed so far, sub-command names only.\n";
  out += fmt::format("function {}\n", path_fn);
  // Gives the tokens before the cursor, without the one being typed. The program name is then
  // removed, because the path starts from the root's name instead.
  out += "    set -l tokens (commandline -opc)\n";
  out += "    set -e tokens[1]\n";
  out += fmt::format("    set -l path {}\n", fish_quote(nodes.front().names.front()));
  out += "    for tok in $tokens\n";
  // The path is a single string, such as "tool remote", and grows only when path plus token is a
  // known case; other tokens are passed over.
  out += "        switch \"$path $tok\"\n";
  for (const Node& n : nodes) {
    for (std::size_t c = 0; c < n.subs.size(); ++c) {
      std::vector<std::string> words{n.subs[c].name};
      words.insert(words.end(), n.subs[c].aliases.begin(), n.subs[c].aliases.end());
      for (const auto& w : words) {
        out += fmt::format("            case {}\n", fish_quote(join(n.names, " ") + " " + w));
        out += fmt::format("                set path {}\n", fish_quote(join(nodes[n.children[c]].names, " ")));
      }
    }
  }
  out += "        end\n";
  out += "    end\n";
  out += "    echo $path\n";
  out += "end\n\n";
  out += fmt::format("function {}\n    test ({}) = \"$argv[1]\"\nend\n\n", at_fn, path_fn);
  for (const Node& n : nodes) {
    // Quoted twice: the inner quotes keep a path with spaces as one argument of the helper, the
    // outer ones make the whole condition one word after -n.
    std::string cond = fmt::format("-n {}", fish_quote(at_fn + " " + fish_quote(join(n.names, " "))));
    std::string head = fmt::format("complete -c {} {}", fish_quote(bin), cond);
    for (const Opt& o : n.options) {
      std::string line = head;
      if (o.short_name) line += fmt::format(" -s {}", o.short_name);
      for (const auto& l : o.longs) line += " -l " + l;
      if (!o.help.empty()) line += " -d " + fish_quote(o.help);
      if (o.takes_value) {
        // -r says that a value must follow. -f then keeps file names out of a closed set, while -F
        // asks for them on a path.
        line += " -r";
        if (!o.values.empty()) {
          line += " -f -a " + fish_quote(join(o.values, " "));
        } else if (o.is_path) {
          line += " -F";
        }
      }
      out += line + "\n";
    }
    for (const Positional& p : n.positionals) {
      // Without a closed set there are no words to suggest, so no line is written.
      if (p.values.empty()) continue;
      std::string line = head + " -f -a " + fish_quote(join(p.values, " "));
      if (!p.help.empty()) line += " -d " + fish_quote(p.help);
      out += line + "\n";
    }
    for (const Sub& s : n.subs) {
      std::vector<std::string> words{s.name};
      words.insert(words.end(), s.aliases.begin(), s.aliases.end());
      for (const auto& w : words) {
        std::string line = head + " -f -a " + fish_quote(w);
        if (!s.help.empty()) line += " -d " + fish_quote(s.help);
        out += line + "\n";
      }
    }
  }
  return out;
}

// ---- elvish ----

std::string elvish_quote(std::string_view s) { return single_quoted(s, "''"); }

// Flattens a node into (text, help) pairs for elvish and PowerShell. Aliases become entries of
// their own with the help of the main name.
std::vector<std::pair<std::string, std::string>> candidates(const Node& n) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Opt& o : n.options) {
    if (o.short_name) out.emplace_back(fmt::format("-{}", o.short_name), o.help);
    for (const auto& l : o.longs) out.emplace_back("--" + l, o.help);
  }
  for (const Sub& s : n.subs) {
    out.emplace_back(s.name, s.help);
    for (const auto& a : s.aliases) out.emplace_back(a, s.help);
  }
  for (const Positional& p : n.positionals)
    for (const auto& v : p.values) out.emplace_back(v, p.help);
  return out;
}

// Every typed path (aliases included) and the node it leads to.
std::vector<std::pair<std::string, std::string>> path_table(const std::vector<Node>& nodes,
                                                           std::string_view sep) {
  // A key is a canonical path plus one typed word, because the scripts replace the path by its
  // target after each step. With r as an alias of remote, "tool;r" leads to "tool;remote", and the
  // next lookup is "tool;remote;add"; no entry for "tool;r;add" is needed.
  std::vector<std::pair<std::string, std::string>> out;
  for (const Node& n : nodes) {
    for (std::size_t c = 0; c < n.subs.size(); ++c) {
      std::string target = join(nodes[n.children[c]].names, sep);
      out.emplace_back(join(n.names, sep) + std::string(sep) + n.subs[c].name, target);
      for (const auto& a : n.subs[c].aliases) out.emplace_back(join(n.names, sep) + std::string(sep) + a, target);
    }
  }
  return out;
}

std::string elvish_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string out;
  out += fmt::format("set edit:completion:arg-completer[{}] = {{|@words|\n", bin);
  auto paths = path_table(nodes, ";");
  // In elvish [] is an empty list, so a map without entries has to be written [&] for has-key to
  // work on it.
  if (paths.empty()) {
    out += "    var paths = [&]\n";
  } else {
    out += "    var paths = [\n";
    for (const auto& [typed, target] : paths)
      out += fmt::format("        &{}= {}\n", elvish_quote(typed), elvish_quote(target));
    out += "    ]\n";
  }
  out += "    var completions = [\n";
  for (const Node& n : nodes) {
    auto cands = candidates(n);
    // Aligns the help in a column two cells past the widest text. With -h and --help the width is
    // 6, so -h is followed by 6 - 2 + 2 = 6 spaces. The width is the maximum over the same list,
    // so the unsigned subtraction cannot wrap.
    std::size_t width = 0;
    for (const auto& [text, help] : cands) width = std::max(width, text::display_width(text));
    out += fmt::format("        &{}= {{\n", elvish_quote(join(n.names, ";")));
    for (const auto& [text, help] : cands) {
      std::string display = text;
      if (!help.empty()) display += std::string(width - text::display_width(text) + 2, ' ') + help;
      out += fmt::format("            edit:complex-candidate {} &display={}\n", elvish_quote(text),
                         elvish_quote(display));
    }
    out += "        }\n";
  }
  out += "    ]\n";
  out += fmt::format("    var command = {}\n", elvish_quote(nodes.front().names.front()));
  // The slice leaves out the program name and the last word, which is the one being completed.
  // has-key comes before the lookup because indexing a missing key raises an exception.
  out += "    for word $words[1..-1] {\n";
  out += "        if (has-key $paths $command';'$word) {\n";
  out += "            set command = $paths[$command';'$word]\n";
  out += "        }\n";
  out += "    }\n";
  out += "    $completions[$command]\n";
  out += "}\n";
  return out;
}

// ---- PowerShell ----

std::string ps_quote(std::string_view s) { return single_quoted(s, "''"); }

// Writes a script block that walks the command elements through $paths, then runs the switch
// branch for the command it reached.
std::string powershell_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string out;
  out += "using namespace System.Management.Automation\n";
  out += "using namespace System.Management.Automation.Language\n\n";
  out += fmt::format("Register-ArgumentCompleter -Native -CommandName {} -ScriptBlock {{\n", ps_quote(bin));
  out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  out += "    $paths = @{\n";
  for (const auto& [typed, target] : path_table(nodes, ";"))
    out += fmt::format("        {} = {}\n", ps_quote(typed), ps_quote(target));
  out += "    }\n";
  out += fmt::format("    $command = {}\n", ps_quote(nodes.front().names.front()));
  out += "    $elements = $commandAst.CommandElements\n";
  out += "    for ($i = 1; $i -lt $elements.Count; $i++) {\n";
  out += "        $element = $elements[$i]\n";
  // The walk ends at the first element that is not a plain bare word, or at the word being
  // completed, so an unfinished name does not select a command.
  out += "        if ($element -isnot [StringConstantExpressionAst] -or\n";
  out += "            $element.StringConstantType -ne [StringConstantType]::BareWord -or\n";
  out += "            $element.Value -eq $wordToComplete) {\n";
  out += "            break\n";
  out += "        }\n";
  out += "        $next = \"$command;$($element.Value)\"\n";
  out += "        if ($paths.ContainsKey($next)) {\n";
  out += "            $command = $paths[$next]\n";
  out += "        }\n";
  out += "    }\n\n";
  // The @( ) keeps the result an array even with one candidate or none.
  out += "    $completions = @(switch ($command) {\n";
  for (const Node& n : nodes) {
    out += fmt::format("        {} {{\n", ps_quote(join(n.names, ";")));
    for (const Opt& o : n.options) {
      std::vector<std::string> names;
      if (o.short_name) names.push_back(fmt::format("-{}", o.short_name));
      for (const auto& l : o.longs) names.push_back("--" + l);
      for (const auto& name : names) {
        // CompletionResult rejects an empty tooltip, so the name stands in when there is no help.
        std::string tip = o.help.empty() ? name : o.help;
        out += fmt::format(
            "            [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterName, {1})\n",
            ps_quote(name), ps_quote(tip));
      }
    }
    for (const auto& [text, help] : candidates(n)) {
      // Options were written above as ParameterName results; this pass adds sub-commands and
      // positional values only.
      if (text.starts_with('-')) continue;
      out += fmt::format(
          "            [CompletionResult]::new({0}, {0}, [CompletionResultType]::ParameterValue, {1})\n",
          ps_quote(text), ps_quote(help.empty() ? text : help));
    }
    out += "            break\n";
    out += "        }\n";
  }
  out += "    })\n\n";
  out += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
  out += "        Sort-Object -Property ListItemText\n";
  out += "}\n";
  return out;
}

}  // namespace

// The one place where the names are spelled; lookup and choices below both go through it. The
// final return is reached only by a value outside the enumerators.
std::string_view shell_name(Shell shell) {
  switch (shell) {
    case Shell::Bash: return "bash";
    case Shell::Elvish: return "elvish";
    case Shell::Fish: return "fish";
    case Shell::PowerShell: return "powershell";
    case Shell::Zsh: return "zsh";
  }
  return "bash";
}

// The match is exact and case-sensitive: "bash" is found, "Bash" gives nullopt.
std::optional<Shell> shell_from_name(std::string_view name) {
  for (Shell s : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::PowerShell, Shell::Zsh})
    if (shell_name(s) == name) return s;
  return std::nullopt;
}

std::vector<Choice<Shell>> shell_choices() {
  std::vector<Choice<Shell>> out;
  for (Shell s : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::PowerShell, Shell::Zsh})
    out.push_back({std::string(shell_name(s)), s});
  return out;
}

// `bin` is the name the script registers for and may differ from the root command's name. The
// nodes copy their text, so they hold no pointers into the grammar.
std::string completion_script(Shell shell, const Command& root, std::string_view bin) {
  std::vector<Node> nodes = flatten(root, bin);
  switch (shell) {
    case Shell::Bash: return bash_script(nodes, bin);
    case Shell::Elvish: return elvish_script(nodes, bin);
    case Shell::Fish: return fish_script(nodes, bin);
    case Shell::PowerShell: return powershell_script(nodes, bin);
    case Shell::Zsh: return zsh_script(nodes, bin);
  }
  // Reached only by a value outside the enumerators, which yields an empty script.
  return {};
}

}  // namespace orvane::grammar
