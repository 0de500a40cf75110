#pragma once

#include <string>

// Text helpers. Any thread.
class ZubStringUtils {
 public:
  // `text` without its HTML tags: every "<", then at least one character that is not ">", then
  // ">", is removed, again and again from the start until none is left. Text between tags,
  // entities and line breaks stay as they are.
  static std::string stringByStrippingHTML(const std::string& text);
};
