#pragma once

#include <glib.h>

#include <gtest/gtest.h>

namespace testsupport {

// A GVariant written in GVariant text ("(':1.5', 'focus:')", "(<true>,)"), held for the object's
// life; null text holds none. A text that does not parse fails the test. Test thread only.
//
//   testsupport::ParsedVariant body("(<true>,)");
//   EXPECT_EQ(read(body.variant), true);
struct ParsedVariant {
  explicit ParsedVariant(const char* text) : variant(parse(text)) {}
  ~ParsedVariant() {
    if (variant) g_variant_unref(variant);
  }
  ParsedVariant(const ParsedVariant&) = delete;
  ParsedVariant& operator=(const ParsedVariant&) = delete;

  static GVariant* parse(const char* text) {
    if (text == nullptr) return nullptr;
    GError* error = nullptr;
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    if (error) {
      ADD_FAILURE() << text << ": " << error->message;
      g_error_free(error);
      return nullptr;
    }
    return g_variant_ref_sink(value);
  }

  GVariant* variant;
};

}  // namespace testsupport
