// Certificates made while a test runs, for servers that speak TLS:
//
//   const auto ca = testing::TestCa::create();
//   FakeYouTrack yt({.tls = ca.issue({"127.0.0.1"})});
//   options.trusted_certificates_pem = ca.certificate_pem();
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

// A certificate and its private key, both PEM.
struct TlsIdentity {
  std::string certificate_pem;
  std::string key_pem;
};

class TestCa {
 public:
  // A self-signed CA with a fresh P-256 key.
  static TestCa create(const std::string& name = "orvane test CA");

  const std::string& certificate_pem() const { return identity_.certificate_pem; }
  // The name OpenSSL looks this CA up by in a CA folder, without its ".0".
  std::string subject_hash() const;

  // A CA signed by this one, which issues as this one does.
  TestCa intermediate(const std::string& name) const;

  // A server certificate signed by this CA for `names` (IP addresses or DNS
  // names, as subject alternative names), valid from `not_before` to
  // `not_after`, both relative to now.
  TlsIdentity issue(const std::vector<std::string>& names,
                    std::chrono::seconds not_before = std::chrono::hours(-1),
                    std::chrono::seconds not_after = std::chrono::hours(24)) const;

 private:
  // Signed by `signer`, or by itself when null.
  static TestCa made(const std::string& name, const TlsIdentity* signer);

  TlsIdentity identity_;
};

}  // namespace orvane::testing
