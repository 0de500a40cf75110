// Which navigations stay in the document shown, and when one under way has arrived.
#include "ui/web/SameDocumentNavigation.h"

#include <string>

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(SameDocumentNavigationTest, OnlyAMoveToAnotherPlaceOfTheSameAddressStays) {
  using T = WebNavigationType;
  struct Case {
    const char* from;
    const char* to;
    T type;
    bool stays;
  };
  const Case cases[] = {
      {"https://a.org/p", "https://a.org/p#s30", T::LinkClicked, true},
      {"https://a.org/p#s1", "https://a.org/p#s30", T::LinkClicked, true},
      {"https://a.org/p#s30", "https://a.org/p#s30", T::LinkClicked, true},
      {"https://a.org/p?q=1", "https://a.org/p?q=1#s30", T::Other, true},
      {"https://a.org/p#s30", "https://a.org/p", T::LinkClicked, false},
      {"https://a.org/p", "https://a.org/p", T::LinkClicked, false},
      {"https://a.org/p", "https://a.org/q#s30", T::LinkClicked, false},
      {"https://a.org/p?q=1", "https://a.org/p?q=2#s30", T::LinkClicked, false},
      {"https://a.org/p", "https://b.org/p#s30", T::LinkClicked, false},
      {"", "https://a.org/p#s30", T::LinkClicked, false},
      {"https://a.org/p", "https://a.org/p#s30", T::FormSubmitted, false},
      {"https://a.org/p", "https://a.org/p#s30", T::FormResubmitted, false},
      {"https://a.org/p#s30", "https://a.org/p#s30", T::Reload, false},
      {"https://a.org/p#s30", "https://a.org/p", T::BackForward, true},
      {"https://a.org/p", "https://a.org/p#s30", T::BackForward, true},
      {"https://a.org/p", "https://a.org/p", T::BackForward, false},
      {"https://a.org/p#s30", "https://a.org/q", T::BackForward, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameDocumentNavigation::staysInDocument(c.from, c.to, c.type), c.stays)
        << c.from << " -> " << c.to << " as " << static_cast<int>(c.type);
  }
}

TEST(SameDocumentNavigationTest, ALinkArrivesAtItsTargetOnce) {
  SameDocumentNavigation navigation;
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p#s30"));
  navigation.begin("https://a.org/p#s30");
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p"));
  EXPECT_TRUE(navigation.pending());
  EXPECT_TRUE(navigation.arrivedAt("https://a.org/p#s30"));
  EXPECT_FALSE(navigation.pending());
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p#s30"));

  navigation.begin("https://a.org/p#s30");
  navigation.cancel();
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p#s30"));
}

TEST(SameDocumentNavigationTest, AHistoryMoveArrivesWhereverItStaysInTheDocument) {
  SameDocumentNavigation navigation;
  navigation.beginHistoryMove("https://a.org/p#s30");
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p#s30")) << "not moved yet";
  EXPECT_TRUE(navigation.arrivedAt("https://a.org/p#s2"));
  EXPECT_FALSE(navigation.pending());

  // Moved to another document: over, and not arrived.
  navigation.beginHistoryMove("https://a.org/p#s30");
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/q"));
  EXPECT_FALSE(navigation.pending());
  EXPECT_FALSE(navigation.arrivedAt("https://a.org/p#s2"));
}

}  // namespace
}  // namespace ui
