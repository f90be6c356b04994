#include "web/db/open.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "web/db/common.h"
#include "web/db/fresh.h"

namespace orvane::web::db {
namespace {

// SQLite opens a file it may read but not write read-only without a word, and
// migrations already applied write nothing: unchecked, the first write would
// fail only at a user's form. A table made and rolled back needs the file and
// a journal beside it. Failures that do not come from writing (a file that is
// no database) are left to the migrations to report.
Status check_writable(const Pool& pool) {
  auto lease = pool.acquire();
  if (!lease) return fail(std::move(lease).error().context("opening SQLite pool"));
  try {
    SQLite::Transaction probe(lease->db(), SQLite::TransactionBehavior::IMMEDIATE);
    lease->db().exec("CREATE TABLE _orvane_write_check (x)");
    // The transaction is rolled back as it ends.
  } catch (const SQLite::Exception& e) {
    switch (e.getErrorCode() & 0xff) {
      case SQLITE_READONLY:
      case SQLITE_CANTOPEN:
      case SQLITE_PERM:
      case SQLITE_IOERR:
      case SQLITE_FULL:
      case SQLITE_AUTH: break;
      default: return {};
    }
    const ConnectOptions& options = pool.options();
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(options.path, ec);
    if (ec) file = options.path;
    std::string sentence =
        options.read_only
            ? fmt::format("the SQLite database {} is opened read-only (mode=ro in the database URL), but the service "
                          "must write it: remove mode=ro from the URL",
                          file.string())
            : fmt::format("the SQLite database {} cannot be written, but the service must write it: make the file, "
                          "and the directory that holds it (for its journal), writable by the user the service runs "
                          "as",
                          file.string());
    return fail(Error(e.what()).context(std::move(sentence)));
  } catch (const std::exception&) {
    return {};
  }
  return {};
}

// The file named with the reason it could not be made, and what to do when
// the reason is the directory's permissions or its file system.
Error cannot_create(const std::filesystem::path& path, Error cause) {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) file = path;
  const std::error_code* code = cause.detail<std::error_code>();
  const bool denied = code && (*code == std::errc::permission_denied || *code == std::errc::operation_not_permitted ||
                               *code == std::errc::read_only_file_system);
  std::string sentence;
  if (denied)
    sentence = fmt::format(
        "the SQLite database {} does not exist and cannot be created, but the service must create it: make the "
        "directory that holds it, {}, writable by the user the service runs as",
        file.string(), file.parent_path().string());
  else if (code && *code == std::errc::operation_not_supported)
    sentence = fmt::format(
        "the SQLite database {} does not exist and cannot be created where it is, as the service makes a new file "
        "whole under another name and then puts it in place without replacing a file found there: keep the "
        "database on a file system that offers that (ext4, XFS, Btrfs, tmpfs)",
        file.string());
  else
    sentence = fmt::format("the SQLite database {} does not exist and cannot be created", file.string());
  return std::move(cause).context(std::move(sentence));
}

// SQLite takes an empty file for a new database: served, it would answer
// every account as unknown. Such a file is what a failed copy leaves, so only
// a start that finds no file makes a new database.
Status refuse_empty(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != 0) return {};
  std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) file = path;
  return fail(fmt::format(
      "the SQLite database {0} is an empty file (0 bytes), as a failed copy or backup leaves, so it holds no "
      "accounts; put a good copy in its place (restore the last backup), or delete the empty file to start a new "
      "database",
      file.string()));
}

// SQLite says only "unable to open database file"; what the system says of
// the file itself tells the remedy of the two common causes: a copy restored
// as root that the service's user may not read, or a directory where the
// file should be.
Error cannot_open(const std::filesystem::path& path, Error cause) {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(path, ec);
  if (ec) file = path;
  struct stat st{};
  int error = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
  if (error == 0 && S_ISDIR(st.st_mode)) {
    return std::move(cause).context(fmt::format(
        "the SQLite database {} is a directory, not a file: move the directory aside, or give the database URL the "
        "path of the database file",
        file.string()));
  }
  struct stat link{};
  if (error != 0 && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) target = "?";
    const std::string sentence =
        error == ENOENT
            ? fmt::format("the SQLite database {} is a symbolic link to {}, where no file is: put the database file "
                          "there (restore the last backup), or remove the link to start a new database",
                          file.string(), target.string())
            : fmt::format("the SQLite database {} is a symbolic link to {}, which cannot be followed: {}",
                          file.string(), target.string(), errno_text(error));
    return std::move(cause).context(sentence);
  }
  if (error == 0) {
    const UniqueFd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe) error = errno;
  }
  if (error == EACCES || error == EPERM) {
    return std::move(cause).context(fmt::format(
        "the SQLite database {} cannot be opened: permission denied to the user the service runs as, who must read "
        "and write it (a copy restored as root keeps root's owner and mode): make the file, and the directory that "
        "holds it, belong to that user",
        file.string()));
  }
  return std::move(cause).context("opening SQLite pool");
}

