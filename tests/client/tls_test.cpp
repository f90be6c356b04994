// HTTPS through the transfer engine: peers verified against the store the
// client is given (the system's, or a test CA's), and connections kept for
// the calls that make their requests one after another.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/engine.h"
#include "client/pool_cache.h"
#include "client/suspend.h"
#include "client/trust.h"
#include "support/descriptors.h"
#include "support/eventually.h"
#include "support/fake_youtrack.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"
#include "support/test_tls.h"

namespace orvane::client {
namespace {

namespace asio = boost::asio;
using orvane::testing::DescriptorsTaken;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;
using orvane::testing::TestCa;
using orvane::testing::TlsIdentity;
using namespace std::chrono_literals;

const TestCa& test_ca() {
  static const TestCa ca = TestCa::create();
  return ca;
}

ClientOptions trusting(const TestCa& ca) {
  ClientOptions options{.retry_pauses = {0ms, 0ms}};
  options.trusted_certificates_pem = ca.certificate_pem();
  return options;
}

FakeYouTrack serving(TlsIdentity identity, bool http2 = false) {
  FakeYouTrack::Options options;
  options.tls = std::move(identity);
  options.http2 = http2;
  return FakeYouTrack(std::move(options));
}

TEST(Tls, PeersAreVerifiedAgainstTheGivenStore) {
  const TestCa other = TestCa::create("another CA");
  struct Case {
    const char* name;
    TlsIdentity identity;
    bool system_store;  // the system's store instead of the test CA alone
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"trusted", test_ca().issue({"127.0.0.1"}), false, nullptr},
      {"of an unknown CA", other.issue({"127.0.0.1"}), false, "unable to get local issuer certificate"},
      {"for another name", test_ca().issue({"yt.example.com"}), false, "127.0.0.1"},
      {"expired", test_ca().issue({"127.0.0.1"}, -48h, -24h), false, "certificate has expired"},
      {"not yet valid", test_ca().issue({"127.0.0.1"}, 24h, 48h), false, "certificate is not yet valid"},
      {"of a CA the system does not know", test_ca().issue({"127.0.0.1"}), true,
       "unable to get local issuer certificate"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt = serving(c.identity);
    yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})"));
    ASSERT_TRUE(yt.base_url().starts_with("https://"));
    ClientOptions options = trusting(test_ca());
    if (c.system_store) options.trusted_certificates_pem.reset();
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
    ASSERT_TRUE(client) << client.error().to_string();
    // Twice: the second on a connection kept, or a new one verified again.
    for (int i = 0; i < 2; ++i) {
      auto body = client->get_body("/api/users/me");
      if (!c.refusal) {
        ASSERT_TRUE(body) << body.error().message();
        EXPECT_EQ(*body, R"({"login":"ann"})");
        continue;
      }
      ASSERT_FALSE(body);
      ASSERT_TRUE(body.error().as_transport()) << body.error().message();
      EXPECT_NE(body.error().message().find(c.refusal), std::string::npos) << body.error().message();
      // Whatever the certificate's fault, the refusal says how a CA is trusted.
      EXPECT_NE(body.error().message().find("the server's certificate is not trusted: "), std::string::npos);
      EXPECT_NE(body.error().message().find("into /usr/local/share/ca-certificates/ and run update-ca-certificates"),
                std::string::npos);
    }
    // Nothing, the token least of all, reached a peer that was refused.
    EXPECT_EQ(yt.journal().size(), c.refusal ? 0u : 2u);
  }
}

TEST(Tls, AStoreWithoutCertificatesIsRefusedWhenTheClientIsMade) {
  ClientOptions options;
  options.trusted_certificates_pem = "not a certificate";
  EXPECT_FALSE(Client::create("https://127.0.0.1:1", FakeYouTrack::kToken, options));
}

// A bundle and a CA folder written by the test, as update-ca-certificates
// writes the system's: a file replaced whole, links added and removed.
class CaFiles {
 public:
  CaFiles() { std::filesystem::create_directories(folder()); }
  std::string bundle() const { return (home_.path() / "ca-certificates.crt").string(); }
  std::string folder() const { return (home_.path() / "certs").string(); }
  trust::Sources sources() const { return {bundle(), folder()}; }

