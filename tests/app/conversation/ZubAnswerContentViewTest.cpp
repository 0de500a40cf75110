/*
 * Builds answers in a test store and checks the frames, text and picture state of the view made
 * for them, mostly as exact numbers. The layout tests insert an answer with answer(), hand it to
 * build(), and read the finished view without running the main loop, so a picture that has to be
 * fetched is still pending when it is looked at. The geometry rests on a content width of 281
 * points, a 60-point picture at the right edge and a 216-point text column beside it. These
 * numbers hold while the fixed measurer installed by SetUp is current.
 */
#include "app/conversation/ZubAnswerContentView.h"

#include <cairo.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubColors.h"
#include "app/answers/AnswersTestSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubProperty.h"
#include "platform/Base64.h"
#include "platform/HttpClient.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Image.h"
#include "ui/TextMeasurer.h"

namespace {

// With the fixed measurer the answer text is 15 points: 7.5 points a character, 18 a line.
constexpr double kLine = 18;

std::string png(int w, int h) { return testsupport::solidPng(w, h, 0, 0.5, 1); }

// "word1 word2 ..." : `count` words.
std::string words(int count) {
  // Numbers of one digit give five-character words and numbers of two digits six, so line breaks
  // can be worked out by hand: words(14) is 9 x 5 + 5 x 6 letters plus 13 spaces, 88 characters.
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (!text.empty()) text += ' ';
    text += "word" + std::to_string(i);
  }
  return text;
}

class ZubAnswerContentViewTest : public answerstest::StoreFixture {
 protected:
  // The base fixture is set up first because the context below is taken from it.
  void SetUp() override {
    answerstest::StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    moc_ = context();
    ui::ImageLoader::Configuration configuration;
    configuration.client = platform::HttpClient::create({"", nullptr});
    // The disk cache lives in the test's own temporary directory, so a picture kept by another run
    // cannot turn an expected pending load into an immediate hit.
    configuration.diskDirectory = images_.path() / "images";
    loader_ = ui::ImageLoader::create(configuration);
  }
  // The loader and the context are let go before the base fixture is torn down, and the measurer,
  // which would otherwise stay current after the test, is cleared.
  void TearDown() override {
    loader_.reset();
    moc_.reset();
    ui::TextMeasurer::setCurrent(nullptr);
    answerstest::StoreFixture::TearDown();
  }

  // A received answer showing `display`, about `pictures.size()` entities with those pictures.
  std::shared_ptr<ZubAnswer> answer(const std::string& display,
                                    const std::vector<std::string>& pictures = {},
                                    const std::string& templateName = "answer") {
    auto a = insert<ZubAnswer>(moc_);
    a->setRequestID("r1");
    a->setSent(nowSeconds());
    a->setReceived(nowSeconds());
    a->setTemplate(templateName);
    a->setDisplayAnswer(display);
    // An empty string still makes an entity: {} means an answer about nothing, while {""} means
    // one entity without a usable address.
    for (const std::string& picture : pictures) {
      auto entity = insert<ZubAnswerEntity>(moc_);
      entity->setImageURL(picture);
      a->answerEntitiesSet().add(entity);
    }
    return a;
  }
  // The card's picture hangs on the main entity, apart from the pictures of the answer entities,
  // so an answer can carry both and the view has to choose.
  void makePersonCard(ZubAnswer& a) {
    auto main = insert<ZubEntity>(moc_);
    main->setImageURL(std::string("https://pictures.example/person.png"));
    auto property = insert<ZubProperty>(moc_);
    property->setKey(std::string("widget"));
    property->setValue(std::string("person"));
    property->setParentEntity(main);
    a.setMainEntity(main);
  }
  // The loader is created afresh for each test, so loader_->pendingCount() counts just the loads
  // that views built here have started.
  std::shared_ptr<ZubAnswerContentView> build(ZubAnswer& a) {
    return ZubAnswerContentView::forAnswer(a, {}, loader_);
  }
  // The parts are joined with nothing between them, so a space or a word lost or doubled where the
  // text is split shows up as a difference from the original string.
  static std::string textOf(const ZubAnswerContentView& view) {
    std::string text;
    for (const auto& part : view.textViews()) text += part->styledText().string();
    return text;
  }

