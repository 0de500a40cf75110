// What a web page may cost: a share of the machine's memory within fixed bounds, and a main
// document no larger than its share unless it is audio or video, which are streamed.
#include "ui/web/WebPageBudget.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

constexpr uint64_t MiB = WebPageBudget::kMiB;

TEST(WebPageBudgetTest, APageGetsAQuarterOfTheMachinesMemoryWithinBounds) {
  struct Case {
    uint64_t physical;
    uint64_t memory;
  };
  const Case cases[] = {
      {0, 512 * MiB},          {1024 * MiB, 512 * MiB},  {2048 * MiB, 512 * MiB},
      {3072 * MiB, 768 * MiB}, {4096 * MiB, 1024 * MiB}, {24 * 1024 * MiB, 1024 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical / MiB);
    EXPECT_EQ(WebPageBudget::forMemory(c.physical).memoryBytes, c.memory);
  }
  WebPageBudget here = WebPageBudget::forThisMachine();
  EXPECT_GE(here.memoryBytes, WebPageBudget::kLeastMemory);
  EXPECT_LE(here.memoryBytes, WebPageBudget::kMostMemory);
}

TEST(WebPageBudgetTest, ADocumentLargerThanItsShareIsTooLargeUnlessItIsStreamed) {
  WebPageBudget budget;
  const uint64_t share = budget.documentBytes;
  struct Case {
    uint64_t length;
    const char* type;
    bool tooLarge;
  };
  const Case cases[] = {
      {0, "text/html", false},  // unknown length: the process's memory bounds it
      {share, "text/html", false},
      {share + 1, "text/html", true},
      {200 * MiB, "text/html", true},
      {200 * MiB, "image/png", true},
      {200 * MiB, "application/xhtml+xml", true},
      {200 * MiB, "", true},
      {200 * MiB, "video/mp4", false},
      {200 * MiB, "audio/ogg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + c.type);
    EXPECT_EQ(budget.documentTooLarge(c.length, c.type), c.tooLarge);
  }
  WebPageBudget unbounded;
  unbounded.documentBytes = 0;
  EXPECT_FALSE(unbounded.documentTooLarge(200 * MiB, "text/html"));
}

}  // namespace
}  // namespace ui