  void set_bundle(const std::string& pem) const {
    const std::string next = bundle() + ".new";
    std::ofstream(next) << pem;
    std::filesystem::rename(next, bundle());
  }
  // The folder's hashed name of `ca`, which a lookup for it opens.
  std::string name_of(const TestCa& ca) const { return folder() + "/" + ca.subject_hash() + ".0"; }
  // A file beside the folder, for a hashed name to lead to.
  std::string beside(const std::string& file) const { return (home_.path() / file).string(); }
  void add_to_folder(const TestCa& ca) const { std::ofstream(name_of(ca)) << ca.certificate_pem(); }
  void remove_from_folder(const TestCa& ca) const { std::filesystem::remove(name_of(ca)); }

 private:
  testing::TempHome home_;
};

ClientOptions reading(trust::SystemStore& store) {
  ClientOptions options{.retry_pauses = {0ms, 0ms}};
  options.system_store = &store;
  return options;
}

// Whether a new client, on a connection of its own, gets a reply from `yt`.
bool reaches(const FakeYouTrack& yt, const ClientOptions& options) {
  auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
  return client && client->get_body("/api/users/me").has_value();
}

void answer_me(FakeYouTrack& yt) { yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})")); }

// Two CAs of the test's own; CA files in which none stands yet, and the store
// read from them; a fake YouTrack answering /api/users/me with a certificate
// of `a`. The fake is declared after the files, so that it stops before they
// go: its handlers may write them.
struct SignedByA {
  explicit SignedByA(bool http2 = false, clock::SteadyClock clock = {})
      : yt(serving(a.issue({"127.0.0.1"}), http2)), store(files.sources(), std::move(clock)) {
    answer_me(yt);
  }
  // A client on a pool of its own, trusting the store.
  Result<Client> client() { return Client::create(yt.base_url(), FakeYouTrack::kToken, reading(store)); }

  const TestCa a = TestCa::create("CA a");
  const TestCa b = TestCa::create("CA b");
  const CaFiles files;
  FakeYouTrack yt;
  trust::SystemStore store;
};

// The system store is parsed once while its files stay as they are, again
// at the first new connection after a change. A read that fails leaves no
// store, as the one before may trust a CA the change removed; the same files
// are read again only once the pause after a failure is over.
TEST(Tls, TheSystemStoreIsReadAgainWhenItsFilesChange) {
  testing::ManualSteadyClock clock;
  SignedByA fake(false, clock.reader());
  auto& [a, b, files, by_a, store] = fake;
  FakeYouTrack by_b = serving(b.issue({"127.0.0.1"}));
  answer_me(by_b);
  const ClientOptions options = reading(store);
  const std::string unreadable = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  // The folder's times move at the kernel's tick: a change within the tick of
  // the last read would keep its stamp.
  auto past_the_tick = [] { std::this_thread::sleep_for(20ms); };
  struct Step {
    const char* name;
    std::function<void()> change;
    bool a_trusted, b_trusted;
    std::size_t reads;  // in all, after the step
  } steps[] = {
      {"a in the bundle", [&] { files.set_bundle(a.certificate_pem()); }, true, false, 1},
      {"nothing changed", [] {}, true, false, 1},
      {"a replaced by b", [&] { files.set_bundle(b.certificate_pem()); }, false, true, 2},
      {"a added to the folder", [&] { files.add_to_folder(a); }, true, true, 3},
      {"a removed from the folder as the bundle turns unreadable",
       [&] {
         files.remove_from_folder(a);
         files.set_bundle(unreadable);
       },
       false, false, 4},
      {"still unreadable", [] {}, false, false, 4},
      {"still unreadable, past the pause", [&] { clock.advance(trust::SystemStore::kRetryAfter); }, false, false, 5},
      {"b again", [&] { files.set_bundle(b.certificate_pem()); }, false, true, 6},
      {"a added to the folder again",
       [&] {
         past_the_tick();
         files.add_to_folder(a);
       },
       true, true, 7},
      {"a removed from the folder",
       [&] {
         past_the_tick();
         files.remove_from_folder(a);
       },
       false, true, 8},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(reaches(by_a, options), step.a_trusted);
      EXPECT_EQ(reaches(by_b, options), step.b_trusted);
    }
    EXPECT_EQ(store.reads(), step.reads);
  }
}

