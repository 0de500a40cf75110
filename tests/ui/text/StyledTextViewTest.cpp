/*
 * Checks how StyledTextView turns HTML into laid-out text with views embedded in it. HtmlRenderer
 * makes the styled text, and setting it on the view makes the view ask its delegate for a view per
 * link and per image; the delegate here records those requests and returns real controls. The
 * expected positions rest on fixed metrics of 7.5 points a character and 18 points a line.
 */
#include "ui/text/StyledTextView.h"

#include <gtest/gtest.h>

#include "AnswerRenderOptions.h"
#include "ui/ImageView.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/LinkButton.h"

namespace ui {
namespace {

// Makes link buttons and image views as the conversation does, and records what it was asked.
class RecordingDelegate : public StyledTextViewDelegate {
 public:
  struct LinkCall {
    std::string url;
    std::string identifier;
    Rect frame;
  };
  std::vector<LinkCall> links;
  std::vector<std::pair<std::string, Rect>> attachments;
  int tapped = 0;

  std::shared_ptr<View> viewForAttachment(StyledTextView&, const TextAttachment& attachment,
                                          const Rect& frame) override {
    attachments.emplace_back(attachment.contentUrl, frame);
    return std::make_shared<ImageView>(frame);
  }
  std::shared_ptr<View> viewForLink(StyledTextView&, const platform::Url& url,
                                    const std::string& identifier, const Rect& frame) override {
    links.push_back({url.absoluteString(), identifier, frame});
    auto button = std::make_shared<LinkButton>(frame);
    button->setUrl(url);
    button->setGuid(identifier);
    button->setMinimumHitSize({25, 25});
    button->addTarget([this](Control&, const Event*) { ++tapped; }, ControlEventTouchUpInside);
    return button;
  }
};

class StyledTextViewTest : public testing::Test {
 protected:
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // The origin away from 0,0 tells two coordinate systems apart: link frames count from the text's
  // own corner, while textFrame includes the 11 and 24. With a height of 0, the heights checked
  // must come from layout.
  std::shared_ptr<StyledTextView> view = std::make_shared<StyledTextView>(Rect(11, 24, 281, 0));

