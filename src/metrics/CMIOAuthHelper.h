#pragma once

#include <optional>
#include <string>

// Gives the metrics upload an OAuth access token. Implemented by a host application that has
// one; the library holds it weakly. Called on the upload's thread.
class CMIOAuthHelper {
 public:
  virtual ~CMIOAuthHelper() = default;
  // The current token, or nothing when there is none.
  virtual std::optional<std::string> accessToken() = 0;
};