// One client, on one pool (as `mcp stdio` has, and an account's calls in
// `mcp serve`), calling on while a CA is added to and removed from the
// store's files: each call verifies against the store as it is then, on a
// new connection or a kept one, and a connection verified before a change is
// never taken again after it.
TEST(Tls, EachCallOfAPoolTrustsTheStoreAsItIsThen) {
  struct Case {
    const char* name;
    bool http2;
    bool closing;  // every reply says "Connection: close": each call on a new connection
  } cases[] = {
      {"HTTP/1.1, a new connection each call", false, true},
      {"HTTP/1.1, the connection kept", false, false},
      {"HTTP/2, the connection kept", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedByA fake(c.http2);
    auto& [a, b, files, yt, store] = fake;
    Reply me = Reply::json(R"({"login":"ann"})");
    if (c.closing) me.headers.emplace_back("Connection", "close");
    yt.on("GET", "/api/users/me", me);
    auto client = fake.client();
    ASSERT_TRUE(client) << client.error().to_string();
    // A refused call tries three times, each on a new connection.
    struct Step {
      const char* name;
      std::optional<std::string> bundle;  // none: left as it is
      bool trusted;
      std::size_t opened;  // connections, in the step's three calls when kept, else each call's own
    } steps[] = {
        {"a unknown", b.certificate_pem(), false, 3},
        {"a added", b.certificate_pem() + a.certificate_pem(), true, c.closing ? 3u : 1u},
        {"nothing changed", std::nullopt, true, c.closing ? 3u : 0u},
        {"a removed", b.certificate_pem(), false, 3},
        {"a back", a.certificate_pem(), true, c.closing ? 3u : 1u},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.bundle) files.set_bundle(*step.bundle);
      const std::size_t before = yt.connections();
      for (int i = 0; i < (step.trusted ? 3 : 1); ++i) {
        auto body = client->get_body("/api/users/me");
        ASSERT_EQ(body.has_value(), step.trusted) << (body ? *body : body.error().message());
        if (!body) {
          EXPECT_NE(body.error().message().find("the server's certificate is not trusted"), std::string::npos);
        }
      }
      EXPECT_EQ(yt.connections() - before, step.opened);
    }
  }
}

// A request whose first hop is answered while the CA is removed: its second
// hop verifies against the store without it, on a new connection that
// resumes no session of the first, or (HTTP/2) on no connection of the first.
// No session is resumed even while the store stands: one would be a
// verification skipped, and a request's hops are its handle's only ones.
TEST(Tls, ACaRemovedBetweenTwoHopsIsRefusedAtTheSecond) {
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    SignedByA fake(http2);
    auto& [a, b, files, yt, store] = fake;
    files.set_bundle(a.certificate_pem());
    std::mutex mutex;
    bool remove_at_first_hop = false;
    yt.on("GET", "/api/first", [&](const testing::RecordedRequest&) {
      std::lock_guard lock(mutex);
      if (remove_at_first_hop) files.set_bundle(b.certificate_pem());
      Reply moved = Reply::redirect(302, yt.base_url() + "/api/users/me");
      if (!http2) moved.headers.emplace_back("Connection", "close");
      return moved;
    });
    // HTTP/1.1: each hop on a new connection, where the second could resume
    // the session of the first.
    Reply me = Reply::json(R"({"login":"ann"})");
    if (!http2) me.headers.emplace_back("Connection", "close");
    yt.on("GET", "/api/users/me", me);
    auto client = fake.client();
    ASSERT_TRUE(client) << client.error().to_string();
    auto unchanged = client->get_body("/api/first");
    ASSERT_TRUE(unchanged) << unchanged.error().message();
    {
      std::lock_guard lock(mutex);
      remove_at_first_hop = true;
    }
    auto changed = client->get_once(yt.base_url() + "/api/first", "application/json");
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().message().find("the server's certificate is not trusted"), std::string::npos)
        << changed.error().message();
    EXPECT_EQ(yt.requests("GET", "/api/users/me").size(), 1u);
    EXPECT_EQ(yt.resumed(), 0u);
  }
}