  void show(std::string_view html) {
    view->setDelegate(delegate);
    view->setStyledText(HtmlRenderer::styledText(html, answerRenderOptions()));
  }
};

TEST_F(StyledTextViewTest, AsksForOneLinkButtonPerLinkWithItsFrame) {
  show("Go <a href='https://x.example/a'>there</a> or <a obid='e 1'>here</a>.");
  ASSERT_EQ(delegate->links.size(), 2u);
  EXPECT_EQ(delegate->links[0].url, "https://x.example/a");
  // "Go " is 3 characters, 3 x 7.5 = 22.5, and "there" is 5, so 37.5 wide. With " or " the second
  // link starts after 12 characters, at 90.
  EXPECT_EQ(delegate->links[0].frame, Rect(22.5, 0, 37.5, 18));
  // An obid attribute becomes a URL with the scheme obid, its space escaped as %20.
  EXPECT_EQ(delegate->links[1].url, "obid:e%201");
  EXPECT_EQ(delegate->links[1].frame, Rect(90, 0, 30, 18));
  EXPECT_NE(delegate->links[0].identifier, delegate->links[1].identifier);
  ASSERT_EQ(view->customViews().size(), 2u);
  EXPECT_EQ(view->customViews()[0]->superview(), view);
  EXPECT_EQ(view->customViews()[0]->frame(), delegate->links[0].frame);
  EXPECT_EQ(view->textFrame(), Rect(11, 24, 281, 18));
}

TEST_F(StyledTextViewTest, AttachmentsGetTheDelegatesViews) {
  show("<img src='https://img.example/p.png' width='60' height='40'> caption");
  ASSERT_EQ(delegate->attachments.size(), 1u);
  EXPECT_EQ(delegate->attachments[0].first, "https://img.example/p.png");
  EXPECT_EQ(delegate->attachments[0].second, Rect(0, 0, 60, 40));
  // The image is taller than 18 points, so it sets the height of the line it shares with the
  // caption.
  EXPECT_EQ(view->layoutFrame().height(), 40);
}

TEST_F(StyledTextViewTest, RecolouredLinksKeepTheirButtonsAndNewTextReplacesThem) {
  show("<a href='https://x.example/'>one</a> <a href='https://y.example/'>two</a>");
  // This copy of the list keeps the buttons alive after the view drops them, so the last check can
  // still ask for their superview.
  auto buttons = view->customViews();
  ASSERT_EQ(buttons.size(), 2u);

  // The active-link walk: a copy with every link range recoloured replaces the text.
  StyledText copy = view->styledText();
  for (const auto& link : copy.linkRanges()) {
    copy.setColor(link.range, link.identifier == delegate->links[0].identifier
                                  ? Color::white()
                                  : Color::rgb255(68, 68, 69));
  }
  view->setStyledText(copy);
  // Only colours differ and the links keep their identifiers, so the same button objects stay and
  // the delegate is not asked again.
  EXPECT_EQ(view->customViews(), buttons);
  EXPECT_EQ(delegate->links.size(), 2u);
  EXPECT_EQ(view->styledText().attributesAt(0).color, Color::white());
  EXPECT_EQ(buttons[0]->superview(), view);

  view->setStyledText(
      HtmlRenderer::styledText("<a href='https://z.example/'>z</a>", answerRenderOptions()));
  EXPECT_EQ(delegate->links.size(), 3u);
  ASSERT_EQ(view->customViews().size(), 1u);
  EXPECT_EQ(buttons[0]->superview(), nullptr);
}

TEST_F(StyledTextViewTest, ANewWidthLaysTheTextOutAgain) {
  show("aaaa bbbb cccc dddd");  // 19 characters of 7.5 points
  EXPECT_EQ(view->layoutFrame().height(), 18);
  view->setFrame(Rect(0, 0, 75, 18));
  view->layoutIfNeeded();
  EXPECT_EQ(view->layoutFrame().lines().size(), 2u);
  // At 75 points 10 characters fit, so the text breaks after "bbbb" into two lines of 18, 36 in
  // all.
  EXPECT_EQ(view->sizeThatFits({75, 0}), (Size{75, 36}));
}

TEST_F(StyledTextViewTest, WithoutADelegateNoViewsAreMade) {
  view->setStyledText(
      HtmlRenderer::styledText("<a href='https://x.example/'>x</a>", answerRenderOptions()));
  EXPECT_TRUE(view->customViews().empty());
  view->setDelegate(delegate);  // asked at once when the delegate arrives
  EXPECT_EQ(view->customViews().size(), 1u);
  // The view does not keep its delegate alive: once the fixture's pointer is gone, new text gets
  // no views.
  delegate.reset();
  view->setStyledText(
      HtmlRenderer::styledText("<a href='https://y.example/'>y</a>", answerRenderOptions()));
  EXPECT_TRUE(view->customViews().empty());
}

TEST_F(StyledTextViewTest, ShortLinksAreHitWithinTheMinimumSize) {
  view->setFrame(Rect(0, 0, 281, 18));
  show("a <a href='https://x.example/'>b</a> c");  // the link is 7.5 x 18 at x 15
  auto button = std::dynamic_pointer_cast<LinkButton>(view->customViews().at(0));
  ASSERT_TRUE(button);
  // The missing size is split between both sides: (25 - 7.5) / 2 = 8.75 and (25 - 18) / 2 = 3.5.
  // In the view the button is hit from x 6.25 to 31.25, so 30.5 hits it and 32.5 falls to the
  // view.
  EXPECT_EQ(button->hitRect(), Rect(-8.75, -3.5, 25, 25));
  EXPECT_EQ(view->hitTest({15 - 8, 5}, nullptr), button);
  EXPECT_EQ(view->hitTest({15 + 7.5 + 8, 5}, nullptr), button);
  EXPECT_EQ(view->hitTest({15 + 7.5 + 10, 5}, nullptr), view);
  EXPECT_EQ(button->url().absoluteString(), "https://x.example/");
  EXPECT_EQ(button->guid(), delegate->links.at(0).identifier);
  button->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_EQ(delegate->tapped, 1);
}

TEST_F(StyledTextViewTest, DrawsBodyAndLinksInTheirColours) {
  view->setFrame(Rect(0, 0, 100, 18));
  show("aa <a href='https://x.example/'>bb</a>");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 18);
  cairo_t* cr = cairo_create(surface);
  view->render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    auto* data = cairo_image_surface_get_data(surface);
    uint32_t p =
        *reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
    // Drops the alpha byte, so an unpainted pixel reads as 0.
    return p & 0xFFFFFF;
  };
  // Fixed metrics draw each character as a box in its lower part.
  EXPECT_EQ(pixel(3, 14), 0x444445u);
  // x 26 lies in the first link character, which spans 22.5 to 30.
  EXPECT_EQ(pixel(26, 14), 0x2696C0u);
  EXPECT_EQ(pixel(20, 14), 0u);  // the space between
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace ui