  std::shared_ptr<platform::ManagedObjectContext> moc_;
  testsupport::TempDir images_;
  std::shared_ptr<ui::ImageLoader> loader_;
};

TEST_F(ZubAnswerContentViewTest, ShortTextStandsBesideThePictureInAColumnOfTheInset) {
  auto a = answer("Paris.", {"https://pictures.example/paris.png"});
  auto view = build(*a);

  const auto& picture = view->pictureView();
  ASSERT_TRUE(picture);
  // The picture is flush right, 221 + 60 = 281, and the text column ends at 216, which leaves a
  // gap of 5 points.
  EXPECT_EQ(picture->frame(), ui::Rect(221, 0, 60, 60));
  EXPECT_EQ(picture->contentMode(), ui::ContentMode::ScaleAspectFit);
  EXPECT_TRUE(picture->clipsToBounds());
  // The named image stands in until the fetch ends; the single pending load shows that the fetch
  // has been started.
  EXPECT_EQ(picture->image(), ui::Image::named("generic_detail"));
  EXPECT_EQ(loader_->pendingCount(), 1u);
  ASSERT_EQ(view->textViews().size(), 1u);
  EXPECT_EQ(view->textViews()[0]->frame(), ui::Rect(0, 0, 216, kLine));
  // One line of 18 points is shorter than the picture, so the height comes from the picture and
  // the gap below it: 60 + 5.
  EXPECT_EQ(view->frame(), ui::Rect(0, 0, 281, 65));
  EXPECT_FALSE(view->autoresizesSubviews());
  EXPECT_FALSE(view->showsWaitingText());
}

TEST_F(ZubAnswerContentViewTest, LongTextRunsBesideThePictureThenUnderItWithoutLosingALine) {
  // A line of 216 points holds 28 characters of 7.5 points, which is four of these words, so word1
  // to word16 stand beside the picture and word17 starts the part below.
  const std::string whole = words(60);
  auto a = answer(whole, {"https://pictures.example/paris.png"});
  auto view = build(*a);

  ASSERT_EQ(view->textViews().size(), 2u);
  const auto& beside = view->textViews()[0];
  const auto& under = view->textViews()[1];
  // Lines start at 0, 18, 36 and 54 inside the 65-point column: four lines beside the picture.
  EXPECT_EQ(beside->frame(), ui::Rect(0, 0, 216, 4 * kLine));
  EXPECT_EQ(beside->layoutFrame().lines().size(), 4u);
  // The lower part starts at 72, where the fourth line ends, and not at 65, where the picture
  // column ends; otherwise the two texts would overlap.
  EXPECT_EQ(under->frame().origin, (ui::Point{0, 4 * kLine}));
  EXPECT_EQ(under->frame().width(), 281);
  EXPECT_GT(under->frame().height(), 0);
  EXPECT_EQ(under->frame().height(), under->layoutFrame().height());
  EXPECT_EQ(textOf(*view), whole);
  EXPECT_EQ(view->frame().height(), beside->frame().height() + under->frame().height());
  // The text under the picture uses the full width: fewer lines than at 216 points.
  ui::StyledTextLayout narrow(under->styledText(), 216, *ui::TextMeasurer::current());
  // Of the 44 words left, five fit in the 37 characters of a 281-point line, giving nine lines,
  // against four words a line and eleven lines at 216 points.
  EXPECT_LT(under->layoutFrame().lines().size(), narrow.lines().size());
}

