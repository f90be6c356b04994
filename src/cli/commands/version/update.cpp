/*
 * Replaces an executable with a downloaded build in a fixed order: probe the directory, choose the
 * URL, download, verify the checksum, stage the file, swap it in, then run the result. `run` finds
 * the path of the current binary and `install` does the rest on whatever path it is given. The
 * digest returned by `verify_checksum` travels on to `replace_executable`, which ties the bytes
 * put in place to the bytes that were verified. Every step before the swap leaves the target
 * untouched, so a failure there keeps the old binary.
 */
#include "cli/commands/version/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/url.h"
#include "base/unique_fd.h"
#include "cli/build_info.h"
#include "cli/commands/version/channel_args.h"
#include "cli/commands/version/running.h"
#include "cli/context.h"
#include "client/http_status.h"

namespace orvane::commands::version::update {
namespace {

constexpr std::string_view kAbout = "Replace the running binary with the latest build on its train";

// Makes probe names unique within the process, whatever the clock reads.
std::atomic<std::uint64_t> probe_counter{0};

std::string permission_hint(const std::filesystem::path& dir) {
#if defined(_WIN32)
  return fmt::format(
      "permission denied: cannot write to {}. Re-run from an Administrator prompt, or move the binary to a directory "
      "you own (e.g. `%USERPROFILE%\\bin\\orvane.exe`).",
      dir.string());
#else
  return fmt::format(
      "permission denied: cannot write to {}. Re-run as a user who may write there (e.g. with sudo), or move the "
      "binary to a directory you own (e.g. `~/.local/bin/orvane`).",
      dir.string());
#endif
}

}  // namespace

// The process id separates concurrent processes and the counter separates calls within one
// process, even when two read the same clock value. A clock set before 1970 gives a negative
// count, which is written as 0.
std::string probe_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::uint64_t n = probe_counter.fetch_add(1);
  return fmt::format(".orvane-update-probe-{}-{}-{}", ::getpid(), ns < 0 ? 0 : ns, n);
}

// Tests by really creating a file rather than by reading permission bits, so the system itself
// gives the answer, including for a read-only mount. An empty `make_name` selects `probe_name`.
Status check_writable(const std::filesystem::path& dir, const std::function<std::string()>& make_name) {
  int last_error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::filesystem::path probe = dir / (make_name ? make_name() : probe_name());
    // `O_EXCL` makes the open fail if the name already exists, so the `unlink` below removes only
    // a file this call created.
    if (UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); fd) {
      fd.reset();
      ::unlink(probe.c_str());
      return {};
    }
    // Saved at once, since later calls may overwrite `errno`.
    last_error = errno;
    if (last_error == EACCES || last_error == EPERM) return fail(permission_hint(dir));
    // Only a name collision is worth another try, because the next name can differ. Any other
    // error ends the loop, and three collisions in a row report `EEXIST` through the final return.
    if (last_error != EEXIST) break;
  }
  return fail(Error(errno_text(last_error)).context(fmt::format("probe write access for {}", dir.string())));
}

// Runs four gates in order: the sidecar request must succeed, its status must be 2xx, its text
// must hold a digest, and that digest must equal the hash of `download`. A missing sidecar
// therefore stops the update, whereas `version check` merely reports it.
Result<std::string> verify_checksum(std::string_view download, std::string_view download_url) {
  const std::string sidecar_url = fmt::format("{}.sha256", download_url);
  ORVANE_TRY_ASSIGN(HttpReply reply, http_get(sidecar_url));
  if (reply.status < 200 || reply.status > 299)
    return fail(fmt::format("no checksum sidecar at {} (HTTP {})", url::redact_userinfo(sidecar_url),
                            client::status_text(static_cast<std::uint16_t>(reply.status))));
  // The body comes from the network and may be quoted in the error below, so it is made valid
  // UTF-8 before it is parsed or shown.
  const std::string text = text::to_valid_utf8(reply.body);
  const std::optional<std::string> expected = parse_sha256_sidecar(text);
  if (!expected)
    return fail(fmt::format("sidecar at {} did not contain a SHA-256 digest: {}", url::redact_userinfo(sidecar_url),
                            text::trim(text)));
  ORVANE_TRY_ASSIGN(std::string actual, sha256::hex_digest(download));
  if (actual != *expected)
    return fail(fmt::format(
        "checksum mismatch: expected {} (from {}), got {}. Refusing to install. Re-run `orvane version update` later, "
        "or fetch the binary manually.",
        *expected, sidecar_url, actual));
  log::debug(kLogTarget, fmt::format("checksum verified: {}", actual));
  return actual;
}

