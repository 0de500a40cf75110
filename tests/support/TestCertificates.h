#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A certificate authority made at run time for local TLS tests, and one server identity that it
// signs. Files are PEM, written into `directory`:
//   ca.pem (the authority), server.pem (the server's certificate), server-key.pem (its key).
struct TestCertificates {
  std::filesystem::path caFile;
  std::filesystem::path certificateFile;
  std::filesystem::path keyFile;

  // `dnsNames` and `ipAddresses` go into the server certificate's subject alternative names.
  // Nothing when OpenSSL fails.
  static std::optional<TestCertificates> create(
      const std::filesystem::path& directory, const std::string& prefix = "",
      const std::vector<std::string>& dnsNames = {"localhost"},
      const std::vector<std::string>& ipAddresses = {"127.0.0.1"});
};

}  // namespace testsupport
