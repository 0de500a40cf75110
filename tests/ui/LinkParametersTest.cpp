// A link taken apart at its query and put back together as it was, and parameter names read as
// the program that gets the link may read them.
#include "ui/LinkParameters.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(LinkParametersTest, TakesALinkApartAndGivesItBackAsItWas) {
  struct Case {
    std::string url;
    std::string base;
    std::vector<std::string> names;
    // Empty when the link has no "#". What follows the first "#" belongs here, even a "?", so
    // "#x?b=1" leaves its link without parameters.
    std::optional<std::string> fragment;
  };
  // Both "&" and ";" part parameters, and an empty stretch still counts as one: "b=1&&c=2" gives
  // "b", "" and "c", and a bare "?" at the end gives a single empty name.
  const Case cases[] = {
      {"mailto:a@example.org", "mailto:a@example.org", {}, std::nullopt},
      {"mailto:a@example.org?subject=Hi&attach=/x",
       "mailto:a@example.org",
       {"subject", "attach"},
       std::nullopt},
      {"mailto:a@example.org?body=x;attach=/x",
       "mailto:a@example.org",
       {"body", "attach"},
       std::nullopt},
      {"mailto:?attach", "mailto:", {"attach"}, std::nullopt},
      {"mailto:a@example.org?", "mailto:a@example.org", {""}, std::nullopt},
      {"https://example.org/a?b=1&&c=2#top", "https://example.org/a", {"b", "", "c"}, "top"},
      {"https://example.org/a#x?b=1", "https://example.org/a", {}, "x?b=1"},
      {"zub://query/ask?question=a=b", "zub://query/ask", {"question"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LinkParameters link = LinkParameters::parse(c.url);
    EXPECT_EQ(link.base, c.base);
    std::vector<std::string> names;
    for (const auto& parameter : link.parameters) names.push_back(parameter.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(link.fragment, c.fragment);
    // Holds only if parsing keeps which separator stood where: "?body=x;attach=/x" must not come
    // back with "&".
    EXPECT_EQ(link.text(), c.url);
  }
  EXPECT_EQ(LinkParameters::parse("zub://q?question=a=b").parameters[0].value, "a=b");
  // Without "=" there is no value, which lets text() write "?attach" back without adding one.
  EXPECT_EQ(LinkParameters::parse("mailto:?attach").parameters[0].value, std::nullopt);
}

TEST(LinkParametersTest, ANameIsReadDecodedTrimmedAndInLowerCase) {
  struct Case {
    const char* name;
    const char* read;
  };
  // Decoding comes before lower-casing and trimming: "%41TTACH" turns into "ATTACH", then
  // "attach". A "+" counts as a space, an escape with bad digits stays as written, and a decoded
  // NUL ends the name.
  const Case cases[] = {
      {"attach", "attach"},       {"ATTACH", "attach"},
      {"%61ttach", "attach"},     {"%41TTACH", "attach"},
      {"+attach+", "attach"},     {"%20attach%09", "attach"},
      {"att%zzach", "att%zzach"}, {"attach%00", "attach"},
      {"attach%00x", "attach"},   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinkParameters::readName(c.name), std::string(c.read));
  }
}

}  // namespace
}  // namespace ui