// Replaces an existing extension rather than appending: `/opt/orvane` gives `/opt/orvane.new`, and
// `/opt/orvane.bin` gives the same path. The result stays in the executable's directory, which
// `install` has already probed for writing.
std::filesystem::path new_file_path(const std::filesystem::path& executable) {
  std::filesystem::path out = executable;
  out.replace_extension("new");
  return out;
}

Status replace_executable(const std::filesystem::path& new_file, const std::filesystem::path& target,
                          std::string_view expected_digest) {
  // Read once into memory; the same buffer is hashed and then written. Reading the file again
  // after the comparison would reopen the gap that the digest check closes.
  auto content = fs::read_file(new_file);
  if (!content) return fail(std::move(content).error().context(fmt::format("read {}", new_file.string())));
  // What goes into place must be exactly what was verified, not whatever the
  // file beside the executable holds by now.
  ORVANE_TRY_ASSIGN(std::string digest, sha256::hex_digest(*content));
  if (digest != expected_digest)
    return fail(fmt::format("{} no longer matches the verified download", new_file.string()));
  unsigned mode = 0755;
  struct stat st;
  // The mask drops the file-type bits and keeps the permission, set-id and sticky bits, so a
  // `st_mode` of 0100755 becomes 0755. If the target cannot be examined, the 0755 default stands.
  if (::stat(target.c_str(), &st) == 0) mode = static_cast<unsigned>(st.st_mode) & 07777u;
  return fs::replace_file(target, *content, mode);
}

// Separates three failures: the program does not start, it exits unsuccessfully, or it succeeds
// but prints nothing. An empty banner counts as a failure because the caller needs text to report.
Result<std::string> verify_installed_binary(const std::filesystem::path& executable) {
  auto run = process::run_captured(executable, {"--version"});
  if (!run) return fail(std::move(run).error().context(fmt::format("spawn {} --version", executable.string())));
  if (!run->success) {
    // Kept in a named variable because `shown` is a view into it and must stay valid until the
    // message is formatted.
    const std::string err = text::to_valid_utf8(run->err);
    std::string_view shown = text::trim(err);
    return fail(fmt::format("{} --version exited with {}: {}", executable.string(), run->status,
                            shown.empty() ? std::string_view("no stderr") : shown));
  }
  const std::string out = text::to_valid_utf8(run->out);
  std::string_view banner = text::trim(out);
  if (banner.empty())
    return fail(fmt::format("{} --version produced no output (expected the version banner)", executable.string()));
  return std::string(banner);
}

std::string format_update_result(const std::filesystem::path& executable, std::string_view old_text,
                                 std::string_view new_text) {
  // The first word of each banner serves as its version. 1.4.0 and 1.5.0 give the short `1.4.0 ->
  // 1.5.0` line; two builds that both start with 1.4.0 would look unchanged, so they are shown as
  // full banners instead, as is a pair with an empty side.
  const std::string_view old_word = first_word(old_text), new_word = first_word(new_text);
  if (!old_word.empty() && !new_word.empty() && old_word != new_word)
    return fmt::format("Updated {} {} -> {}", executable.string(), old_word, new_word);
  return fmt::format("Updated {}\n  from: {}\n  to:   {}", executable.string(), old_text, new_text);
}

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about(std::string(kAbout))
      .long_about(fmt::format(
          "{}.{}On the release train this installs the highest published release and short-circuits when it is "
          "not newer than the running binary. On the latest train it installs the current `latest` build "
          "unconditionally.",
          kAbout, kTrainsHelp))
      .arg(url_arg().into(&cli::UpdateArgs::url))
      .arg(train_arg<cli::UpdateArgs>(
          "Override which release train to pull from; defaults to the train this binary was built on"))
      // Shares its id with the global --dry-run, so either spelling sets it.
      .arg(grammar::Arg("dry_run")
               .long_name("dry-run")
               .flag()
               .help("Print what would happen without downloading or replacing")
               .into(&cli::UpdateArgs::dry_run))
      .arg(grammar::Arg("force")
               .long_name("force")
               .flag()
               .help("Download and replace even when the remote build is not newer than the running binary")
               .into(&cli::UpdateArgs::force));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  // Reports an unavailable asset name before the executable is looked up. The value is discarded
  // here because `install` works it out again for itself.
  ORVANE_TRY(asset_name_for(resolve_base(args.url)));
  auto executable = current_executable();
  if (!executable) return fail(std::move(executable).error().context("locate current binary"));
  return install(args, *executable, ctx);
}

