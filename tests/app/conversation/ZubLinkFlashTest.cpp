/*
 * Checks how the links in a container are recoloured for a moment and then put back to blue. The
 * fixture builds one text view with two links and reads their colours; the tests call flash, move
 * virtual time on through the main run loop and compare. A restore happens only when a test
 * advances the time.
 */
#include "app/conversation/ZubLinkFlash.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubColors.h"
#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/View.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/StyledTextView.h"

namespace {

class ZubLinkFlashTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    container_ = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 100));
    text_ = std::make_shared<ui::StyledTextView>(ui::Rect(0, 0, 300, 0));
    text_->setStyledText(ui::HtmlRenderer::styledText(
        "<a href=\"https://x.org/1\">one</a> <a href=\"https://x.org/2\">two</a>", {}));
    container_->addSubview(text_);
    guid_ = text_->styledText().linkRanges().at(0).identifier;
  }
  void TearDown() override {
    // Lets restores that are still waiting run out while the text measurer is in place; it is
    // removed only afterwards.
    platform::RunLoop::main().runFor(1);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }
  std::vector<platform::Rgba> colours() const {
    std::vector<platform::Rgba> result;
    const ui::StyledText& text = text_->styledText();
    for (const auto& link : text.linkRanges()) {
      // The colour at a link's first character stands for the whole link.
      result.push_back(text.attributesAt(link.range.location).color.components());
    }
    return result;
  }

  std::shared_ptr<ui::View> container_;
  std::shared_ptr<ui::StyledTextView> text_;
  std::string guid_;
  const platform::Rgba white_ = ui::Color::white().components();
  const platform::Rgba grey_ = ZubColors::zubGreyBlackColor();
  const platform::Rgba blue_ = ZubColors::zubBlueColor();
};

TEST_F(ZubLinkFlashTest, SecondFlashOfAContainerRestartsItsRestore) {
  auto flash = ZubLinkFlash::create();
  // With an identifier the named link turns white and the other grey; with nullopt, as below, both
  // turn white.
  flash->flash(container_, guid_);
  EXPECT_EQ(colours(), (std::vector<platform::Rgba>{white_, grey_}));
  platform::RunLoop::main().runFor(0.15);
  flash->flash(container_, std::nullopt);
  EXPECT_EQ(colours(), (std::vector<platform::Rgba>{white_, white_}));
  EXPECT_EQ(flash->pendingCount(), 1u);
  platform::RunLoop::main().runFor(0.1);  // the first restore would be due now
  EXPECT_EQ(colours(), (std::vector<platform::Rgba>{white_, white_}));
  // This makes 0.36 seconds in all and 0.21 since the second flash, so the second restore has run.
  platform::RunLoop::main().runFor(0.11);
  EXPECT_EQ(colours(), (std::vector<platform::Rgba>{blue_, blue_}));
  EXPECT_EQ(flash->pendingCount(), 0u);
}

TEST_F(ZubLinkFlashTest, PendingRestoreIsDroppedWithTheFlashOrItsContainer) {
  auto flash = ZubLinkFlash::create();
  flash->flash(container_, guid_);
  // Destroying the flash cancels its restore, so a second later the links still have their flashed
  // colours.
  flash.reset();
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(colours(), (std::vector<platform::Rgba>{white_, grey_}));

  auto other = ZubLinkFlash::create();
  other->flash(container_, guid_);
  std::weak_ptr<ui::View> weak = container_;
  container_.reset();
  // Holds only if the pending restore keeps no strong reference to the container.
  EXPECT_TRUE(weak.expired());
  platform::RunLoop::main().runFor(1);  // restores a container that has gone: nothing
  EXPECT_EQ(other->pendingCount(), 0u);
  other->flash(nullptr, guid_);
  EXPECT_EQ(other->pendingCount(), 0u);
}

}  // namespace
