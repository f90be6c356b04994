/*
 * Tests the version commands against a fake package registry: building URLs from the update base,
 * choosing the highest release, reading checksum sidecars and build metadata, reporting freshness,
 * and replacing an executable. The fixtures build on each other: the channel fixture publishes
 * files and counts downloads, the check fixture runs `version check` on top of it, and the update
 * fixture adds a scratch executable so that the program running the tests is not replaced. Routes
 * stay in force until registered again, so the table tests set up the replies they change and
 * clear the journal where they count requests. Expected texts use the version, banner and asset
 * name of the running build, so they hold for any release number.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "cli/build_info.h"
#include "cli/commands/version/version.h"
#include "cli/context.h"
#include "support/cli_runner.h"
#include "support/fake_youtrack.h"
#include "support/temp_home.h"

namespace orvane::testing {
namespace {

namespace version = commands::version;
namespace update = commands::version::update;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives 64 lower-case hex digits. The sidecar tests cut or lengthen this text to get digests of 63
// and 65 digits.
std::string digest_of(std::string_view bytes) { return *sha256::hex_digest(bytes); }

// The asset name is taken from the code under test, so the fake serves the same file name that the
// commands ask for.
std::string asset() { return std::string(*version::asset_name()); }

// The warning and debug lines of the version commands written while it lives.
class LogLines {
 public:
  std::vector<std::string> lines() const { return sink_->lines(); }
  // Counts lines that contain the text, not occurrences: a line holding it twice adds one.
  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  // Must be declared before `logger_`. Members are initialised in order of declaration, and the
  // logger is given this sink.
  std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger_{*log::Filter::parse("orvane::commands::version=debug"), log::Format::Plain, sink_};
};

// A package registry on loopback: the version list of owner "acme" and the
// files of package "tool".
class UpdateChannelTest : public ::testing::Test {
 protected:
  // Runs the fake without a token and without a context path, so that the registry paths start
  // directly after the host and downloads need no login.
  UpdateChannelTest() : yt(FakeYouTrack::Options{.token = std::nullopt, .context_path = ""}) {}

  std::string base() const { return yt.base_url() + "/api/packages/acme/generic/tool"; }
  // The suffix goes straight after the asset name, so `file_path("latest", ".sha256")` ends in
  // "/tool/latest/<asset>.sha256".
  std::string file_path(std::string_view version, std::string_view suffix = "") const {
    return fmt::format("/api/packages/acme/generic/tool/{}/{}{}", version, asset(), suffix);
  }
  std::string file_url(std::string_view version, std::string_view suffix = "") const {
    return yt.base_url() + file_path(version, suffix);
  }
  // The route is registered without a query. Requests that add `?type=generic&q=tool` still reach
  // it, and tests look them up by the bare path.
  void versions(std::string json) { yt.on("GET", "/api/v1/packages/acme", Reply::json(std::move(json))); }
  // Registers the file together with a matching sidecar, the state in which an update succeeds. A
  // test that wants a failure calls this first and then replaces one of the two routes. `bytes` is
  // not moved into the first reply because the digest still has to be computed from it.
  void publish(std::string_view version, std::string bytes) {
    yt.on("GET", file_path(version), Reply::text(200, bytes, "application/octet-stream"));
    yt.on("GET", file_path(version, ".sha256"),
          Reply::text(200, fmt::format("SHA256 ({}) = {}\n", asset(), digest_of(bytes)), "text/plain"));
  }
  void sidecar(std::string_view version, std::string text, int status = 200) {
    yt.on("GET", file_path(version, ".sha256"), Reply::text(status, std::move(text), "text/plain"));
  }
  void metadata(std::string_view version, std::string json, int status = 200) {
    yt.on("GET", file_path(version, ".json"), Reply::json(std::move(json), status));
  }
  // Counts since the last `clear_journal`, or since the start of the test if there was none.
  std::size_t hits(std::string_view path) const { return yt.requests("GET", path).size(); }

  CliResult cli(std::vector<std::string> args) const { return CliRunner().run(args); }

  FakeYouTrack yt;
};

// ------------------------------------------------------------------ channel

TEST(UpdateChannelUrls, FromTheBaseUrl) {
  // The list URL keeps what stands before /api/packages/, be it a port or a /mirror prefix, and
  // moves the package name from the path into `q`. Files lie under "latest" or under "v" plus the
  // version, so 1.4.0 gives /v1.4.0/A. Trailing slashes on the base, even three, do not show up in
  // the results.
  struct Case {
    std::string base, list, latest, release, package;
  } cases[] = {
      {"https://h/api/packages/acme/generic/tool", "https://h/api/v1/packages/acme?type=generic&q=tool",
       "https://h/api/packages/acme/generic/tool/latest/A", "https://h/api/packages/acme/generic/tool/v1.4.0/A",
       "tool"},
      {"https://h:8443/api/packages/acme/generic/tool///", "https://h:8443/api/v1/packages/acme?type=generic&q=tool",
       "https://h:8443/api/packages/acme/generic/tool/latest/A",
       "https://h:8443/api/packages/acme/generic/tool/v1.4.0/A", "tool"},
      {"https://h/mirror/api/packages/acme/generic/tool", "https://h/mirror/api/v1/packages/acme?type=generic&q=tool",
       "https://h/mirror/api/packages/acme/generic/tool/latest/A",
       "https://h/mirror/api/packages/acme/generic/tool/v1.4.0/A", "tool"},
  };
  const auto v140 = *semver::parse("1.4.0");
  for (const auto& c : cases) {
    auto list = version::build_version_list_url(c.base);
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(*list, c.list);
    EXPECT_EQ(version::build_download_url(c.base, "A"), c.latest);
    EXPECT_EQ(version::build_release_url(c.base, v140, "A"), c.release);
    EXPECT_EQ(version::base_package_name(c.base), c.package);
  }
  // The release URL only appends to the base, so a base that is not in registry form works here.
  // The "+" of the build part is not percent-encoded.
  EXPECT_EQ(version::build_release_url("https://h/b", *semver::parse("2.0.0-rc.1+b5"), "A"),
            "https://h/b/v2.0.0-rc.1+b5/A");
  EXPECT_EQ(version::base_package_name("tool"), "tool");

  const std::string form = "is not of the form https://<host>/api/packages/<owner>/generic/<name>";
  // One segment too many, another package type, an empty owner and a cut-off path share the
  // message about the form. A base without /api/packages/ gets a message of its own.
  struct Bad {
    std::string base, message;
  } bad[] = {
      {"https://h/api/packages/acme/generic/tool/extra", "update base https://h/api/packages/acme/generic/tool/extra " + form},
      {"https://h/api/packages/acme/npm/tool", "update base https://h/api/packages/acme/npm/tool " + form},
      {"https://h/api/packages//generic/tool", "update base https://h/api/packages//generic/tool " + form},
      {"https://h/api/packages/acme/", "update base https://h/api/packages/acme/ " + form},
      {"https://h/packages/acme/generic/tool",
       "update base https://h/packages/acme/generic/tool is not a Generic Package URL (missing /api/packages/)"},
  };
  for (const auto& b : bad) {
    auto list = version::build_version_list_url(b.base);
    ASSERT_FALSE(list) << b.base;
    EXPECT_EQ(list.error().message(), b.message);
  }
}

TEST(UpdateChannelUrls, ResolvesBaseAndTrain) {
  // A base that is absent or only white space falls back to the one built in, and others are
  // trimmed.
  EXPECT_EQ(version::resolve_base(std::nullopt), cli::update_base_url());
  EXPECT_EQ(version::resolve_base(" \t "), cli::update_base_url());
  EXPECT_EQ(version::resolve_base("  https://h/x  "), "https://h/x");
  // An explicit train wins over the text in the second argument. That text selects the release
  // train only when it is exactly "release"; "Release" ends up on latest.
  EXPECT_EQ(version::resolve_train(std::nullopt, "release"), cli::Train::Release);
  EXPECT_EQ(version::resolve_train(std::nullopt, "latest"), cli::Train::Latest);
  EXPECT_EQ(version::resolve_train(std::nullopt, "Release"), cli::Train::Latest);
  EXPECT_EQ(version::resolve_train(cli::Train::Latest, "release"), cli::Train::Latest);
  EXPECT_EQ(version::resolve_train(cli::Train::Release, "latest"), cli::Train::Release);
}

TEST(UpdateChannelVersions, HighestPublishedRelease) {
  using E = version::PackageEntry;
  // Versions compare by number, so 1.10.0 beats 1.2.0, and a pre-release counts: 2.0.0-rc.1 beats
  // 1.10.0. A leading "v" is optional, but "V1.9.0", "v1.3" and "latest" are passed over. The
  // package name must match exactly, case included; without one, entries of other packages compete
  // too, which is how 9.0.0 wins.
  struct Case {
    std::vector<E> entries;
    std::optional<std::string> package;
    std::optional<std::string> highest;
  } cases[] = {
      {{{"tool", "v1.2.0"}, {"tool", "latest"}, {"tool", "v1.10.0"}, {"tool", "v2.0.0-rc.1"}, {"tool-extra", "v9.0.0"}},
       "tool", "2.0.0-rc.1"},
      {{{"tool", "v1.2.0"}, {"tool", "latest"}, {"tool", "v1.10.0"}, {"tool-extra", "v9.0.0"}}, "tool", "1.10.0"},
      {{{"tool", "1.2.3"}, {"tool", "V1.9.0"}, {"tool", "v1.3"}, {"Tool", "v5.0.0"}}, "tool", "1.2.3"},
      {{{"tool", "v1.2.3"}, {"tool", "1.2.3"}}, "tool", "1.2.3"},
      {{{"tool-extra", "v9.0.0"}, {"tool", "v1.0.0"}}, std::nullopt, "9.0.0"},
      {{}, "tool", std::nullopt},
      {{{"tool", "latest"}, {"other", "v1.0.0"}}, "tool", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = version::max_published_version(c.entries, c.package);
    ASSERT_EQ(v.has_value(), c.highest.has_value()) << (c.highest ? *c.highest : "none");
    if (v) {
      EXPECT_EQ(v->to_string(), *c.highest);
    }
  }
}

TEST(UpdateChannelSidecar, ReadsEveryLayout) {
  const std::string hex = digest_of("x");
  std::string upper = hex;
  // The cast to unsigned char is needed because `toupper` is undefined for negative values, which
  // a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Accepted are the "SHA256 (name) = digest" line, the digest followed by a file name, and the
  // bare digest, with upper case folded to lower. The length must be exactly 64: a run of 65
  // digits is refused, not cut down to its first 64.
  struct Case {
    std::string text;
    std::optional<std::string> digest;
  } cases[] = {
      {"SHA256 (orvane-linux-x86_64) = " + hex + "\n", hex},
      {hex + "  orvane-linux-x86_64\n", hex},
      {hex + "\r\n", hex},
      {hex, hex},
      {upper, hex},
      {"\n\n  " + hex + " *file\n", hex},
      {hex + "  name=odd\n", hex},  // nothing after the last "=", the first line holds it
      {"SHA256 (f) = " + hex.substr(1) + "\n", std::nullopt},
      {hex + "0", std::nullopt},
      {hex.substr(0, 63) + "g", std::nullopt},
      {"", std::nullopt},
      {"<html>not found</html>", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update::parse_sha256_sidecar(c.text), c.digest) << c.text;
  }
  EXPECT_EQ(update::first_hex_64("\u2003" + hex + "\u2003tail"), hex);  // Unicode white space around it
}

TEST_F(UpdateChannelTest, FetchesTheVersionList) {
  // The registry may return more than was asked for: "tool-extra" matches a search for "tool" and
  // has the highest number, but must not be chosen. The unknown `id` key is ignored.
  versions(R"([{"name":"tool","version":"v1.2.0","id":7},{"name":"tool","version":"latest"},
               {"name":"tool","version":"v1.10.0"},{"name":"tool-extra","version":"v9.0.0"}])");
  auto latest = version::fetch_latest_version(base() + "/");
  ASSERT_TRUE(latest) << latest.error().to_string();
  // Two levels of result: the outer one says whether the list could be read, the inner one whether
  // it holds a release.
  ASSERT_TRUE(*latest);
  EXPECT_EQ((*latest)->to_string(), "1.10.0");
  auto sent = yt.requests("GET", "/api/v1/packages/acme");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/v1/packages/acme?type=generic&q=tool");
  // The version list is fetched without credentials.
  EXPECT_FALSE(sent[0].header("Authorization"));

  const std::string list_url = yt.base_url() + "/api/v1/packages/acme?type=generic&q=tool";
  // Messages expected from the outermost inwards. The parse failures cover a missing key, a
  // repeated key, an object in place of the array, and text after the closing bracket.
  struct Case {
    Reply reply;
    std::vector<std::string> chain;
  } cases[] = {
      {Reply::error(500), {"version list " + list_url, "HTTP 500 Internal Server Error from " + list_url}},
      {Reply::error(404), {"version list " + list_url, "HTTP 404 Not Found from " + list_url}},
      {Reply::json(R"([{"name":"tool"}])"), {"parse version list from " + list_url}},
      {Reply::json(R"([{"name":"tool","version":"v1.0.0","version":"v2.0.0"}])"), {"parse version list from " + list_url}},
      {Reply::json(R"({"name":"tool","version":"v1.0.0"})"), {"parse version list from " + list_url}},
      {Reply::json(R"([] x)"), {"parse version list from " + list_url}},
      {Reply::drop(), {"GET " + list_url}},
  };
  for (const auto& c : cases) {
    yt.on("GET", "/api/v1/packages/acme", c.reply);
    auto r = version::fetch_latest_version(base());
    ASSERT_FALSE(r) << c.chain[0];
    const auto chain = r.error().chain();
    // The real chain may be longer, since deeper causes are not listed in the table. It must not
    // be shorter, because the loop below indexes it.
    ASSERT_GE(chain.size(), c.chain.size()) << r.error().to_string();
    for (std::size_t i = 0; i < c.chain.size(); ++i) EXPECT_EQ(chain[i], c.chain[i]);
  }
  // An empty list is a successful answer without a version, unlike the failures above.
  versions("[]");
  auto none = version::fetch_latest_version(base());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  yt.clear_journal();
  EXPECT_FALSE(version::fetch_latest_version(yt.base_url() + "/nothing/here"));
  EXPECT_TRUE(yt.journal().empty());  // a bad base sends nothing
}

TEST_F(UpdateChannelTest, SidecarsThatAreMissingOrBrokenGiveNothing) {
  LogLines log;
  const std::string asset_url = file_url("latest");
  // A 404 is an answer, namely that no digest was published, so the call succeeds with nothing in
  // it and leaves a log line. Failing to reach the server at all, tested at the end, is an error.
  sidecar("latest", "nope", 404);
  auto digest = version::fetch_sidecar_digest(asset_url);
  ASSERT_TRUE(digest);
  EXPECT_FALSE(*digest);
  EXPECT_EQ(log.count(fmt::format("no checksum sidecar at {}.sha256 (HTTP 404 Not Found)", asset_url)), 1u);

  metadata("latest", "{}", 404);
  EXPECT_FALSE(version::available_metadata(asset_url));
  // `build_date` is missing, so the document does not parse. Metadata is optional for the callers:
  // the result is just empty, and the reason goes to the log.
  metadata("latest", R"({"version":"1.0.0","commit":"abc"})");
  EXPECT_FALSE(version::available_metadata(asset_url));
  EXPECT_EQ(log.count(fmt::format("build metadata at {}.json does not parse: ", asset_url)), 1u);
  metadata("latest", R"({"version":"1.0.0","commit":"abc","build_date":"2030-01-01T00:00:00Z","x":1})");
  auto m = version::available_metadata(asset_url);
  ASSERT_TRUE(m);
  EXPECT_EQ(version::banner_of(*m), "1.0.0 (abc, built 2030-01-01T00:00:00Z)");
  // Checked before the unreachable case, which does write this line. A 404 and a parse failure are
  // logged in other words.
  EXPECT_EQ(log.count("could not read the build metadata"), 0u);

  const std::string unreachable = fmt::format("http://127.0.0.1:{}/tool/latest/a", closed_port());
  EXPECT_FALSE(version::available_metadata(unreachable));
  EXPECT_EQ(log.count(fmt::format("could not read the build metadata beside {}: GET {}.json: ", unreachable, unreachable)), 1u);
  auto failed = version::fetch_sidecar_digest(unreachable);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "GET " + unreachable + ".sha256");
}

// -------------------------------------------------------------- show, check

TEST(VersionShow, PrintsTheBannerAndAHint) {
  // Quiet drops the hint but keeps the banner, whether it is given before or after the command.
  // `--version` prints the banner without the hint.
  const std::string banner = "orvane " + cli::version_banner() + "\n";
  const std::string hint = "Check for a new version with `orvane version check`\n";
  for (auto args : {std::vector<std::string>{"version"}, std::vector<std::string>{"version", "show"}}) {
    auto r = CliRunner().run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + hint);
  }
  EXPECT_EQ(CliRunner().run({"-q", "version"}).out, banner);
  EXPECT_EQ(CliRunner().run({"version", "show", "--quiet"}).out, banner);
  EXPECT_EQ(CliRunner().run({"--version"}).out, banner);
  EXPECT_EQ(version::running_banner(), cli::version_banner());
}

TEST(VersionGrammar, OptionsAndUsageErrors) {
  auto nightly = CliRunner().run({"version", "check", "--train", "nightly"});
  EXPECT_EQ(nightly.status, 2);
  EXPECT_THAT(nightly.err, HasSubstr("[possible values: release, latest]"));
  // --url is not an option of show and --force is not one of check, so both are usage errors with
  // status 2.
  EXPECT_EQ(CliRunner().run({"version", "show", "--url", "x"}).status, 2);
  EXPECT_EQ(CliRunner().run({"version", "check", "--force"}).status, 2);

  auto help = CliRunner().run({"version", "update", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Replace the running binary with the latest build on its train.\n\nA `orvane` binary"));
  // The second line is indented by 11 columns, the width of "  latest   ", so wrapped text lines
  // up below the description.
  EXPECT_THAT(help.out, HasSubstr("\n  latest   A moving build republished on every `main` push. Its version number only\n"
                                  "           changes at release bumps"));
  EXPECT_THAT(help.out, HasSubstr("On the latest train it installs the current `latest` build unconditionally."));
  auto short_help = CliRunner().run({"version", "check", "-h"});
  EXPECT_THAT(short_help.out, HasSubstr("Query the Generic Package registry for whether a newer build is available\n"));
  // The short help leaves out the longer explanation that --help prints.
  EXPECT_THAT(short_help.out, Not(HasSubstr("release trains")));
}

class VersionCheckTest : public UpdateChannelTest {
 protected:
  // The two extra slashes make these checks also cover the trimming of the base.
  CliResult check(std::string train) const { return cli({"version", "check", "--url", base() + "//", "--train", train}); }
  std::string running() const { return cli::version_banner(); }
};

TEST_F(VersionCheckTest, LatestTrainComparesChecksums) {
  // /proc/self/exe is the test program itself. The up-to-date case relies on the command running
  // inside this process, so that both sides hash the same file.
  const std::string own = digest_of(*fs::read_file("/proc/self/exe"));
  const std::string json_path = file_path("latest", ".json");
  const std::string meta = R"({"version":"0.3.0","commit":"0123456789ab","build_date":"2030-01-01T00:00:00Z"})";
  struct Case {
    std::string sidecar;
    int status;
    std::optional<std::string> metadata;
    std::string out;
    // Metadata serves only to describe an available build, so it is requested when the digests
    // differ and not otherwise. In the first three cases it is published but must stay unread.
    std::size_t metadata_requests;
  } cases[] = {
      {"gone", 404, meta,
       "Could not determine freshness on the latest train (running " + running() +
           "): the published `latest` build has no checksum sidecar to compare against.\n",
       0},
      {"not a digest", 200, meta,
       "Could not determine freshness on the latest train (running " + running() +
           "): the published `latest` build has no checksum sidecar to compare against.\n",
       0},
      {own + "  " + asset() + "\n", 200, meta, "Up to date (latest train).\n  running: " + running() + "\n", 0},
      {digest_of("other build"), 200, std::nullopt,
       "New build available on the latest train (running " + running() + ").\nRun `orvane version update` to install.\n",
       1},
      {digest_of("other build"), 200, meta,
       "New build available on the latest train.\n  running:   " + running() +
           "\n  available: 0.3.0 (0123456789ab, built 2030-01-01T00:00:00Z)\nRun `orvane version update` to install.\n",
       1},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    sidecar("latest", c.sidecar, c.status);
    if (c.metadata) {
      metadata("latest", *c.metadata);
    } else {
      // Routes outlive a case, so metadata published by an earlier one has to be replaced by a 404
      // here.
      metadata("latest", "{}", 404);
    }
    auto r = check("latest");
    // The exit status is 0 for each outcome, including the undecided ones. The result is told by
    // the text alone.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(hits(file_path("latest", ".sha256")), 1u);
    EXPECT_EQ(hits(json_path), c.metadata_requests) << c.out;
  }
  // Called directly with no digest for the running binary, a state the command line runs above do
  // not produce.
  EXPECT_EQ(version::check::describe_latest("B", std::nullopt, "d", std::nullopt),
            "Could not determine freshness on the latest train (running B): the running binary could not be read to "
            "hash it.");
}

TEST_F(VersionCheckTest, ReleaseTrainComparesVersions) {
  const std::string own = std::string(cli::package_version());
  const std::string meta = R"({"version":"99.0.0","commit":"0123456789ab","build_date":"2030-01-01T00:00:00Z"})";
  metadata("v99.0.0", meta);
  // A list without a release counts as up to date, as does one whose highest release equals the
  // running version. Only the third case finds something newer and therefore reads the metadata.
  struct Case {
    std::string list;
    std::string out;
    std::size_t metadata_requests;
  } cases[] = {
      {R"([{"name":"tool","version":"latest"}])", "Up to date (release train).\n  running: " + running() + "\n", 0},
      {fmt::format(R"([{{"name":"tool","version":"v{}"}},{{"name":"tool","version":"v0.0.1"}}])", own),
       "Up to date (release train).\n  running: " + running() + "\n", 0},
      {R"([{"name":"tool","version":"v99.0.0"}])",
       "New version available on the release train.\n  running:   " + running() +
           "\n  available: 99.0.0 (0123456789ab, built 2030-01-01T00:00:00Z)\nRun `orvane version update` to install.\n",
       1},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    versions(c.list);
    auto r = check("release");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(hits(file_path("v99.0.0", ".json")), c.metadata_requests);
  }
  // Without metadata there is no banner to show, so the message shortens to the bare version
  // number.
  metadata("v99.0.0", "{}", 404);
  EXPECT_EQ(check("release").out, "New version available on the release train: 99.0.0 (running " + running() +
                                      ").\nRun `orvane version update` to install.\n");
}

TEST_F(VersionCheckTest, UnreachableRegistryIsReportedAsSuccess) {
  // The base is well formed, so the failure comes from the connection and not from the URL check.
  const std::string dead = fmt::format("http://127.0.0.1:{}/api/packages/acme/generic/tool", closed_port());
  for (const char* train : {"latest", "release"}) {
    auto r = cli({"version", "check", "--url", dead, "--train", train});
    EXPECT_EQ(r.status, 0) << train;
    EXPECT_THAT(r.out, ::testing::StartsWith("Could not check for updates from the package registry: GET http://127.0.0.1:"));
    // A failed check is part of the normal output: nothing goes to standard error and the status
    // stays 0.
    EXPECT_EQ(r.err, "");
  }
  // Tried on the release train alone, since that is the one that reads the version list. The error
  // chain is printed on one line, joined by ": ".
  yt.on("GET", "/api/v1/packages/acme", Reply::error(502));
  auto r = check("release");
  EXPECT_EQ(r.out, "Could not check for updates from the package registry: version list " + yt.base_url() +
                       "/api/v1/packages/acme?type=generic&q=tool: HTTP 502 Bad Gateway from " + yt.base_url() +
                       "/api/v1/packages/acme?type=generic&q=tool\n");
}

// ------------------------------------------------------------------- update

// A scratch "installed" executable in a temporary directory, replaced by
// the updates under test.
class VersionUpdateTest : public UpdateChannelTest {
 protected:
  VersionUpdateTest() {
    dir = home.path() / "bin";
    std::filesystem::create_directories(dir);
    target = dir / "orvane";
    write_exec(target, kOld);
  }

  // The stream is a temporary, so the file is written out and closed at the end of that statement.
  // This matters because the file is executed later, and Linux refuses to run a file that is still
  // open for writing.
  static void write_exec(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
    std::filesystem::permissions(p, std::filesystem::perms(0755));
  }
  // Builds a shell script that acts as a downloaded program and prints the given text whatever its
  // arguments are. The text stands in single quotes, so it must not contain one.
  static std::string script(std::string_view output) {
    return fmt::format("#!/bin/sh\nprintf '%s' '{}'\n", output);
  }
  std::string installed() const { return *fs::read_file(target); }
  // Sorted because a directory iterator returns entries in no fixed order.
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  struct Run {
    Status status;
    std::string out;
  };
  // Calls the update directly with the scratch file as target. The command line would aim at the
  // running program instead.
  Run install(cli::Train train, bool force = false, bool dry_run = false) {
    cli::UpdateArgs args;
    args.url = base();
    args.train = train;
    args.force = force;
    args.dry_run = dry_run;
    std::ostringstream out, err;
    std::istringstream in;
    cli::Context ctx{.out = out, .err = err, .in = in};
    Status s = update::install(args, target, ctx);
    return {std::move(s), out.str()};
  }

  static constexpr const char* kOld = "#!/bin/sh\necho old\n";
  TempHome home;
  std::filesystem::path dir, target;
};

TEST_F(VersionUpdateTest, LatestTrainInstallsTheVerifiedBuild) {
  // The new build has to be runnable: after the swap it is started with --version, and the 9.9.9
  // in the result line comes from what it prints.
  const std::string new_build = script("orvane 9.9.9 (abcdef123456, built 2030-01-01T00:00:00Z)\n");
  publish("latest", new_build);
  auto r = install(cli::Train::Latest);
  ASSERT_TRUE(r.status) << r.status.error().to_string();
  EXPECT_EQ(r.out, "Downloading " + file_url("latest") + "\nVerifying checksum\nUpdated " + target.string() + " " +
                       std::string(cli::package_version()) + " -> 9.9.9\n");
  EXPECT_EQ(installed(), new_build);
  // The mode is compared as well as the content, since a replacement without the execute bits
  // could not be started.
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"orvane"});  // no probe, new or temporary file left
  for (const auto& req : yt.journal()) EXPECT_FALSE(req.header("Authorization")) << req.target;

  // force changes nothing on the latest train: the current build is installed again.
  auto again = install(cli::Train::Latest, true);
  ASSERT_TRUE(again.status);
  // Two installs, two downloads: the latest train does not skip a build that is already in place.
  EXPECT_EQ(hits(file_path("latest")), 2u);
}

TEST_F(VersionUpdateTest, ReleaseTrainSkipsWhatIsNotNewerUnlessForced) {
  const std::string own(cli::package_version());
  // The highest release is the running version itself, so there is nothing newer to install.
  versions(fmt::format(R"([{{"name":"tool","version":"v{}"}},{{"name":"tool","version":"v0.0.1"}}])", own));
  const std::string same = script("orvane " + cli::version_banner() + "\n");
  publish("v" + own, same);

  auto skipped = install(cli::Train::Release);
  ASSERT_TRUE(skipped.status);
  EXPECT_EQ(skipped.out, "Already up to date (running: " + own + "). Pass `--force` to reinstall anyway.\n");
  // The decision is made from the version list alone, before the file is requested.
  EXPECT_EQ(hits(file_path("v" + own)), 0u);
  EXPECT_EQ(installed(), kOld);

  auto forced = install(cli::Train::Release, true);
  ASSERT_TRUE(forced.status) << forced.status.error().to_string();
  // Old and new version are equal here, so "0.x -> 0.x" would say nothing and the full banners are
  // printed instead.
  EXPECT_EQ(forced.out, "Downloading " + file_url("v" + own) + "\nVerifying checksum\nUpdated " + target.string() +
                            "\n  from: " + cli::version_banner() + "\n  to:   " + cli::version_banner() + "\n");
  EXPECT_EQ(installed(), same);

  // The same list makes `version check` report up to date, but an update has nothing to install
  // and fails.
  versions(R"([{"name":"tool","version":"latest"}])");
  auto none = install(cli::Train::Release);
  ASSERT_FALSE(none.status);
  EXPECT_EQ(none.status.error().message(),
            "no published `v<semver>` release found at " + base() + " for the release train");
  yt.on("GET", "/api/v1/packages/acme", Reply::error(500));
  auto broken = install(cli::Train::Release);
  ASSERT_FALSE(broken.status);
  EXPECT_EQ(broken.status.error().message(), "resolve latest release from " + base());
  EXPECT_EQ(broken.status.error().causes().at(0),
            "version list " + yt.base_url() + "/api/v1/packages/acme?type=generic&q=tool");
}

TEST_F(VersionUpdateTest, DryRunDownloadsNothing) {
  publish("latest", script("orvane 9.9.9"));
  auto r = install(cli::Train::Latest, false, true);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.out, "Downloading " + file_url("latest") + "\n(dry-run) would download and replace the running binary\n");
  // Not even the sidecar is requested. On the latest train the URL is known without reading the
  // version list.
  EXPECT_TRUE(yt.journal().empty());
  EXPECT_EQ(installed(), kOld);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"orvane"});

  // Both spellings of --dry-run reach the update; it stops before downloading.
  for (auto args : {std::vector<std::string>{"--dry-run", "version", "update"},
                    std::vector<std::string>{"version", "update", "--dry-run"}}) {
    // These runs go through the command line, whose target is the running program, so the dry run
    // is also what keeps the test binary in place.
    args.insert(args.end(), {"--url", base(), "--train", "latest"});
    auto cli_run = cli(args);
    EXPECT_EQ(cli_run.status, 0) << cli_run.err;
    EXPECT_EQ(cli_run.out,
              "Downloading " + file_url("latest") + "\n(dry-run) would download and replace the running binary\n");
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(VersionUpdateTest, FailedChecksLeaveTheExecutableAlone) {
  const std::string build = script("orvane 9.9.9");
  const std::string sidecar_url = file_url("latest", ".sha256");
  // Same length, last byte changed. Its digest is well formed but belongs to other content, which
  // leads to the mismatch message and not to the one about a missing digest.
  std::string one_byte_off = build;
  one_byte_off.back() = 'X';
  struct Case {
    // Runs after `publish` and replaces one of its routes, so a case breaks a single thing in an
    // otherwise good release.
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {[&] { sidecar("latest", "gone", 404); },
       "no checksum sidecar at " + sidecar_url + " (HTTP 404 Not Found)"},
      {[&] { sidecar("latest", "  " + digest_of(build).substr(1) + "  " + asset() + "\n"); },
       "sidecar at " + sidecar_url + " did not contain a SHA-256 digest: " + digest_of(build).substr(1) + "  " +
           asset()},
      {[&] { sidecar("latest", digest_of(build) + "a"); },
       "sidecar at " + sidecar_url + " did not contain a SHA-256 digest: " + digest_of(build) + "a"},
      {[&] { sidecar("latest", digest_of(one_byte_off)); },
       "checksum mismatch: expected " + digest_of(one_byte_off) + " (from " + sidecar_url + "), got " +
           digest_of(build) + ". Refusing to install. Re-run `orvane version update` later, or fetch the binary "
           "manually."},
      {[&] { yt.on("GET", file_path("latest"), Reply::error(500)); }, "download " + file_url("latest")},
      {[&] { yt.on("GET", file_path("latest"), Reply::drop()); }, "GET " + file_url("latest")},
  };
  for (const auto& c : cases) {
    // Registers the good file and sidecar again, which undoes what the previous case broke.
    publish("latest", build);
    c.arrange();
    auto r = install(cli::Train::Latest);
    ASSERT_FALSE(r.status) << c.message;
    EXPECT_EQ(r.status.error().message(), c.message);
    EXPECT_EQ(installed(), kOld) << c.message;
    // Checks for leftovers too: a failed update must not leave its probe or a partly downloaded
    // file beside the executable.
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"orvane"}) << c.message;
  }
}

TEST_F(VersionUpdateTest, SmokeTestRunsAfterTheSwap) {
  // Output of white space alone counts as no output, although the script exits with status 0.
  const std::string blank = script("  \n\t\n");
  publish("latest", blank);
  auto r = install(cli::Train::Latest);
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(),
            "swap succeeded but smoke test of the new binary at " + target.string() + " failed");
  // The outer message says that the swap already took place, and the cause says what the new
  // binary did wrong.
  EXPECT_EQ(r.status.error().causes().at(0),
            target.string() + " --version produced no output (expected the version banner)");
  EXPECT_EQ(installed(), blank);  // no going back

  const auto failing = dir / "failing";
  // The error text is trimmed before it is quoted, so "  boom  " becomes "boom". Without error
  // output, as in the next case, "no stderr" takes its place.
  write_exec(failing, "#!/bin/sh\necho '  boom  ' >&2\nexit 3\n");
  EXPECT_EQ(update::verify_installed_binary(failing).error().message(),
            failing.string() + " --version exited with exit status: 3: boom");
  write_exec(failing, "#!/bin/sh\nexit 4\n");
  EXPECT_EQ(update::verify_installed_binary(failing).error().message(),
            failing.string() + " --version exited with exit status: 4: no stderr");
  auto missing = update::verify_installed_binary(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "spawn " + (dir / "missing").string() + " --version");
  // The script prints its arguments, which shows that --version is the only one passed, and that a
  // successful check returns the trimmed output.
  write_exec(failing, "#!/bin/sh\necho \"$@\"\n");
  EXPECT_EQ(*update::verify_installed_binary(failing), "--version");
}

TEST_F(VersionUpdateTest, ReplacementInstallsOnlyTheVerifiedContent) {
  const std::string build = script("orvane 9.9.9");
  const auto new_file = update::new_file_path(target);
  EXPECT_EQ(new_file, dir / "orvane.new");
  // The extension is replaced, not extended: "orvane.exe" gives "orvane.new", and a name without
  // extension just gains one.
  EXPECT_EQ(update::new_file_path("/x/orvane.exe"), std::filesystem::path("/x/orvane.new"));
  // The content is hashed again at the moment of the swap, so a file altered after its download
  // check is refused and the old executable stays.
  write_exec(new_file, build + "tampered");
  auto refused = update::replace_executable(new_file, target, digest_of(build));
  ASSERT_FALSE(refused);
  EXPECT_EQ(installed(), kOld);

  write_exec(new_file, build);
  // The new file has mode 0755, so finding 0750 afterwards shows that the mode is carried over
  // from the file being replaced.
  std::filesystem::permissions(target, std::filesystem::perms(0750));
  ASSERT_TRUE(update::replace_executable(new_file, target, digest_of(build)));
  EXPECT_EQ(installed(), build);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0750));
  EXPECT_TRUE(std::filesystem::exists(new_file));  // the caller removes it
}

TEST_F(VersionUpdateTest, ProbeOfTheDirectory) {
  // The check creates a file and removes it again, hence the unchanged listing.
  ASSERT_TRUE(update::check_writable(dir));
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"orvane"});

  // Names that all exist already: three attempts, then the error.
  int made = 0;
  auto taken = update::check_writable(dir, [&] {
    ++made;
    return std::string("orvane");
  });
  ASSERT_FALSE(taken);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(taken.error().message(), "probe write access for " + dir.string());
  EXPECT_EQ(taken.error().causes().at(0), "File exists");

  auto missing = update::check_writable(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "probe write access for " + (dir / "missing").string());

  // The name holds the process id and two more numbers, so two calls in the same process differ
  // and do not collide.
  const std::string a = update::probe_name(), b = update::probe_name();
  EXPECT_THAT(a, ::testing::MatchesRegex(fmt::format(R"(\.orvane-update-probe-{}-[0-9]+-[0-9]+)", ::getpid())));
  EXPECT_NE(a, b);

  // Root can write regardless of the permission bits, so the refusal cannot be provoked when the
  // tests run as root.
  if (::geteuid() != 0) {
    std::filesystem::permissions(dir, std::filesystem::perms(0555));
    auto denied = update::check_writable(dir);
    // Restored before the assertion, which may leave the test early. The directory would otherwise
    // stay read-only and its contents could not be removed.
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    ASSERT_FALSE(denied);
    EXPECT_THAT(denied.error().message(), ::testing::StartsWith("permission denied: cannot write to " + dir.string()));
  }
}

TEST(VersionUpdateResult, NamesTheVersionsWhenTheyDiffer) {
  // The version is the part before the first space. If the two differ, the numbers are enough; if
  // they are equal, the full texts show what changed. An empty new text also gets the long form,
  // with nothing after "to:".
  struct Case {
    std::string old_text, new_text, line;
  } cases[] = {
      {"0.2.2 (a, built x)", "0.3.0 (b, built y)", "Updated /p/orvane 0.2.2 -> 0.3.0"},
      {"0.2.2 (a, built x)", "0.2.2 (b, built y)", "Updated /p/orvane\n  from: 0.2.2 (a, built x)\n  to:   0.2.2 (b, built y)"},
      {"0.2.2 (a, built x)", "", "Updated /p/orvane\n  from: 0.2.2 (a, built x)\n  to:   "},
  };
  for (const auto& c : cases) EXPECT_EQ(update::format_update_result("/p/orvane", c.old_text, c.new_text), c.line);
}

}  // namespace
}  // namespace orvane::testing
