/*
 * Makes multipart boundaries, testing for an empty UUID text before stripping hyphens.
 */
#include "speech/KFStringUtils.h"

#include <algorithm>

#include "platform/Uuid.h"

std::string KFStringUtils::generateBoundary() {
  std::string text = platform::Uuid::randomString();
  if (text.empty()) return "1234567890abcdefghijklmnopqrstuvwxyz";
  // remove only shifts characters forward; erase trims the leftover tail.
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}
