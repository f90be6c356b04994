#include "web/db/fresh.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "base/unique_fd.h"

namespace orvane::web::db {
namespace {

constexpr std::string_view kMarker = ".new-";
constexpr std::string_view kJournal = "-journal";
constexpr std::size_t kRandomPart = 6;  // the X's mkostemp replaces

std::unexpected<Error> errno_error() {
  const std::error_code code(errno, std::generic_category());
  return fail(Error::with_detail(code.message(), code));
}

bool same_file(int fd, const std::string& path) {
  struct stat held{}, named{};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The new database under its own name, locked for as long as it is made, so
// that another start's clean-up leaves it alone. Removed, with its journal,
// unless it was put in place.
struct Building {
  UniqueFd fd;
  std::string path;

  Building() = default;
  Building(Building&& other) noexcept : fd(std::move(other.fd)), path(std::exchange(other.path, {})) {}
  Building& operator=(Building&&) = delete;
  ~Building() { discard(); }
  void discard() {
    if (path.empty()) return;
    ::unlink(path.c_str());
    ::unlink((path + std::string(kJournal)).c_str());
    path.clear();
  }
};

Result<Building> start_building(const std::filesystem::path& target) {
  // A clean-up beside this start may take the name between its making and
  // its lock; another name is then made.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = target.string() + std::string(kMarker) + std::string(kRandomPart, 'X');
    Building building;
    building.fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!building.fd) return errno_error();
    building.path = name;
    if (::flock(building.fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (same_file(building.fd.get(), name)) return building;
    building.path.clear();
  }
  return fail("another start removed each file this one made beside the database");
}

// `entry` is a file a creation under `prefix` makes: the prefix, six
// characters, and for its journal "-journal".
bool leftover_name(std::string_view entry, std::string_view prefix, bool& journal) {
  if (!entry.starts_with(prefix)) return false;
  entry.remove_prefix(prefix.size());
  journal = entry.ends_with(kJournal);
  if (journal) entry.remove_suffix(kJournal.size());
  return entry.size() == kRandomPart && entry.find('/') == std::string_view::npos;
}

}  // namespace

Result<bool> create_database(const ConnectOptions& options, const std::vector<Migration>& migrations,
                             PoolLimits limits, const std::function<void(const std::filesystem::path&)>& migrated) {
  const std::filesystem::path target = options.path;
  ORVANE_TRY_ASSIGN(Building building, start_building(target));
  {
    ConnectOptions own = options;
    own.path = building.path;
    own.create_if_missing = false;
    auto pool = Pool::open(std::move(own), limits);
    if (!pool) return fail(std::move(pool).error().context("opening SQLite pool"));
    if (auto ran = run_migrations(*pool, migrations); !ran)
      return fail(std::move(ran).error().context("running SQLite migrations"));
  }
  if (migrated) migrated(building.path);
  if (::fsync(building.fd.get()) != 0) return errno_error();
  ORVANE_TRY_ASSIGN(const bool placed, fs::rename_if_absent(building.path, target));
  if (!placed) return false;
  building.path.clear();
  fs::sync_directory(target.parent_path());
  return true;
}

void remove_leftovers(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + std::string(kMarker);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    bool journal = false;
    if (!leftover_name(entry, prefix, journal)) continue;
    const std::string file = (dir / entry.substr(0, prefix.size() + kRandomPart)).string();
    if (journal) {
      // A journal outlives its file only when a clean-up was cut short.
      if (!fs::exists(file)) ::unlink(it->path().c_str());
      continue;
    }
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Locked: a start under way is making it.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !same_file(fd.get(), file)) continue;
    ::unlink(file.c_str());
    ::unlink((file + std::string(kJournal)).c_str());
  }
}

}  // namespace orvane::web::db
