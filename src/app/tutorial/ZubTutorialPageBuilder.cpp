/*
 * Lays out the tutorial's pages, one public add method per page, as subviews of one shared scroll
 * view. Frames are written in the page's own coordinates, and add() shifts them sideways by the
 * page's offset just before attaching them. Each page puts its background picture in first,
 * because later views are stacked above it. Fixed x positions and widths fit a page 320 points
 * wide, while heights and the lower rows follow H_ and c_. Buttons and views that are needed later
 * go back to the caller, the buttons without an action.
 */
#include "app/tutorial/ZubTutorialPageBuilder.h"

#include <string>
#include <utility>

#include "app/ZubColors.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextMeasurer.h"
#include "ui/TextView.h"

namespace {

// Examples and notes are handwritten in the pictures' style.
constexpr const char* kHandFont = "MarkerFelt-Thin";
// Lower limit of both ways of shrinking in makeLabel: the label's own fitting and the measured
// loop for wrapped notes.
constexpr double kSmallestHandSize = 11;
constexpr double kCloseSide = 50;
// Room between the top of the mascot (59) and the heading (157).
constexpr double kMascotMaxHeight = 96;

ui::Color black() { return ui::Color(ZubColors::zubBlackColor()); }
ui::Color lightGrey() { return ui::Color(ZubColors::zubLightGreyColor()); }

// The font name also selects the behaviour: text in kHandFont may be set smaller than `size`, any
// other font keeps the size it was given.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, std::string text, const char* font,
                                     double size, ui::Color background, int lines,
                                     ui::TextAlignment alignment = ui::TextAlignment::Left) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setText(std::move(text));
  label->setFont(ui::Font::fontWithName(font, size));
  label->setTextColor(black());
  label->setBackgroundColor(background);
  label->setOpaque(false);
  label->setTextAlignment(alignment);
  label->setNumberOfLines(lines);
  // Handwritten notes shrink rather than lose their ends: the stand-in for the hand font is
  // wider than the face the pages were drawn for.
  if (std::string(font) == kHandFont) {
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(kSmallestHandSize);
    // A note of several lines is measured here with word wrap at the label's width, and the size
    // found replaces the one set above.
    if (lines > 1) {
      auto measurer = ui::TextMeasurer::current();
      double fitted = size;
      auto lineCount = [&](double points) {
        return measurer
            ->layout(label->text(), ui::Font::fontWithName(font, points), frame.width(),
                     ui::LineBreakMode::WordWrap, 0)
            .lines.size();
      };
      // Goes down in half points, so from 15 it takes at most eight steps to 11. It stops there
      // even when the text still needs more lines than allowed.
      while (fitted > kSmallestHandSize && lineCount(fitted) > static_cast<size_t>(lines)) {
        fitted -= 0.5;
      }
      label->setFont(ui::Font::fontWithName(font, fitted));
    }
  }
  return label;
}

// The caps (top, left, bottom, right) are the edges that keep their shape when the picture is
// stretched. A picture that can't be found gives null instead of a call on a null image.
std::shared_ptr<ui::Image> capped(const char* name, const ui::EdgeInsets& caps) {
  auto image = ui::Image::named(name);
  return image ? image->resizable(caps) : nullptr;
}

// A missing picture counts as 0 x 0, so the position sums below still work and its view simply
// takes no room.
ui::Size naturalSize(const std::shared_ptr<ui::Image>& image) {
  return image ? image->size() : ui::Size{0, 0};
}

}  // namespace

// The size is copied as plain numbers: pages added later keep using it even if the screen's view
// has changed since.
ZubTutorialPageBuilder::ZubTutorialPageBuilder(std::shared_ptr<ui::ScrollView> scrollView,
                                               ui::Size main, double contentYOffset)
    : scrollView_(std::move(scrollView)), W_(main.width), H_(main.height), c_(contentYOffset) {}

// Call this once per view, since it moves the frame it finds: x 28 on a page at offset 320 becomes
// 348, and a second call would add 320 again. The order of the calls is the stacking order.
void ZubTutorialPageBuilder::add(const std::shared_ptr<ui::View>& view, double offset) {
  ui::Rect frame = view->frame();
  frame.origin.x += offset;
  view->setFrame(frame);
  scrollView_->addSubview(view);
}