// At 28 characters a line the 14 words break after word4, word8 and word12. The last line starts
// at 54, still inside the column, so nothing is left over for a second text view.
TEST_F(ZubAnswerContentViewTest, TextThatEndsBesideThePictureIsNotSplit) {
  // Four lines at 216 points: 72 points, taller than the column, yet every line shows in it.
  auto a = answer(words(14), {"https://pictures.example/paris.png"});
  auto view = build(*a);

  ASSERT_EQ(view->textViews().size(), 1u);
  EXPECT_EQ(view->textViews()[0]->frame(), ui::Rect(0, 0, 216, 4 * kLine));
  // The height is the larger of text and picture column, here 72 against 65.
  EXPECT_EQ(view->frame().height(), 4 * kLine);
}

// A picture view needs three things together: exactly one entity, a non-empty address, and no
// person card. When one of them fails, the text gets the full 281 points.
TEST_F(ZubAnswerContentViewTest, PictureOnlyForOneEntityWithAnAddressAndNoPersonCard) {
  struct Case {
    const char* what;
    std::vector<std::string> pictures;
    bool personCard;
    bool picture;
  };
  const Case cases[] = {
      {"one entity with a picture", {"https://pictures.example/a.png"}, false, true},
      {"no entity", {}, false, false},
      {"two entities with pictures",
       {"https://pictures.example/a.png", "https://pictures.example/b.png"},
       false,
       false},
      {"one entity with an empty address", {""}, false, false},
      {"a person card shows the picture itself", {"https://pictures.example/a.png"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Forty words are more than the four lines beside a picture can hold, so a single text view in
    // the cases without a picture shows that no room was kept for one.
    auto a = answer(words(40), c.pictures);
    if (c.personCard) makePersonCard(*a);
    auto view = build(*a);
    EXPECT_EQ(view->pictureView() != nullptr, c.picture);
    ASSERT_FALSE(view->textViews().empty());
    EXPECT_EQ(view->textViews()[0]->frame().width(), c.picture ? 216 : 281);
    if (!c.picture) {
      EXPECT_EQ(view->textViews().size(), 1u);
      EXPECT_EQ(view->frame().height(), view->textViews()[0]->frame().height());
    }
  }
}

// The template decides which strings are shown. "answer" reads the display text as markup, "true"
// and "false" put a headline above it, and the two image templates show the spoken text instead.
// Spoken text is taken literally, so "<3" survives. The headline has no full stop although the
// spoken text does, so it is not copied from there.
TEST_F(ZubAnswerContentViewTest, TextChosenByTemplate) {
  struct Case {
    const char* templateName;
    const char* display;
    const char* spoken;
    std::string shown;
  };
  const Case cases[] = {
      {"answer", "It is <b>sunny</b>.", "It is sunny.", "It is sunny."},
      {"true", "Paris is in France.", "Yes.", "Yes\nParis is in France."},
      {"false", "Lyon is not the capital.", "No.", "No\nLyon is not the capital."},
      {"image", "<img src='https://x.example/a.png'/>", "A cat.", "A cat."},
      {"image-list", "Pictures", "Three cats <3", "Three cats <3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateName);
    auto a = answer(c.display, {}, c.templateName);
    a->setSpokenAnswer(std::string(c.spoken));
    auto view = build(*a);
    EXPECT_EQ(textOf(*view), c.shown);
  }
}

// No spoken answer is set here, yet the headline appears. The first character belongs to it, at
// three times the 15 points of the display text that the last character belongs to.
TEST_F(ZubAnswerContentViewTest, YesLineIsLarge) {
  auto a = answer("Paris is in France.", {}, "true");
  auto view = build(*a);
  const auto& text = view->textViews()[0]->styledText();
  EXPECT_EQ(text.attributesAt(0).font.pointSize(), 45);
  EXPECT_EQ(text.attributesAt(text.length() - 1).font.pointSize(), 15);
}

TEST_F(ZubAnswerContentViewTest, WaitingUntilThereIsADisplayTextToShow) {
  struct Case {
    const char* what;
    std::optional<std::string> display;
    bool waiting;
  };
  const Case cases[] = {
      {"no display text", std::nullopt, true},
      {"an empty display text", std::string(), true},
      {"a display text", std::string("Done."), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = answer("x");
    a->setDisplayAnswer(c.display);
    // A spoken answer is present in every case, to show that it does not stand in for a missing
    // display text.
    a->setSpokenAnswer(std::string("Spoken."));
    auto view = build(*a);
    EXPECT_EQ(view->showsWaitingText(), c.waiting);
    EXPECT_EQ(textOf(*view) == "Done.", !c.waiting);
  }
}

TEST_F(ZubAnswerContentViewTest, InlinePictureDecodesWrappedBase64) {
  std::string encoded = platform::Base64::encode(png(3, 2));
  std::string wrapped;
  // Each run of 20 characters is followed by a carriage return, a line feed and a space, so the
  // picture comes out at 3 x 2 only if white space is skipped in decoding.
  for (size_t i = 0; i < encoded.size(); i += 20) wrapped += encoded.substr(i, 20) + "\r\n ";
  auto a = answer("Paris.", {wrapped});
  auto view = build(*a);

  ASSERT_TRUE(view->pictureView());
  ASSERT_TRUE(view->pictureView()->image());
  EXPECT_EQ(view->pictureView()->image()->size(), (ui::Size{3, 2}));
  // The data must not be mistaken for an address: nothing may be queued for fetching.
  EXPECT_EQ(loader_->pendingCount(), 0u);
}

TEST_F(ZubAnswerContentViewTest, BadPicturesShowNothingAndLoadNothing) {
  std::string big = png(2, 2);
  // A real picture followed by padding: only the size limit refuses it.
  std::string padded = big + std::string(1024, '\0');
  ASSERT_TRUE(ZubAnswerContentView::inlinePicture(platform::Base64::encode(padded)));
  // The zero bytes alone reach the limit, so with the picture in front of them the data is over
  // it.
  std::string tooBig = big + std::string(ZubAnswerContentView::kMaxInlinePictureBytes, '\0');
  const std::pair<const char*, std::string> cases[] = {
      {"not Base64 of a picture", "this is not a picture!"},
      {"a single dangling character", "QUJD" + std::string("R")},
      {"a picture past the size limit", platform::Base64::encode(tooBig)},
  };
  for (const auto& [what, address] : cases) {
    SCOPED_TRACE(what);
    auto a = answer("Paris.", {address});
    auto view = build(*a);
    // Refused data keeps the picture view, but empty and grey. This differs from an address that
    // is not fetched, which gets the placeholder image.
    ASSERT_TRUE(view->pictureView());
    EXPECT_FALSE(view->pictureView()->image());
    EXPECT_EQ(view->pictureView()->backgroundColor(), ui::Color(ZubColors::zubLightGreyColor()));
    EXPECT_EQ(loader_->pendingCount(), 0u);
  }
}

TEST_F(ZubAnswerContentViewTest, AddressesThatAreNotFetchedShowThePlaceholderAndAreNotData) {
  // Relative paths count as addresses too, although letters and slashes also occur in Base64.
  // Treated as data, they would end up with the grey background and no image.
  for (const char* address : {"ftp://pictures.example/a.png", "file:///etc/passwd",
                              "/pictures/a.png", "pictures/a.png?size=2"}) {
    SCOPED_TRACE(address);
    auto a = answer("Paris.", {address});
    auto view = build(*a);
    ASSERT_TRUE(view->pictureView());
    EXPECT_EQ(view->pictureView()->image(),
              ui::Image::named(ZubAnswerContentView::kPlaceholderImage));
    EXPECT_EQ(loader_->pendingCount(), 0u);
  }
}

TEST_F(ZubAnswerContentViewTest, WebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://pictures.example/a.png", true},
      {"HTTP://pictures.example/a.png", true},
      {"http:///a.png", false},
      {"ftp://pictures.example/a.png", false},
      {"javascript:alert(1)", false},
      {"iVBORw0KGgo=", false},
      {"", false},
  };
  for (const auto& [address, web] : cases) {
    EXPECT_EQ(ZubAnswerContentView::isWebAddress(address), web) << address;
  }
}

}  // namespace