// A first read that fails for want of descriptors names that cause, and is
// tried again once the pause is over, the files unchanged, whether the CA is
// in the bundle or only in the folder.
TEST(Tls, AReadFailedForWantOfDescriptorsIsTriedAgainOnceTheyAreFree) {
  FakeYouTrack yt = serving(test_ca().issue({"127.0.0.1"}));
  answer_me(yt);
  struct Case {
    const char* name;
    bool in_bundle;  // else only in the folder
    const char* refusal;
  } cases[] = {
      {"in the bundle", true, "cannot read the CA bundle "},
      {"only in the folder", false, "cannot read the CA folder "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CaFiles files;
    trust::Sources sources = files.sources();
    if (c.in_bundle) {
      files.set_bundle(test_ca().certificate_pem());
    } else {
      files.add_to_folder(test_ca());
      sources.bundle.reset();
    }
    testing::ManualSteadyClock clock;
    trust::SystemStore store(sources, clock.reader());
    // Made beforehand: a pool of its own would want descriptors too.
    auto pool = engine::make_pool();
    ASSERT_TRUE(pool);
    auto refusal_of = [&](trust::SystemStore& of) {
      auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, reading(of), *pool);
      if (!client) return client.error().to_string();
      auto body = client->get_body("/api/users/me");
      return body ? std::string() : body.error().message();
    };
    auto refusal = [&] { return refusal_of(store); };
    // UndefinedBehaviorSanitizer checks a virtual call it meets for the first
    // time through a pipe, which it cannot make with no descriptor left: the
    // same refusal is met once before, from files that cannot be read.
    trust::Sources unreadable = sources;
    const std::string not_a_folder = files.folder() + "/not-a-folder";
    std::ofstream(not_a_folder) << "";
    (unreadable.bundle ? unreadable.bundle : unreadable.folder) = not_a_folder + (c.in_bundle ? ".missing" : "");
    trust::SystemStore unreadable_store(unreadable, clock.reader());
    ASSERT_NE(refusal_of(unreadable_store).find(c.refusal), std::string::npos) << refusal_of(unreadable_store);

    DescriptorsTaken descriptors;
    ASSERT_EQ(descriptors.last_error(), EMFILE);
    const std::string starved = refusal();
    descriptors.release();
    EXPECT_NE(starved.find(c.refusal), std::string::npos) << starved;
    EXPECT_NE(starved.find("Too many open files"), std::string::npos) << starved;
    EXPECT_EQ(store.reads(), 1u);

    // Freed, within the pause: the same reason, nothing parsed again.
    EXPECT_EQ(refusal(), starved);
    clock.advance(trust::SystemStore::kRetryAfter - 1ms);
    EXPECT_EQ(refusal(), starved);
    EXPECT_EQ(store.reads(), 1u);
    // The pause over: read again, and trusted from then on.
    clock.advance(1ms);
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(store.reads(), 2u);
  }
  EXPECT_EQ(yt.journal().size(), 4u);
}

TEST(Tls, AStoreNeverReadRefusesWithItsReason) {
  SignedByA fake;  // no bundle written
  auto client = fake.client();
  ASSERT_TRUE(client);
  auto body = client->get_body("/api/users/me");
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().message().find("cannot read the CA bundle " + fake.files.bundle()), std::string::npos)
      << body.error().message();
  EXPECT_TRUE(fake.yt.journal().empty());
}

// Whether `store` alone verifies the certificate of `identity` for a TLS server.
bool verifies(const trust::Store& store, const TlsIdentity& identity) {
  BIO* bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  const bool ok = cert && ctx && X509_STORE_CTX_init(ctx, store.get(), cert, nullptr) == 1 &&
                  X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER) == 1 && X509_verify_cert(ctx) == 1;
  X509_STORE_CTX_free(ctx);
  X509_free(cert);
  BIO_free(bio);
  return ok;
}

// As curl sets up its own store: a certificate of the store is an anchor,
// an intermediate CA's too, whether its root is there or not. Checked on the
// store itself too, before any connection: curl sets the same flags on the
// store it is handed, so a connection alone would not show them missing.
TEST(Tls, AnIntermediateInTheStoreIsAnAnchor) {
  const TestCa intermediate = test_ca().intermediate("orvane test intermediate");
  const TlsIdentity identity = intermediate.issue({"127.0.0.1"});
  FakeYouTrack yt = serving(identity);
  answer_me(yt);
  const CaFiles files;
  files.set_bundle(intermediate.certificate_pem());
  trust::SystemStore system(files.sources());
  auto from_pem = trust::store_from_pem(intermediate.certificate_pem());
  ASSERT_TRUE(from_pem);
  auto from_files = system.current();
  ASSERT_TRUE(from_files) << from_files.error().to_string();
  EXPECT_TRUE(verifies(*from_pem, identity));
  EXPECT_TRUE(verifies(*from_files, identity));
  EXPECT_FALSE(verifies(*trust::store_from_pem(TestCa::create("another CA").certificate_pem()), identity));
  EXPECT_TRUE(reaches(yt, trusting(intermediate)));
  EXPECT_TRUE(reaches(yt, reading(system)));
}