// Must come before the page's other views, or it would cover them. With H_ 480 and c_ 20 the card
// is 411 high; c_ is taken off the height, not added to the top.
void ZubTutorialPageBuilder::addCard(double offset) {
  auto card = std::make_shared<ui::ImageView>(capped("tutorial-page", {47, 0, 8, 0}));
  card->setFrame(ui::Rect(5, 0, W_ - 10, H_ - 49 - c_));
  add(card, offset);
}

// Goes in after the card and before the texts that lie on it. From y 48, a height of 169 ends at
// 217 and one of 78 at 126.
void ZubTutorialPageBuilder::addBubble(double offset, double height) {
  auto bubble = std::make_shared<ui::ImageView>(capped("tutorial-page-bubble", {20, 0, 9, 0}));
  bubble->setFrame(ui::Rect(28, 48, W_ - 56, height));
  add(bubble, offset);
}

// The caps apply to the picture as it is shown, so a mirrored ribbon needs them swapped: 124 and 3
// for a plain one, 3 and 124 for a mirrored one.
std::shared_ptr<ui::Button> ZubTutorialPageBuilder::makeRibbon(const std::string& title,
                                                               bool mirrored, double leftCap,
                                                               double rightCap) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  for (auto [name, state] : {std::pair{"tutorial-ribbon", ui::ControlStateNormal},
                             std::pair{"tutorial-ribbon-highlight", ui::ControlStateHighlighted}}) {
    auto image = ui::Image::named(name);
    // Mirroring comes before resizable() because the caps are meant for the mirrored picture. A
    // missing picture skips both steps and is set as a null background.
    if (image && mirrored) image = image->mirrored();
    if (image) image = image->resizable({0, leftCap, 0, rightCap});
    button->setBackgroundImage(image, state);
  }
  button->setTitle(title, ui::ControlStateNormal);
  button->setTitleFont(ui::Font::fontWithName("HelveticaNeue-Light", 15));
  button->setTitleColor(lightGrey(), ui::ControlStateNormal);
  button->setAccessibilityLabel(title);
  return button;
}

std::shared_ptr<ui::TextView> ZubTutorialPageBuilder::addWhatsNew(
    double offset, const std::optional<std::string>& text) {
  addCard(offset);
  add(makeLabel(ui::Rect(17, 45, 286, 34), "What's new?", "HelveticaNeue", 24, lightGrey(), 1,
                ui::TextAlignment::Center),
      offset);
  // 167: the title's height and top, the card's margins and the space below the card.
  auto textView = std::make_shared<ui::TextView>(ui::Rect(17, 79, 286, H_ - 167));
  textView->setEditable(false);
  textView->setFont(ui::Font::fontWithName("HelveticaNeue-Light", 15));
  textView->setTextColor(black());
  textView->setBackgroundColor(lightGrey());
  // Without a text the page still gets its title and an empty text view, so the caller receives a
  // view in either case.
  textView->setText(text.value_or(""));
  add(textView, offset);
  return textView;
}