// Reads neither process-wide flag: its own dry_run serves, set by either --dry-run.
Status install(const cli::UpdateArgs& args, const std::filesystem::path& executable, cli::Context& ctx) {
  const std::string base = resolve_base(args.url);
  ORVANE_TRY_ASSIGN(std::string asset, asset_name_for(base));
  const cli::Train train = resolve_train(args.train, cli::update_train_name());

  const std::filesystem::path dir = executable.parent_path();
  if (dir.empty()) return fail(fmt::format("current binary {} has no parent dir", executable.string()));
  // Comes before any request, so a directory that cannot be written to costs no download. A dry
  // run passes through here too, and briefly creates the probe file.
  ORVANE_TRY(check_writable(dir));

  std::string download_url;
  // This branch compares nothing, so `--force` makes no difference on the latest train.
  if (train == cli::Train::Latest) {
    download_url = build_download_url(base, asset);
  } else {
    auto latest = fetch_latest_version(base);
    if (!latest)
      return fail(
          std::move(latest).error().context(fmt::format("resolve latest release from {}", url::redact_userinfo(base))));
    // A lookup that worked but found no release is an error here, since there is nothing to
    // download.
    if (!*latest)
      return fail(fmt::format("no published `v<semver>` release found at {} for the release train",
                              url::redact_userinfo(base)));
    if (!args.force) {
      // Stops unless the published release is strictly higher: running 1.5.0 against a published
      // 1.5.0 or 1.4.0 ends here with success. A running version that does not parse cannot be
      // compared, so the update goes ahead.
      if (auto own = parse_published_version(cli::package_version()); own && !(**latest > *own)) {
        ctx.out << fmt::format("Already up to date (running: {}). Pass `--force` to reinstall anyway.\n",
                               cli::package_version());
        return {};
      }
    }
    download_url = build_release_url(base, **latest, asset);
  }

  ctx.out << "Downloading " << url::redact_userinfo(download_url) << '\n';
  // Placed after the URL is resolved and printed, so a dry run on the release train still looks up
  // the newest release and shows which file would be fetched.
  if (args.dry_run) {
    ctx.out << "(dry-run) would download and replace the running binary\n";
    return {};
  }

  ORVANE_TRY_ASSIGN(HttpReply download, http_get(download_url));
  if (download.status >= 400 && download.status <= 599)
    return fail(
        status_error(download, download_url).context(fmt::format("download {}", url::redact_userinfo(download_url))));

  ctx.out << "Verifying checksum\n";
  ORVANE_TRY_ASSIGN(std::string digest, verify_checksum(download.body, download_url));

  const std::filesystem::path new_file = new_file_path(executable);
  // Staged with mode 0600, so this copy is not executable; the final mode is chosen in
  // `replace_executable`.
  if (auto written = fs::replace_file(new_file, download.body, 0600); !written)
    return fail(std::move(written).error().context(fmt::format("write {}", new_file.string())));
  if (auto swapped = replace_executable(new_file, executable, digest); !swapped)
    return fail(std::move(swapped).error().context(
        fmt::format("swap {} into place at {}", new_file.string(), executable.string())));
  std::error_code ignored;
  // The new binary is already in place, so a leftover staging file is not worth failing for and
  // the error is dropped.
  std::filesystem::remove(new_file, ignored);

  // Runs after the swap, so an error from here on concerns the new binary already installed at
  // this path. The context says so, to keep it distinct from a failed swap.
  auto smoke = verify_installed_binary(executable);
  if (!smoke)
    return fail(std::move(smoke).error().context(
        fmt::format("swap succeeded but smoke test of the new binary at {} failed", executable.string())));
  std::string_view new_banner = *smoke;
  // Strips the seven characters of the program name and its blank. Otherwise the first word
  // compared in `format_update_result` would be `orvane` instead of the version.
  if (new_banner.starts_with("orvane ")) new_banner.remove_prefix(7);
  ctx.out << format_update_result(executable, cli::version_banner(), new_banner) << '\n';
  return {};
}

}  // namespace orvane::commands::version::update
