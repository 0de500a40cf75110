// Every ui test measures text with fixed metrics, so sizes are exact and independent of fonts,
// and opens URLs into a recorder.
#include <gtest/gtest.h>

#include "ui/Application.h"
#include "ui/FixedTextMeasurer.h"

namespace {

class UiTestEnvironment : public testing::Environment {
 public:
  void SetUp() override { ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>()); }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new UiTestEnvironment);

}  // namespace

// Font and type libraries keep process-wide caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