// Runs `body(i)` for i in [0, count) on threads of its own and joins them
// once all have ended. One still running after `limit` is taken for a call
// that never ends: the failure says `what` did not happen and the process
// ends there, as such a thread can be neither joined nor left running over
// the test's locals.
void on_threads_within(int count, const std::function<void(int)>& body, std::chrono::seconds limit,
                       std::string_view what) {
  std::atomic<int> ended{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back([&, i] {
    body(i);
    ++ended;
  });
  if (orvane::testing::eventually([&] { return ended.load() == count; }, limit)) return;
  ADD_FAILURE() << what << ": " << count - ended.load() << " of " << count << " threads had not ended after "
                << limit.count() << " s";
  std::fflush(stdout);
  std::_Exit(1);
}

// Whether calls made while the bundle is replaced again and again should go
// on: the store not yet read three times, and `give_up` not reached. On a
// busy machine the writer may not run at all during a test's first calls.
bool yet_to_read_again(const trust::SystemStore& store, std::chrono::steady_clock::time_point give_up) {
  return store.reads() < 3 && std::chrono::steady_clock::now() < give_up;
}

// New connections on many threads while the bundle is replaced again and
// again: each verifies against a whole store, the one before or after.
TEST(Tls, ConnectionsVerifyWhileTheStoreIsReadAgain) {
  SignedByA fake;
  auto& [a, b, files, by_a, store] = fake;
  files.set_bundle(a.certificate_pem());
  const ClientOptions options = reading(store);
  std::atomic<int> made{0}, reached{0};
  std::atomic<bool> done{false};
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  {
    std::jthread writer([&] {
      for (int i = 0; !done; ++i)
        files.set_bundle(i % 2 ? a.certificate_pem() : a.certificate_pem() + b.certificate_pem());
    });
    std::vector<std::jthread> callers;
    for (int t = 0; t < 6; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < 10 || yet_to_read_again(store, give_up); ++i) {
          ++made;
          if (reaches(by_a, options)) ++reached;
        }
      });
    for (auto& c : callers) c.join();
    done = true;
  }
  EXPECT_EQ(reached.load(), made.load());
  EXPECT_GE(store.reads(), 3u);
}

// One pool's calls on many threads while the bundle is replaced again and
// again, each time with another key: the pool moves to new handles while
// transfers still run on the ones before, and every call is answered.
TEST(Tls, APoolMovesToNewHandlesWhileItsCallsRun) {
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    SignedByA fake(http2);
    auto& [a, b, files, yt, store] = fake;
    files.set_bundle(a.certificate_pem());
    auto client = fake.client();
    ASSERT_TRUE(client) << client.error().to_string();
    std::atomic<int> made{0}, answered{0};
    std::atomic<bool> done{false};
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    {
      std::jthread writer([&] {
        for (int i = 0; !done; ++i) {
          files.set_bundle(i % 2 ? a.certificate_pem() : a.certificate_pem() + b.certificate_pem());
          std::this_thread::sleep_for(1ms);
        }
      });
      // Each call ends within the client's limits, the last begun by `give_up`.
      on_threads_within(
          6,
          [&, client = *client](int) {
            for (int i = 0; i < 20 || yet_to_read_again(store, give_up); ++i) {
              ++made;
              if (client.get_body("/api/users/me")) ++answered;
            }
          },
          120s, "calls on a handle the pool had moved from never ended (was the handle released under its transfers?)");
      done = true;
    }
    EXPECT_EQ(answered.load(), made.load());
    EXPECT_GE(store.reads(), 3u);
  }
}

// Whether the store holds the CA's certificate itself, as read, rather than
// a way to load it when a verification first asks for its subject.
bool holds(const trust::Store& store, const TestCa& ca) {
  const std::string pem = ca.certificate_pem();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  const bool held = cert && X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store.get()), X509_LU_X509,
                                                            X509_get_subject_name(cert)) != nullptr;
  X509_free(cert);
  BIO_free(bio);
  return held;
}

// Connections verifying at once against a CA that is only in the folder:
// its certificate is loaded, and checked, when the store is read, not on the
// loop of the first connection that needs it, into the store the others use.
TEST(Tls, ConnectionsVerifyAtOnceAgainstACaOnlyInTheFolder) {
  SignedByA fake;
  auto& [a, b, files, by_a, store] = fake;
  files.set_bundle(test_ca().certificate_pem());
  files.add_to_folder(a);
  const ClientOptions options = reading(store);
  auto read = store.current();
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_TRUE(holds(*read, a));
  EXPECT_TRUE(holds(*read, test_ca()));
  EXPECT_FALSE(holds(*read, b));
  std::atomic<int> reached{0};
  std::latch start(6);
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < 6; ++t)
      callers.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 10; ++i)
          if (reaches(by_a, options)) ++reached;
      });
  }
  EXPECT_EQ(reached.load(), 60);
  EXPECT_EQ(store.reads(), 1u);
}

