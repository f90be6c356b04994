#include "base/yaml.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <regex>
#include <set>

namespace orvane::yaml {

std::string kind_name(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null: return "null";
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "an undefined value";
  }
}

std::string position(const YAML::Node& node) {
  const YAML::Mark m = node.Mark();
  if (m.is_null()) return "";
  return fmt::format(" at line {} column {}", m.line + 1, m.column + 1);
}

namespace {

Status check_unique_keys(const YAML::Node& node) {
  if (node.IsMap()) {
    std::set<std::string> seen;
    for (const auto& kv : node) {
      if (kv.first.IsScalar() && !seen.insert(kv.first.Scalar()).second)
        return fail(fmt::format("duplicate key `{}`{}", kv.first.Scalar(), position(kv.first)));
      ORVANE_TRY(check_unique_keys(kv.second));
    }
  } else if (node.IsSequence()) {
    for (const auto& item : node) ORVANE_TRY(check_unique_keys(item));
  }
  return {};
}

}  // namespace

Result<YAML::Node> load_single_document(std::string_view text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    return fail(e.what());
  }
  if (docs.empty()) return fail("no YAML document");
  if (docs.size() > 1) return fail("more than one YAML document");
  ORVANE_TRY(check_unique_keys(docs.front()));
  return docs.front();
}

Result<TextMap> read_text_members(std::string_view text, std::initializer_list<std::string_view> names) {
  ORVANE_TRY_ASSIGN(YAML::Node doc, load_single_document(text));
  TextMap out;
  if (doc.IsNull()) return out;
  if (!doc.IsMap()) return fail(fmt::format("invalid type: {}, expected a mapping", kind_name(doc)));
  for (const auto& kv : doc) {
    if (!kv.first.IsScalar()) continue;
    const std::string& key = kv.first.Scalar();
    bool wanted = false;
    for (auto name : names) wanted = wanted || name == key;
    if (!wanted) continue;
    std::string value;
    if (kv.second.IsScalar()) {
      value = kv.second.Scalar();
    } else if (!kv.second.IsNull()) {
      return fail(fmt::format("{}: invalid type: {}, expected a string{}", key, kind_name(kv.second),
                              position(kv.second)));
    }
    out.emplace_back(key, std::move(value));
  }
  return out;
}

bool needs_quotes(std::string_view value) {
  // Plain scalars that YAML 1.1 or 1.2 resolves to null, a boolean or a number.
  static const std::regex non_string(
      "~|null|Null|NULL|"
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
      "[-+]?(0|[1-9][0-9_]*)|[-+]?0[0-7_]+|[-+]?0o[0-7]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+|"
      "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
      "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)",
      std::regex::ECMAScript | std::regex::optimize);
  if (value.empty()) return true;
  return std::regex_match(value.begin(), value.end(), non_string);
}

std::string write_text_map(const TextMap& members) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  for (const auto& [key, value] : members) {
    out << YAML::Key << key << YAML::Value;
    if (needs_quotes(value)) out << YAML::DoubleQuoted;
    out << value;
  }
  out << YAML::EndMap;
  std::string text = out.c_str();
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace orvane::yaml