// Exactly one of whatsNewButton and helpButton is set, depending on `hideWhatsNew`; the other
// stays null and must be tested before use.
ZubTutorialPageBuilder::Welcome ZubTutorialPageBuilder::addWelcome(double offset,
                                                                   bool hideWhatsNew) {
  Welcome page;
  // The top 340 and the bottom 110 points keep their shape; the rows between them take up the
  // difference in height.
  auto backgroundImage = capped("tutorial-welcome", {340, 0, 110, 0});
  auto background = std::make_shared<ui::ImageView>(backgroundImage);
  background->setFrame(ui::Rect(0, 0, naturalSize(backgroundImage).width, H_ - c_));
  add(background, offset);

  page.closeButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
  page.closeButton->setBackgroundImage(ui::Image::named("tutorial-welcome-close"),
                                       ui::ControlStateNormal);
  page.closeButton->setBackgroundImage(ui::Image::named("tutorial-welcome-close-highlight"),
                                       ui::ControlStateHighlighted);
  // Centred on a page 320 wide (135 + 25 = 160); unlike the mascot, this x does not follow W_.
  page.closeButton->setFrame(ui::Rect(135, 290, kCloseSide, kCloseSide));
  page.closeButton->setAccessibilityLabel("Close");
  add(page.closeButton, offset);

  // Both ribbons share this top: with H_ 480 it is 336 for c_ 0 and 316 for c_ 20.
  double ribbonY = ribbonTop(H_, c_);
  page.usingButton = makeRibbon("Tutorial", false, 124, 3);
  page.usingButton->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  page.usingButton->setContentEdgeInsets({0, 16, 0, 26});
  page.usingButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
  // At W_ 320 the ribbon runs from 192 to 318, which leaves 2 points to the page's edge. The
  // ribbon on the left mirrors this, from 2 to 128.
  page.usingButton->setFrame(ui::Rect(W_ - 128, ribbonY, kPageRibbonWidth, kRibbonHeight));
  add(page.usingButton, offset);

  if (!hideWhatsNew) {
    page.whatsNewButton = makeRibbon("What's new?", true, 3, 124);
    page.whatsNewButton->titleLabel()->setTextAlignment(ui::TextAlignment::Left);
    page.whatsNewButton->setContentEdgeInsets({0, 26, 0, 14});
    page.whatsNewButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    page.whatsNewButton->setFrame(ui::Rect(2, ribbonY, kPageRibbonWidth, kRibbonHeight));
    add(page.whatsNewButton, offset);
  } else {
    // The mirrored picture's notched end lies on the right: it keeps its shape.
    page.helpButton = makeRibbon("Examples", true, 3, 124);
    page.helpButton->titleLabel()->setTextAlignment(ui::TextAlignment::Left);
    // The left inset is the 36 points of overhang plus 26, so the title begins 26 points inside
    // the page although the ribbon begins outside it.
    page.helpButton->setContentEdgeInsets({0, 62, 0, 14});
    page.helpButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    // Spans -36 to 128, so its inner end lies where that of the shorter what's-new ribbon would.
    page.helpButton->setFrame(ui::Rect(-kRibbonOverhang, ribbonY, kRibbonWidth, kRibbonHeight));
    add(page.helpButton, offset);
  }

  auto mascot = ui::Image::named("anim_blink00");
  // The mascot keeps its proportions and stays clear of the heading below it.
  ui::Size size = naturalSize(mascot);
  // Width and height shrink by the same factor: 100 x 192 becomes 50 x 96. A smaller picture is
  // not enlarged, and a missing one, with height 0, never reaches the division.
  if (size.height > kMascotMaxHeight) {
    size = ui::Size{size.width * kMascotMaxHeight / size.height, kMascotMaxHeight};
  }
  page.bigZubImageView = std::make_shared<ui::ImageView>(mascot);
  page.bigZubImageView->setFrame(ui::Rect(W_ / 2 - size.width / 2, 59, size.width, size.height));
  add(page.bigZubImageView, offset);

  add(makeLabel(ui::Rect(44, 157, 232, 60), "Hello, I'm Zub", "HelveticaNeue", 24,
                ui::Color::clear(), 2, ui::TextAlignment::Center),
      offset);
  // This frame starts at 203, while the heading's reaches down to 217. The clear background
  // matters here: a filled one would cover the lower part of the heading's frame.
  add(makeLabel(ui::Rect(44, 203, 232, 80),
                "I'm here to make your life easier by finding the information you need and "
                "answering your questions.",
                "HelveticaNeue-Light", 15, ui::Color::clear(), 3, ui::TextAlignment::Center),
      offset);
  return page;
}

// The example labels are returned as well as added, so the caller can go on changing the same
// views that the scroll view shows.
std::vector<std::shared_ptr<ui::Label>> ZubTutorialPageBuilder::addNaturalLanguage(double offset) {
  addCard(offset);
  addBubble(offset, 169);
  add(makeLabel(ui::Rect(44, 86, 232, 30), "Natural Language", "HelveticaNeue", 24,
                ui::Color::clear(), 1, ui::TextAlignment::Center),
      offset);
  add(makeLabel(ui::Rect(44, 125, 232, 80),
                "There's nothing technical about asking me questions, just talk to me as "
                "straightforwardly as you would anyone else.",
                "HelveticaNeue-Light", 15, ui::Color::clear(), 4),
      offset);
  double m = middleLine(H_);
  std::vector<std::shared_ptr<ui::Label>> examples;
  const char* texts[] = {"\u201cWhat's another word for renegade?\u201d",
                         "\u201cWho wrote The Hunger Games?\u201d",
                         "\u201cWhat's six foot in inches?\u201d"};
  // Rows 35 points apart, with the middle one, 18 high, centred on the line. For H_ 480 the line
  // is 299.5 and the tops are 255.5, 290.5 and 325.5.
  double tops[] = {m - 44, m - 9, m + 26};
  for (size_t i = 0; i < 3; ++i) {
    auto label = makeLabel(ui::Rect(28, tops[i], 264, 18), texts[i], kHandFont, 15, lightGrey(), 1,
                           ui::TextAlignment::Center);
    add(label, offset);
    examples.push_back(label);
  }
  return examples;
}

