#pragma once

#include <clocale>
#include <string>

namespace testsupport {

// Switches the process's numeric locale (LC_NUMERIC) for the life of the object and restores the
// earlier one afterwards. Tests that show numbers ignore the process locale check switched():
// scripts/setup installs the locales they use. Test thread only.
//
//   testsupport::ScopedNumericLocale german("de_DE.UTF-8");
//   ASSERT_TRUE(german.switched());
class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const char* name) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = previous ? previous : "C";
    switched_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

  bool switched() const { return switched_; }

 private:
  std::string saved_;
  bool switched_ = false;
};

}  // namespace testsupport
