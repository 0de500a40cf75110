#pragma once

#include <string>

namespace platform {

// A TLS server whose certificate chain and host name have already been verified against the
// trusted authorities. Handed to a request's trust hook, which may still refuse it.
struct ServerTrust {
  std::string host;
  int port = 0;
  std::string subject;         // of the server's certificate, one-line form
  std::string issuer;          // of the server's certificate, one-line form
  std::string certificatePem;  // the server's certificate
};

}  // namespace platform
