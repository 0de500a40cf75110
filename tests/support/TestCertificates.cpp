/*
 * Builds a throwaway authority and a server certificate signed by it, then writes both and the
 * server's key as PEM files. Both certificates start from the same skeleton, to which the create
 * function adds issuer, extensions and finally the signature. The authority has to be finished
 * first, because the server certificate takes its issuer name and key identifier from it. The
 * authority's private key is never written, so nothing more can be signed once creation returns.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace testsupport {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Turns OpenSSL's textual form of an extension into an extension of the certificate. The issuer
// goes into the context because some values are derived from it, such as the authority key
// identifier. X509_add_ext stores a copy, so the extension made here is freed either way.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  Certificate certificate(X509_new());
  // The version field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Validity starts an hour in the past, so that small clock differences do not make the
  // certificate not yet valid, and ends seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return certificate;
}

// Writes the certificate when there is one, else the key, which is stored unencrypted.
bool writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool written = certificate != nullptr
                     ? PEM_write_X509(file, certificate) == 1
                     : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first so that the file is closed even after a failed write; its result counts
  // too, since buffered data may fail to reach the disk only then.
  return std::fclose(file) == 0 && written;
}

}  // namespace

std::optional<TestCertificates> TestCertificates::create(
    const std::filesystem::path& directory, const std::string& prefix,
    const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return std::nullopt;

  Certificate ca = makeCertificate(caKey.get(), prefix + "Zub Test Authority", 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // The signature covers the extensions, so signing comes last in the chain. The subject key
  // identifier set here is what the server's "keyid:always" looks up later.
  if (!addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  Certificate server = makeCertificate(serverKey.get(), prefix + "Zub Test Server", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  std::vector<std::string> entries;
  for (const auto& dns : dnsNames) entries.push_back("DNS:" + dns);
  for (const auto& ip : ipAddresses) entries.push_back("IP:" + ip);
  std::string names;
  for (const auto& entry : entries) {
    if (!names.empty()) names.push_back(',');
    names.append(entry);
  }
  if (!addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!names.empty() && !addExtension(server.get(), ca.get(), NID_subject_alt_name, names)) ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  // The prefix is in the file names as well as in the common names, so several sets can share a
  // directory.
  TestCertificates files{directory / (prefix + "ca.pem"), directory / (prefix + "server.pem"),
                         directory / (prefix + "server-key.pem")};
  if (!writePem(files.caFile, ca.get(), nullptr) ||
      !writePem(files.certificateFile, server.get(), nullptr) ||
      !writePem(files.keyFile, nullptr, serverKey.get())) {
    return std::nullopt;
  }
  return files;
}

}  // namespace testsupport