// update-ca-certificates writes each CA of the folder into the bundle too,
// byte for byte: a CA in both stays trusted while it is in either.
TEST(Tls, ACaInTheBundleAndTheFolderIsTrustedWhileInEither) {
  SignedByA fake;
  auto& [a, b, files, by_a, store] = fake;
  files.add_to_folder(a);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool trusted;
  } steps[] = {
      {"in both", [&] { files.set_bundle(b.certificate_pem() + a.certificate_pem()); }, true},
      {"out of the bundle", [&] { files.set_bundle(b.certificate_pem()); }, true},
      {"out of the folder too",
       [&] {
         std::this_thread::sleep_for(20ms);  // past the tick of the folder's times
         files.remove_from_folder(a);
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    auto read = store.current();
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(holds(*read, a), step.trusted);
    EXPECT_TRUE(holds(*read, b));
    EXPECT_EQ(reaches(by_a, reading(store)), step.trusted);
  }
}

// A CA only in the folder goes with the file its hashed name leads to: that
// file deleted or overwritten, or a hashed file overwritten in place, with
// the folder itself left as it was (no rehash), and the next request, on the
// connection kept until then, is refused; the file put back, it is trusted
// again. Each change is read once, and nothing is read while none is made.
TEST(Tls, ACaOnlyInTheFolderGoesWithTheFileItsNameLeadsTo) {
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    SignedByA fake(http2);
    auto& [a, b, files, yt, store] = fake;
    files.set_bundle(test_ca().certificate_pem());
    const std::string name = files.name_of(a), file = files.beside("a.pem"), link = files.beside("a-link.pem");
    // Written in place: the same inode, often the same size.
    auto write = [](const std::string& path, const TestCa& ca) { std::ofstream(path) << ca.certificate_pem(); };
    write(file, a);
    std::filesystem::create_symlink(file, name);
    auto client = fake.client();
    ASSERT_TRUE(client) << client.error().to_string();
    struct Step {
      const char* name;
      std::function<void()> change;
      bool trusted;
      std::size_t reads;  // in all, after the step
    } steps[] = {
        {"the name a link to a's file", [] {}, true, 1},
        {"nothing changed", [] {}, true, 1},
        {"the file deleted", [&] { std::filesystem::remove(file); }, false, 2},
        {"the file put back", [&] { write(file, a); }, true, 3},
        {"the file overwritten with b", [&] { write(file, b); }, false, 4},
        {"a again", [&] { write(file, a); }, true, 5},
        {"the name a link to a link to the file",
         [&] {
           std::filesystem::create_symlink(file, link);
           std::filesystem::remove(name);
           std::filesystem::create_symlink(link, name);
         },
         true, 6},
        {"the last file deleted", [&] { std::filesystem::remove(file); }, false, 7},
        {"a hashed file in place of the link",
         [&] {
           std::filesystem::remove(name);
           write(name, a);
         },
         true, 8},
        {"nothing changed again", [] {}, true, 8},
        {"the hashed file overwritten with b", [&] { write(name, b); }, false, 9},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      // A file's times move at the kernel's tick: a change within the tick of
      // the last read would keep its stamp.
      std::this_thread::sleep_for(20ms);
      step.change();
      for (int i = 0; i < 3; ++i) {
        auto body = client->get_body("/api/users/me");
        ASSERT_EQ(body.has_value(), step.trusted) << (body ? *body : body.error().message());
      }
      EXPECT_EQ(store.reads(), step.reads);
    }
  }
}