// The first folder on the way to `dir` that the service's user may not
// search, so that nothing below it can be looked up; none when every folder
// that exists may be searched.
std::optional<std::filesystem::path> unsearchable_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(dir, ec);
  if (ec) return std::nullopt;
  std::filesystem::path prefix;
  for (const auto& part : full) {
    prefix /= part;
    struct stat st{};
    if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (::faccessat(AT_FDCWD, prefix.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) return prefix;
  }
  return std::nullopt;
}

// A database folder out of reach is no folder to make: the folder that
// closes the path is named, with what to do.
Error unreachable_folder(const std::filesystem::path& dir, const std::filesystem::path& closed) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(dir, ec);
  if (ec) full = dir;
  return Error(errno_text(EACCES))
      .context(fmt::format(
          "the folder of the SQLite database, {}, cannot be reached: its path is not searchable by the user the "
          "service runs as, who may not search {}; give that user search permission there (or keep the database "
          "in a folder that user can reach)",
          full.string(), closed.string()));
}

// A missing file is made whole (migrated under a name of its own, then put
// in place), so a start cut short leaves none; the pool then opens what is
// at the path and never creates it. A file found is refused when empty.
Status prepare_file(ConnectOptions& options, const std::vector<Migration>& migrations, PoolLimits limits) {
  if (!options.read_only) remove_leftovers(options.path);
  struct stat st{};
  const bool absent = ::lstat(options.path.c_str(), &st) != 0 && errno == ENOENT;
  bool made_here = false;
  if (absent && !options.read_only) {
    auto made = create_database(options, migrations, limits);
    if (!made) {
      if (made.error().detail<std::error_code>()) return fail(cannot_create(options.path, std::move(made).error()));
      return fail(std::move(made).error());
    }
    made_here = *made;
  }
  options.create_if_missing = false;
  if (!made_here) ORVANE_TRY(refuse_empty(options.path));
  return {};
}

}  // namespace

std::optional<std::filesystem::path> parent_dir_for_url(std::string_view url) {
  std::string_view rest = url;
  if (rest.starts_with("sqlite:")) {
    rest.remove_prefix(7);
    if (rest.starts_with("//")) rest.remove_prefix(2);
  }
  std::string_view path = rest, query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    path = rest.substr(0, q);
    query = rest.substr(q + 1);
  }
  std::string_view bare = path.starts_with("file:") ? path.substr(5) : path;
  if (bare == ":memory:") return std::nullopt;
  for (std::size_t start = 0; start <= query.size();) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "mode" && piece.substr(eq + 1) == "memory")
      return std::nullopt;
    start = end + 1;
  }
  auto options = parse_url(url);
  if (!options || options->in_memory) return std::nullopt;
  std::filesystem::path parent = std::filesystem::path(options->path).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

Result<Pool> open_with(std::string_view url, std::vector<Migration> extra, PoolLimits limits) {
  ORVANE_TRY(check_limits(limits));
  if (auto dir = parent_dir_for_url(url)) {
    if (auto made = fs::create_directories(*dir); !made) {
      if (auto closed = unsearchable_folder(*dir)) return fail(unreachable_folder(*dir, *closed));
      return fail(std::move(made).error().context(
          fmt::format("creating parent directory for SQLite database: {}", dir->string())));
    }
  }
  auto options = parse_url(url);
  if (!options) return fail(std::move(options).error().context(fmt::format("invalid SQLite URL: {}", url)));
  options->create_if_missing = true;
  options->foreign_keys = true;
  options->busy_timeout = limits.busy_wait;
  std::vector<Migration> migrations = generic_migrations();
  for (auto& m : extra) migrations.push_back(std::move(m));
  // A new file holds password hashes and sealed secrets: it is the owner's
  // alone (0600), and SQLite gives its journal the same mode.
  if (!options->in_memory) ORVANE_TRY(prepare_file(*options, migrations, limits));
  const std::string path = options->path;
  const bool in_memory = options->in_memory;

  auto pool = Pool::open(std::move(*options), limits);
  if (!pool) {
    if (in_memory) return fail(std::move(pool).error().context("opening SQLite pool"));
    return fail(cannot_open(path, std::move(pool).error()));
  }
  ORVANE_TRY(check_writable(*pool));

  if (auto ran = run_migrations(*pool, std::move(migrations)); !ran)
    return fail(std::move(ran).error().context("running SQLite migrations"));

  log::info(kLogTarget, "opened SQLite pool and ran migrations", {{"database_url", url}});
  return pool;
}

}  // namespace orvane::web::db
