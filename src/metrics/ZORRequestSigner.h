#pragma once

namespace platform {
struct HttpRequest;
}

// Signs a finished metrics upload request in place just before it is sent. Implemented by a host
// application that needs it; the library holds it weakly. Called on the upload's thread.
class ZORRequestSigner {
 public:
  virtual ~ZORRequestSigner() = default;
  virtual void signRequest(platform::HttpRequest& request) = 0;
};