// Calls of one pool on many threads, over a kept HTTP/2 connection, as the
// bundle's CA a is replaced by b: no call begun once the bundle is replaced
// is trusted. One of them reads the store again; each other waits for that
// read rather than take the store read before, and with it the connection
// verified under a. The reads are made slow (the certificate many times over)
// and the change made round after round, so that calls meet a read under way.
TEST(Tls, ACallBegunAfterAChangeWaitsForTheStoreReadAgain) {
  constexpr int kRounds = 20;
  constexpr int kCallers = 6;
  constexpr int kCallsAfter = 2;  // of each caller, once the change is made
  SignedByA fake(true);
  auto& [a, b, files, yt, store] = fake;
  std::string many_a, many_b;
  for (int i = 0; i < 100; ++i) {
    many_a += a.certificate_pem();
    many_b += b.certificate_pem();
  }
  files.set_bundle(many_a);
  auto client = fake.client();
  ASSERT_TRUE(client) << client.error().to_string();
  std::atomic<int> after{0}, trusted_after{0};
  for (int round = 0; round < kRounds; ++round) {
    files.set_bundle(many_a);
    ASSERT_TRUE(client->get_body("/api/users/me"));
    std::atomic<bool> changed{false};
    on_threads_within(
        kCallers + 1,
        [&, client = *client](int i) {
          if (i == kCallers) {
            std::this_thread::sleep_for(2ms);  // the callers on the kept connection by then
            files.set_bundle(many_b);
            changed = true;
            return;
          }
          for (int made_after = 0; made_after < kCallsAfter;) {
            const bool begun_after = changed.load();
            const bool trusted = client.get_body("/api/users/me").has_value();
            if (!begun_after) continue;
            ++made_after;
            ++after;
            if (trusted) ++trusted_after;
          }
        },
        120s, "calls meeting the store read again never ended");
  }
  EXPECT_EQ(after.load(), kRounds * kCallers * kCallsAfter);
  EXPECT_EQ(trusted_after.load(), 0) << "of " << after.load()
                                     << " calls begun after a left the bundle, these were trusted, under the store "
                                        "read before the change";
}

// Calls that each make their requests one after another, more of them than
// curl would keep connections for by its own count (four per transfer
// running): a connection is opened for each call at most, never again
// between two of its requests.
TEST(Tls, CallsMakingRequestsInTurnKeepTheirConnections) {
  constexpr int kCalls = 50;
  constexpr int kRequests = 20;
  for (bool tls : {false, true}) {
    for (bool suspending : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", tls ? "https" : "http", suspending ? "suspending" : "blocking"));
      FakeYouTrack::Options yt_options;
      if (tls) yt_options.tls = test_ca().issue({"127.0.0.1"});
      FakeYouTrack yt(std::move(yt_options));
      yt.on("GET", "/api/issues/{id}", [](const testing::RecordedRequest& r) {
        // Some calls wait, so that fewer transfers run than calls are made.
        return Reply::json(R"({"id":"1"})").delayed(r.capture("id").ends_with('0') ? 5ms : 0ms);
      });
      auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()));
      ASSERT_TRUE(client) << client.error().to_string();
      std::atomic<int> ok{0};
      auto call = [&, client = *client](int id) {
        for (int i = 0; i < kRequests; ++i)
          if (client.get_body(fmt::format("/api/issues/{}-{}", id, i))) ++ok;
        return true;
      };
      if (suspending) {
        asio::io_context io(1);
        for (int id = 0; id < kCalls; ++id)
          asio::co_spawn(io, run_suspendable(io.get_executor(), [&call, id] { return call(id); }),
                         [](std::exception_ptr, bool) {});
        io.run();
      } else {
        std::vector<std::jthread> threads;
        for (int id = 0; id < kCalls; ++id) threads.emplace_back([&call, id] { call(id); });
      }
      EXPECT_EQ(ok.load(), kCalls * kRequests);
      EXPECT_LE(yt.connections(), static_cast<std::size_t>(kCalls));
    }
  }
}

// A call given up while YouTrack holds its answer, cancelled or out of time
// at the client, ends at YouTrack at once, with no later request on the pool
// to carry the news, over HTTP/2 (as a proxy in front of YouTrack speaks it)
// as over HTTP/1.1; the next call then goes on a new connection.
TEST(Tls, ACallGivenUpEndsAtYouTrackAtOnce) {
  struct Case {
    const char* name;
    bool http2;
    bool cancelled;  // else out of time
  } cases[] = {
      {"HTTP/2, cancelled", true, true},
      {"HTTP/2, out of time", true, false},
      {"HTTP/1.1, cancelled", false, true},
      {"HTTP/1.1, out of time", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt = serving(test_ca().issue({"127.0.0.1"}), c.http2);
    yt.on("GET", "/api/slow", Reply::hang());
    yt.on("GET", "/api/fast", Reply::json("[]"));
    ClientOptions options = trusting(test_ca());
    // Past any handshake and request of a busy, sanitized machine: the
    // request must reach YouTrack before the limit gives it up.
    if (!c.cancelled) options.timeout = 3s;
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
    ASSERT_TRUE(client) << client.error().to_string();

    auto cancellation = std::make_shared<Cancellation>();
    asio::io_context io(1);
    auto call = asio::co_spawn(io,
                               run_suspendable(
                                   io.get_executor(),
                                   [&client, url = yt.base_url() + "/api/slow"] {
                                     return client->get_once(url, "application/json");
                                   },
                                   cancellation),
                               asio::use_future);
    std::thread runner([&io] { io.run(); });
    ASSERT_TRUE(orvane::testing::eventually([&] { return yt.journal().size() == 1; }));
    if (c.cancelled) cancellation->cancel();
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    runner.join();
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find(c.cancelled ? "the call was cancelled" : "Timeout was reached"),
              std::string::npos)
        << result.error().message();

    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; })) << "YouTrack still answers";
    ASSERT_TRUE(client->get_body("/api/fast"));
    EXPECT_EQ(yt.connections(), 2u);
  }
}

