/*
 * Formats an error as one line, such as "DataRootLock 1: text"; userInfo is left out.
 */
#include "platform/Error.h"

namespace platform {

std::string Error::toString() const {
  return domain + " " + std::to_string(code) + ": " + description;
}

}  // namespace platform
