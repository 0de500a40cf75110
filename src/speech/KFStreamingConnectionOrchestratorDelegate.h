#pragma once

#include "platform/Error.h"
#include "platform/ServerTrust.h"

// Hears how the streamed recognition request ends: exactly one of didFinish and didHaveError
// per connection (neither after a cancel). Main loop only.
class KFStreamingConnectionOrchestratorDelegate {
 public:
  virtual ~KFStreamingConnectionOrchestratorDelegate() = default;
  virtual void didFinish() = 0;
  virtual void didHaveError(const platform::Error& error) = 0;
  // A TLS server that passed verification: true lets the request go on. It cannot make an
  // unverified server acceptable.
  virtual bool allowRequestForURLConnection(const platform::ServerTrust& trust) {
    (void)trust;
    return true;
  }
};