void ZubTutorialPageBuilder::addAudio(double offset) {
  addCard(offset);
  addBubble(offset, 169);
  add(makeLabel(ui::Rect(44, 71, 232, 60), "I can speak my answers", "HelveticaNeue", 24,
                ui::Color::clear(), 2, ui::TextAlignment::Center),
      offset);
  add(makeLabel(ui::Rect(44, 125, 232, 80),
                "Whether you use the microphone or type your question, I can speak my answer.",
                "HelveticaNeue-Light", 15, ui::Color::clear(), 4),
      offset);
  double m = middleLine(H_);
  auto speakerImage = ui::Image::named("tutorial-audio-speaker");
  ui::Size size = naturalSize(speakerImage);
  auto speaker = std::make_shared<ui::ImageView>(speakerImage);
  speaker->setFrame(ui::Rect(28, m - size.height / 2, size.width, size.height));
  add(speaker, offset);
  // The notes hang from the speaker's top edge, not from the middle line, so a picture of another
  // height moves them too. The second starts 44 points down, 9 below the first one's frame.
  double top = m - size.height / 2;
  add(makeLabel(ui::Rect(111, top, 185, 35), "Make sure you have your phone volume turned up",
                kHandFont, 15, lightGrey(), 2),
      offset);
  add(makeLabel(ui::Rect(111, top + 44, 232, 18), "You can always mute me", kHandFont, 15,
                ui::Color::clear(), 1),
      offset);
}

// The picture, both notes and the ribbon are returned for later use; the card, the bubble and the
// heading are not.
ZubTutorialPageBuilder::Thanks ZubTutorialPageBuilder::addThanks(double offset) {
  Thanks page;
  addCard(offset);
  addBubble(offset, 78);
  add(makeLabel(ui::Rect(28, 77, 264, 30), "Thanks for installing my app!", "HelveticaNeue", 18,
                ui::Color::clear(), 1, ui::TextAlignment::Center),
      offset);
  // Centred between 24 points below the bubble and 176 points above the screen's bottom.
  auto pictureImage = ui::Image::named("tutorial-thanks-help");
  ui::Size size = naturalSize(pictureImage);
  double below = 48 + 78 + 24;
  // With H_ 480 the space runs from 150 to 304 and its middle is 227, so a picture 100 high gets
  // its top at 177.
  double top = (below + (H_ - 176)) / 2 - size.height / 2;
  page.helpPicture = std::make_shared<ui::ImageView>(pictureImage);
  page.helpPicture->setFrame(ui::Rect(28, top, size.width, size.height));
  add(page.helpPicture, offset);

  double noteSize = thanksNoteSize(c_);
  // Shares the picture's top and height, so the two stay level on every screen height.
  page.firstNote = makeLabel(ui::Rect(170, top, 112, size.height),
                             "You can access help at any time by tapping on my face", kHandFont,
                             noteSize, lightGrey(), 3);
  add(page.firstNote, offset);
  // Ends at 176 or 178, short of the ribbon beside it, which starts at 192 on a page 320 wide.
  // Both have the same top and height.
  page.secondNote = makeLabel(ui::Rect(28, ribbonTop(H_, c_), c_ == 0 ? 148 : 150, kRibbonHeight),
                              "The tutorial has examples of what I can do", kHandFont, noteSize,
                              ui::Color::clear(), 2);
  add(page.secondNote, offset);

  page.tutorialButton = makeRibbon("Examples", false, 124, 3);
  page.tutorialButton->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  // The right inset counts the 36 points beyond the page's edge plus 26, which keeps the title on
  // the visible part.
  page.tutorialButton->setContentEdgeInsets({0, 16, 0, 62});
  page.tutorialButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
  // Runs from W_ - 128 to W_ + 36, so the last kRibbonOverhang points lie outside the page.
  page.tutorialButton->setFrame(ui::Rect(W_ - 128, ribbonTop(H_, c_), kRibbonWidth, kRibbonHeight));
  add(page.tutorialButton, offset);
  return page;
}
