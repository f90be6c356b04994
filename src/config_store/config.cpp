/*
 * Turns settings into YAML text and back, and decides which file they are read from. Explicit
 * files and named instances both go through load_or_hint, which reads, checks the encoding and
 * parses. load_active returns the settings with a ConfigSource; save_to asks that source for its
 * path, so under the same environment a changed Config goes back to the file it came from. Saving
 * builds the whole text first and then hands it to the instance store's writer.
 */
#include "config_store/config.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/fs.h"
#include "base/text.h"
#include "base/yaml.h"
#include "config_store/instances.h"

namespace orvane::config {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kLoginCommand = "orvane auth login --base-url <url>";

// The login that makes a named instance's file: with its name, since one
// derived from the URL would make another; quoted for the shell unless plain.
std::string login_command_for(std::string_view instance) {
  // An empty name, a space or a non-ASCII byte leads to the quoted form.
  const bool plain = !instance.empty() && std::ranges::all_of(instance, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-@+:,%=").find(c) != std::string_view::npos;
  });
  if (plain) return fmt::format("{} --instance {}", kLoginCommand, instance);
  // The opening quote is added here and the closing one by the format below. A shell still acts on
  // these four characters inside double quotes, so a$b is shown as "a\$b".
  std::string quoted = "\"";
  for (char c : instance) {
    if (std::string_view("\"\\$`").find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return fmt::format("{} --instance {}\"", kLoginCommand, quoted);
}

Result<Config> load_or_hint(const stdfs::path& path, std::string_view login_command) {
  auto content = fs::read_file(path);
  if (content && !text::is_valid_utf8(*content)) content = fail("stream did not contain valid UTF-8");
  if (!content)
    return fail(std::move(content).error().context(
        fmt::format("config file not found at {}, please run '{}'", path.string(), login_command)));
  // The text includes the token, so it is held in a Secret while it is parsed.
  Secret text(std::move(*content));
  auto config = Config::from_yaml(text.expose());
  if (!config) return fail(std::move(config).error().context(fmt::format("parse {}", path.string())));
  return config;
}

// The text save() writes; it holds the token.
Result<Secret> serialized(const Config& config) {
  auto text = config.to_yaml();
  if (!text) return fail(std::move(text).error().context("serialize config"));
  return Secret(std::move(*text));
}

}  // namespace

std::string ConfigSource::label() const {
  if (const auto* i = instance()) return fmt::format("instance '{}'", i->name);
  return text::to_valid_utf8(file()->path.string());
}

// Copies field by field, the token through its own clone(). A field added to Config must be added
// here too, or copies lose it silently.
Config Config::clone() const {
  Config copy;
  copy.url = url;
  copy.token = token.clone();
  copy.default_sprint = default_sprint;
  copy.board_name = board_name;
  return copy;
}

Result<Config> Config::from_yaml(std::string_view text) {
  ORVANE_TRY_ASSIGN(yaml::TextMap members,
                    yaml::read_text_members(text, {"url", "token", "default_sprint", "board_name"}));
  Config config;
  for (auto& [key, value] : members) {
    if (key == "url") {
      config.url = std::move(value);
    } else if (key == "token") {
      config.token.replace(std::move(value));
    } else if (key == "default_sprint") {
      config.default_sprint = std::move(value);
    } else {
      // Takes board_name without testing the key, so it relies on the list of names given to
      // read_text_members; a fifth name there needs a branch of its own.
      config.board_name = std::move(value);
    }
  }
  return config;
}

Result<std::string> Config::to_yaml() const {
  // The token must stay the second member, as the wipe below finds it by index 1. The optional
  // members are appended after it and so don't shift it.
  yaml::TextMap members{{"url", url}, {"token", std::string(token.expose())}};
  if (!default_sprint.empty()) members.emplace_back("default_sprint", default_sprint);
  if (!board_name.empty()) members.emplace_back("board_name", board_name);
  auto text = yaml::write_text_map(members);
  // The copy of the token in `members` must not outlive this call.
  Secret wipe_token(std::move(members[1].second));
  return text;
}

Result<Config> Config::load(const stdfs::path& path) { return load_or_hint(path, kLoginCommand); }

Result<Config> Config::load_or_default(const stdfs::path& path) {
  // Only a missing file gives empty settings; one that exists but can't be read or parsed is still
  // an error.
  if (!fs::exists(path)) return Config{};
  return load(path);
}

Result<ActiveConfig> Config::load_active(const std::optional<stdfs::path>& explicit_file,
                                         std::optional<std::string_view> instance,
                                         const instances::Environment& env) {
  if (explicit_file) {
    ORVANE_TRY_ASSIGN(Config config, load(*explicit_file));
    return ActiveConfig{std::move(config), ConfigSource::File{*explicit_file}};
  }
  ORVANE_TRY_ASSIGN(stdfs::path dir, instances::store_dir(env));
  instances::Instances store(dir);
  ORVANE_TRY_ASSIGN(std::string name, store.resolve(instance, env));
  // The name has passed resolve()'s path check by now. The path is built before the name is moved
  // into the source.
  const stdfs::path path = store.instance_path(name);
  auto config = load_or_hint(path, login_command_for(name));
  if (!config)
    return fail(std::move(config).error().context(fmt::format("load instance '{}' from {}", name, path.string())));
  return ActiveConfig{std::move(*config), ConfigSource::Instance{std::move(name)}};
}

Result<stdfs::path> ConfigSource::path(const instances::Environment& env) const {
  if (const auto* f = file()) return f->path;
  const auto& name = instance()->name;
  // A ConfigSource can be built from any string, so the name is checked before it becomes part of
  // a path.
  ORVANE_TRY(instances::check_name_is_path_safe(name));
  ORVANE_TRY_ASSIGN(stdfs::path dir, instances::store_dir(env));
  return instances::Instances(dir).instance_path(name);
}

Status Config::save(const stdfs::path& path) const {
  // Serializing comes first, so settings that can't be written as YAML leave the existing file
  // untouched.
  ORVANE_TRY_ASSIGN(Secret content, serialized(*this));
  return instances::write_secure(path, content.expose());
}

Status Config::check_savable() const {
  ORVANE_TRY(serialized(*this));
  return {};
}

Status Config::save_to(const ConfigSource& source, const instances::Environment& env) const {
  ORVANE_TRY_ASSIGN(stdfs::path path, source.path(env));
  return save(path);
}

// The keys are the command's own: "sprint" and "board" set what the YAML calls default_sprint and
// board_name. Values are stored as given, and an empty sprint or board drops that key from the
// next save. An unknown key changes nothing.
Status Config::set_value(std::string_view key, std::string_view value) {
  if (key == "url") {
    url = value;
  } else if (key == "token") {
    token.replace(std::string(value));
  } else if (key == "sprint") {
    default_sprint = value;
  } else if (key == "board") {
    board_name = value;
  } else {
    return fail(fmt::format("unknown config key: {} (valid: url, token, sprint, board)", key));
  }
  return {};
}

}  // namespace orvane::config
