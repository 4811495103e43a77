/*
 * Creates a one-off P-256 certificate authority and a server certificate it signs, then writes the
 * authority's certificate, the server's certificate and the server's private key as PEM files in
 * the given folder. make_cert builds both kinds. Without an issuer it signs itself and marks
 * itself a CA. With an issuer it gets server-only usages and the caller's subject alternative
 * names. Any OpenSSL failure is thrown as std::runtime_error with the library's error text.
 */
#include "throwaway_ca.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "directory.hpp"
#include "net.hpp"

namespace pel::relay {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + tls_error_text()); }

void check(int ok, const char* what) {
  if (ok != 1) fail(what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and subject must be set so that "hash" and "keyid" can be computed. This relies on
  // make_cert setting the public key before adding extensions.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key, const char* alt_names) {
  Cert cert(X509_new());
  if (!cert) fail("X509_new");
  check(X509_set_version(cert.get(), 2), "certificate version");
  std::uint64_t serial = 0;
  random_bytes(&serial, sizeof serial);
  // The right shift clears the top bit so the serial stays positive in 63 bits: an all-ones draw
  // becomes 0x7FFFFFFFFFFFFFFF.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  // Starting an hour in the past tolerates clock skew; the certificate lasts seven days (604800 s)
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer the certificate names itself as issuer, making it self-signed.
  check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject), "issuer");
  check(X509_set_pubkey(cert.get(), key), "public key");
  X509* signer = issuer ? issuer : cert.get();
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // "keyid" copies the subject key identifier that the authority's own certificate received.
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, alt_names);
  }
  // Signed by the authority's key when one is given, otherwise by the certificate's own key.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) fail("signing");
  return cert;
}

void write_file(const std::string& path, auto&& write) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // The writer returns 1 on success. The file is closed before any failure is thrown.
  const int ok = write(f);
  std::fclose(f);
  if (ok != 1) fail(path.c_str());
}

}  // namespace

ThrowawayCa make_throwaway_ca(const std::string& folder, const std::string& server_names) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) fail("key generation");
  Cert ca = make_cert(ca_key.get(), "Pelmark throw-away test authority", nullptr, nullptr, nullptr);
  Cert server = make_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), server_names.c_str());

  ThrowawayCa out{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  write_file(out.ca_file, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_file(out.cert_file, [&](std::FILE* f) { return PEM_write_X509(f, server.get()); });
  write_file(out.key_file, [&](std::FILE* f) {
    return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace pel::relay
