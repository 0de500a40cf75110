#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
class TextView;
class View;
}  // namespace ui

// Fills the tutorial's paging scroll view with the contents of its pages: plain pictures, labels,
// the what's-new text and the ribbons, each at a fixed place inside its page's strip. The
// behaviour of the buttons is the tutorial's; the builder only makes them. Texts are fixed
// English. Main loop only.
//
//   ZubTutorialPageBuilder builder(scrollView, mainBounds.size, contentYOffset);
//   auto welcome = builder.addWelcome(offset, /*hideWhatsNew=*/false);
class ZubTutorialPageBuilder {
 public:
  static constexpr double kRibbonWidth = 164;
  static constexpr double kPageRibbonWidth = 126;
  static constexpr double kRibbonHeight = 44;
  // How far an exit ribbon reaches beyond its page's edge at rest.
  static constexpr double kRibbonOverhang = 36;

  struct Welcome {
    std::shared_ptr<ui::Button> closeButton;
    std::shared_ptr<ui::Button> usingButton;     // "Tutorial"
    std::shared_ptr<ui::Button> whatsNewButton;  // "What's new?" (with the what's-new page)
    std::shared_ptr<ui::Button> helpButton;      // "Examples" (without it)
    std::shared_ptr<ui::ImageView> bigZubImageView;
  };
  struct Thanks {
    std::shared_ptr<ui::ImageView> helpPicture;
    std::shared_ptr<ui::Label> firstNote;
    std::shared_ptr<ui::Label> secondNote;
    std::shared_ptr<ui::Button> tutorialButton;  // "Examples"
  };

  // `main` is the size of the main screen's view; `contentYOffset` 20 where the status bar lies
  // over the content, else 0.
  ZubTutorialPageBuilder(std::shared_ptr<ui::ScrollView> scrollView, ui::Size main,
                         double contentYOffset);

  // The what's-new page at `offset`; returns its text view (empty without a text).
  std::shared_ptr<ui::TextView> addWhatsNew(double offset, const std::optional<std::string>& text);
  Welcome addWelcome(double offset, bool hideWhatsNew);
  // Returns the three example labels, top to bottom.
  std::vector<std::shared_ptr<ui::Label>> addNaturalLanguage(double offset);
  void addAudio(double offset);
  Thanks addThanks(double offset);

  // The line the examples and the speaker are centred on: half-way between y 247 and H - 128.
  static double middleLine(double height) { return (height + 119) / 2; }
  // The size of the thanks page's notes: larger where the status bar leaves the page its room.
  static double thanksNoteSize(double contentYOffset) { return contentYOffset == 0 ? 15 : 14; }
  // The top of the ribbons of the welcome and thanks pages.
  static double ribbonTop(double height, double contentYOffset) {
    return height - 144 - contentYOffset;
  }

 private:
  void add(const std::shared_ptr<ui::View>& view, double offset);
  void addCard(double offset);
  void addBubble(double offset, double height);
  std::shared_ptr<ui::Button> makeRibbon(const std::string& title, bool mirrored, double leftCap,
                                         double rightCap);

  std::shared_ptr<ui::ScrollView> scrollView_;
  double W_;
  double H_;
  double c_;
};
