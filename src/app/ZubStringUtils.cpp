#include "app/ZubStringUtils.h"

std::string ZubStringUtils::stringByStrippingHTML(const std::string& text) {
  std::string result = text;
  // Removing a tag never makes a tag that starts before it, so the search resumes where the
  // removed tag began.
  size_t from = 0;
  while (true) {
    size_t open = result.find('<', from);
    if (open == std::string::npos) break;
    size_t close = result.find('>', open + 1);
    if (close == std::string::npos) break;  // no later tag can close either
    if (close == open + 1) {
      from = open + 1;  // "<>" is no tag
      continue;
    }
    result.erase(open, close - open + 1);
    from = open;
  }
  return result;
}
