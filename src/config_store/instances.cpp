/*
 * Maps instance names to files in one store directory, and settles which name is meant when
 * several places may give one. Names are held to two rules: the strict one for names this code
 * derives, makes the default or removes, and a looser one, only about path safety, for names that
 * resolve() picks up from the user, the environment or the pointer file. Every write goes through
 * write_secure. An Instances object holds just the directory path, so each call looks at the disk
 * afresh.
 */
#include "config_store/instances.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/fs.h"
#include "base/text.h"
#include "base/url.h"
#include "base/yaml.h"

namespace orvane::instances {
namespace {

namespace stdfs = std::filesystem;

// The dash keeps the two kinds of file apart: "config.yml" lacks the prefix, so the pointer can't
// be listed as an instance.
constexpr std::string_view kInstancePrefix = "config-";
constexpr std::string_view kInstanceSuffix = ".yml";
constexpr std::string_view kPointerFile = "config.yml";
constexpr std::string_view kStoreDirName = "orvane-cli";

// A name for an error message, with control characters made visible.
std::string printable(std::string_view name) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up don't compare as negative and get escaped; UTF-8 text
  // passes through whole, while a newline becomes \x0a.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

Result<stdfs::path> xdg_config_home(const Environment& env) {
  // An empty XDG_CONFIG_HOME counts as unset; joined as it is, it would give a store path relative
  // to the working directory.
  if (env.xdg_config_home && !env.xdg_config_home->empty()) return *env.xdg_config_home;
  if (env.home) return *env.home / ".config";
  return fail("HOME not set");
}

Result<stdfs::path> store_dir(const Environment& env) {
  ORVANE_TRY_ASSIGN(stdfs::path home, xdg_config_home(env));
  return home / kStoreDirName;
}

Status validate_instance_name(std::string_view name) {
  if (name.empty()) return fail("instance name cannot be empty");
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!lower(name.front()))
    return fail(fmt::format("instance name must start with a lowercase letter: '{}'", name));
  // The first character was tested above under a tighter rule: a digit or '-' may follow but not
  // lead, so "team-2" passes and "2-team" doesn't.
  for (std::size_t i = 1; i < name.size(); ++i) {
    char c = name[i];
    if (lower(c) || (c >= '0' && c <= '9') || c == '-') continue;
    // Show the whole character, not one byte of it.
    std::size_t len = 1;
    while (i + len < name.size() && (static_cast<unsigned char>(name[i + len]) & 0xC0) == 0x80) ++len;
    return fail(fmt::format(
        "instance name contains invalid character '{}': only lowercase letters, digits, and '-' allowed",
        name.substr(i, len)));
  }
  return {};
}

Status check_name_is_path_safe(std::string_view name) {
  bool unsafe = name == "." || name == "..";
  // One bad byte anywhere settles it. A name such as "../x" would otherwise give
  // "config-../x.yml", a path into another directory. An empty name passes here; resolve() never
  // gets that far with one.
  for (unsigned char c : name) unsafe = unsafe || c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
  if (unsafe)
    return fail(fmt::format(
        "instance name '{}' cannot be used in a file name: it must not be \".\" or \"..\" or contain "
        "'/', '\\' or control characters",
        printable(name)));
  return {};
}

Result<std::string> derive_instance_from_url(std::string_view base_url) {
  auto parsed = url::parse(base_url);
  if (!parsed)
    return fail(std::move(parsed).error().context(fmt::format("parse URL {}", url::redact_userinfo(base_url))));
  const url::Url& u = *parsed;
  if (u.host_kind == url::HostKind::None || u.host.empty())
    return fail(fmt::format("URL has no host: {}", url::redact_userinfo(base_url)));
  if (u.host_kind == url::HostKind::Ipv4 || u.host_kind == url::HostKind::Ipv6)
    return fail(fmt::format("cannot derive instance name from IP address {}; pass --instance <name>", u.host));
  auto dot = u.host.find('.');
  if (dot == std::string::npos || dot == 0)
    return fail(
        fmt::format("cannot derive instance name from single-label host {}; pass --instance <name>", u.host));
  std::string label = u.host.substr(0, dot);
  const std::string name = text::ascii_lower(label);
  if (auto valid = validate_instance_name(name); !valid)
    return fail(std::move(valid).error().context(fmt::format("subdomain {} is not a valid instance name", label)));
  return name;
}

std::optional<std::string> resolve_instance_name(std::optional<std::string_view> option,
                                                 std::optional<std::string_view> environment,
                                                 std::optional<std::string_view> pointer) {
  // The order of this list is the precedence. A blank candidate counts as absent: option "  " with
  // environment " work " gives "work". The result is a string of its own, so it doesn't depend on
  // the views passed in.
  for (const auto& candidate : {option, environment, pointer}) {
    if (!candidate) continue;
    std::string_view trimmed = text::trim(*candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

Status write_secure(const stdfs::path& path, std::string_view content) {
  // A bare file name has no parent, and then there is no directory to create.
  if (stdfs::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = fs::create_directories(parent); !made)
      return fail(std::move(made).error().context(fmt::format("create {}", parent.string())));
  }
  if (auto written = fs::replace_file(path, content, 0600); !written)
    return fail(std::move(written).error().context(fmt::format("write {}", path.string())));
  return {};
}

// Works out the directory only; it need not exist yet, and nothing is created here.
Result<Instances> Instances::on_disk(const Environment& env) {
  ORVANE_TRY_ASSIGN(stdfs::path dir, store_dir(env));
  return Instances(std::move(dir));
}

// Joins the name unchecked, "work" giving "config-work.yml". Callers holding a name from outside
// check it first, as resolve() and remove() do.
stdfs::path Instances::instance_path(std::string_view name) const {
  std::string file(kInstancePrefix);
  file += name;
  file += kInstanceSuffix;
  return dir_ / file;
}

bool Instances::instance_exists(std::string_view name) const { return fs::exists(instance_path(name)); }

stdfs::path Instances::default_pointer_path() const { return dir_ / kPointerFile; }

// A missing file, a blank one and a blank or absent "default" all mean that no default is set. A
// file that can't be read, isn't UTF-8 or doesn't parse is an error, so damage isn't mistaken for
// an unset default.
Result<std::optional<std::string>> Instances::read_default_pointer() const {
  const stdfs::path path = default_pointer_path();
  if (!fs::exists(path)) return std::optional<std::string>();
  auto content = fs::read_file(path);
  if (content && !text::is_valid_utf8(*content)) content = fail("stream did not contain valid UTF-8");
  if (!content) return fail(std::move(content).error().context(fmt::format("read {}", path.string())));
  if (text::trim(*content).empty()) return std::optional<std::string>();
  auto members = yaml::read_text_members(*content, {"default"});
  if (!members) return fail(std::move(members).error().context(fmt::format("parse {}", path.string())));
  for (const auto& [key, value] : *members) {
    std::string_view name = text::trim(value);
    if (!name.empty()) return std::optional<std::string>(std::string(name));
  }
  return std::optional<std::string>();
}

Status Instances::write_default_pointer(std::string_view name) const {
  // The strict rule applies, though reading accepts looser names. Whether the instance exists is
  // not checked.
  ORVANE_TRY(validate_instance_name(name));
  if (auto made = fs::create_directories(dir_); !made)
    return fail(std::move(made).error().context(fmt::format("create {}", dir_.string())));
  auto content = yaml::write_text_map({{"default", std::string(name)}});
  if (!content) return fail(std::move(content).error().context("serialize default pointer"));
  return write_secure(default_pointer_path(), *content);
}

Result<std::vector<std::string>> Instances::list() const {
  std::vector<std::string> names;
  if (!fs::exists(dir_)) return names;
  std::error_code ec;
  stdfs::directory_iterator it(dir_, ec);
  // The error_code forms report failures without throwing. A failed open or step ends the loop,
  // and the check after it then returns the error in place of a partial list.
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    std::string file = it->path().filename().string();
    if (!text::is_valid_utf8(file)) continue;
    std::string_view f = file;
    // Prefix and suffix take 11 characters, so "config-.yml", with no name between them, is left
    // out; "config-work.yml" has 15 and yields the 4 from index 7.
    if (f.size() > kInstancePrefix.size() + kInstanceSuffix.size() && f.starts_with(kInstancePrefix) &&
        f.ends_with(kInstanceSuffix)) {
      names.emplace_back(f.substr(kInstancePrefix.size(), f.size() - kInstancePrefix.size() - kInstanceSuffix.size()));
    }
  }
  if (ec) return fail(Error(ec.message()).context(fmt::format("read {}", dir_.string())));
  // Directory order is unspecified; sorting makes the result repeatable.
  std::stable_sort(names.begin(), names.end());
  return names;
}

Status Instances::remove(std::string_view name) const {
  ORVANE_TRY(validate_instance_name(name));
  const stdfs::path path = instance_path(name);
  if (!fs::exists(path)) return fail(fmt::format("instance '{}' does not exist", name));
  // If the file vanishes after the check above, remove reports no error and the call succeeds, as
  // the file is gone either way.
  std::error_code ec;
  stdfs::remove(path, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("remove {}", path.string())));
  return {};
}

Result<std::string> Instances::resolve(std::optional<std::string_view> option, const Environment& env) const {
  ORVANE_TRY_ASSIGN(std::optional<std::string> pointer, read_default_pointer());
  // A value that isn't UTF-8 is treated as unset, so the default pointer can still answer.
  std::optional<std::string> environment =
      env.instance && text::is_valid_utf8(*env.instance) ? env.instance : std::nullopt;
  // Takes its argument by reference because the view it returns points into that string;
  // `environment` and `pointer` must live until the name is chosen.
  auto opt_view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  auto name = resolve_instance_name(option, opt_view(environment), opt_view(pointer));
  if (!name) return fail("no instance configured. Run `orvane auth login --base-url <url>` to create one.");
  // The chosen name may come straight from a variable or a hand-edited file, and callers build a
  // path from it.
  ORVANE_TRY(check_name_is_path_safe(*name));
  return *name;
}

}  // namespace orvane::instances