// Over HTTP/2, a call given up while another call's stream shares its
// connection leaves that connection to the other call, whose reply comes and
// carries the reset along.
TEST(Tls, ACallGivenUpLeavesItsConnectionToTheOtherStreams) {
  FakeYouTrack yt = serving(test_ca().issue({"127.0.0.1"}), true);
  yt.on("GET", "/api/slow", Reply::hang());
  yt.on("GET", "/api/later", Reply::json("[]").delayed(500ms));
  yt.on("GET", "/api/fast", Reply::json("[]"));
  auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()));
  ASSERT_TRUE(client) << client.error().to_string();
  ASSERT_TRUE(client->get_body("/api/fast"));  // the connection both calls share

  auto cancellation = std::make_shared<Cancellation>();
  asio::io_context io(1);
  auto given_up = asio::co_spawn(io,
                                 run_suspendable(
                                     io.get_executor(), [&client] { return client->get_body("/api/slow"); },
                                     cancellation),
                                 asio::use_future);
  auto other = asio::co_spawn(
      io, run_suspendable(io.get_executor(), [&client] { return client->get_body("/api/later"); }),
      asio::use_future);
  std::thread runner([&io] { io.run(); });
  ASSERT_TRUE(orvane::testing::eventually([&] { return yt.journal().size() == 3; }));
  cancellation->cancel();
  ASSERT_EQ(given_up.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  runner.join();
  EXPECT_FALSE(given_up.get());
  EXPECT_TRUE(other.get());
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }));
  EXPECT_EQ(yt.connections(), 1u);
}

// Clients made one after another for one owner (a hosted call each) share
// its kept pool, so they reuse one TLS connection; a rebinding to another
// server, an idle spell and the bound each give a fresh pool.
TEST(Tls, ClientsMadeInTurnOnAKeptPoolReuseItsConnection) {
  FakeYouTrack yt = serving(test_ca().issue({"127.0.0.1"}));
  yt.on("GET", "/api/issues/{id}", [](const testing::RecordedRequest&) { return Reply::json(R"({"id":"1"})"); });
  PoolCache pools(2, std::chrono::minutes(5));
  const auto t0 = PoolCache::Clock::now();
  for (int i = 0; i < 10; ++i) {
    auto pool = pools.pool_for(1, yt.base_url(), t0 + std::chrono::seconds(i));
    ASSERT_TRUE(pool);
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()), *pool);
    ASSERT_TRUE(client) << client.error().to_string();
    ASSERT_TRUE(client->get_body(fmt::format("/api/issues/{}", i)));
  }
  EXPECT_EQ(yt.connections(), 1u);

  const auto kept = *pools.pool_for(1, yt.base_url(), t0);
  EXPECT_EQ(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(1)), kept);
  EXPECT_NE(*pools.pool_for(1, "https://127.0.0.1:1", t0 + std::chrono::minutes(1)), kept);
  const auto rebound = *pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(2));
  EXPECT_NE(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(8)), rebound);
  // Past the bound, the least recently used owner's pool goes.
  const auto first = *pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(9));
  const auto second = *pools.pool_for(2, yt.base_url(), t0 + std::chrono::minutes(10));
  pools.pool_for(3, yt.base_url(), t0 + std::chrono::minutes(11));
  EXPECT_EQ(*pools.pool_for(2, yt.base_url(), t0 + std::chrono::minutes(12)), second);
  EXPECT_NE(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(12)), first);
}

}  // namespace
}  // namespace orvane::client
