/*
 * Builds X.509 certificates in memory with OpenSSL and hands them out as PEM. made() produces CAs,
 * self-signed or signed by another, and issue() produces server certificates. Both keep one order:
 * a fresh key, an unsigned certificate from new_cert, the extensions, then the signature, which
 * has to come last because it covers everything before it. A TestCa holds only PEM text, so it can
 * be copied freely, and each use parses its key and certificate anew.
 */
#include "support/test_tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace orvane::testing {
namespace {

// The free function is a template argument, so the pointers carry no extra state, and OpenSSL
// objects are released even when check() throws.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

void check(bool ok, const char* what) {
  if (!ok) {
    // OpenSSL's error queue belongs to the thread; entries left in it could be mistaken for the
    // failure of a later TLS call.
    ERR_clear_error();
    throw std::runtime_error(std::string("test certificate: ") + what);
  }
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

std::string pem_of(const Cert& cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1, "writing the certificate");
  char* data = nullptr;
  // `data` points into the BIO's own buffer, which has no terminating null, so the text is copied
  // by length while the BIO still lives.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pem_of(const Key& key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // With no cipher given the key is written unencrypted, so reading it back needs no passphrase.
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing the key");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

Key read_key(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  check(key != nullptr, "reading the key");
  return key;
}

Cert read_cert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  check(cert != nullptr, "reading the certificate");
  return cert;
}

// `value` is in OpenSSL's configuration syntax. The context supplies the certificates that "hash"
// and "keyid" are computed from, so the subject's public key must already be set. X509_add_ext
// stores a copy, which is why `ext` is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "adding an extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `subject` and `key`, not yet signed; `issuer` null for
// a self-signed one.
Cert new_cert(const std::string& subject, const Key& key, X509* issuer, std::chrono::seconds not_before,
              std::chrono::seconds not_after) {
  // Shared by all certificates of the process and atomic, so no two get the same serial number,
  // even from different threads.
  static std::atomic<long> serial{1};
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // The offset is in seconds from now: an hour back is -3600.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(not_before.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(not_after.count()));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(subject.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key.get());
  return cert;
}

bool is_ip_address(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

TestCa TestCa::create(const std::string& name) { return made(name, nullptr); }

TestCa TestCa::made(const std::string& name, const TlsIdentity* signer) {
  Key key = new_key();
  Key signer_key = signer ? read_key(signer->key_pem) : nullptr;
  Cert signer_cert = signer ? read_cert(signer->certificate_pem) : nullptr;
  Cert cert = new_cert(name, key, signer_cert.get(), std::chrono::hours(-1), std::chrono::hours(24 * 30));
  X509* issuer = signer ? signer_cert.get() : cert.get();
  add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Every CA gets this identifier because "keyid:always" on a certificate it signs copies it from
  // the issuer and fails without one.
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  if (signer) add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), signer ? signer_key.get() : key.get(), EVP_sha256()) > 0, "signing");
  TestCa ca;
  ca.identity_ = TlsIdentity{pem_of(cert), pem_of(key)};
  return ca;
}

std::string TestCa::subject_hash() const {
  char name[16];
  // The hash has 32 bits, so it is eight hex digits with leading zeros kept, as CA folder file
  // names need.
  std::snprintf(name, sizeof name, "%08lx", X509_subject_name_hash(read_cert(identity_.certificate_pem).get()));
  return name;
}

TestCa TestCa::intermediate(const std::string& name) const { return made(name, &identity_); }

TlsIdentity TestCa::issue(const std::vector<std::string>& names, std::chrono::seconds not_before,
                          std::chrono::seconds not_after) const {
  Key ca_key = read_key(identity_.key_pem);
  Cert ca_cert = read_cert(identity_.certificate_pem);
  Key key = new_key();
  Cert cert = new_cert(names.empty() ? "server" : names.front(), key, ca_cert.get(), not_before, not_after);
  std::string alt;
  for (const std::string& n : names) alt += (alt.empty() ? "" : ",") + std::string(is_ip_address(n) ? "IP:" : "DNS:") + n;
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  if (!alt.empty()) add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, alt);
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "signing");
  return TlsIdentity{pem_of(cert), pem_of(key)};
}

}  // namespace orvane::testing
