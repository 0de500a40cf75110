/*
 * Checks how the conversation turns an answer's HTML, links and pictures into the content
 * container that its header cell shows. Most tests store answers through apply or save, bring up
 * the table, then fetch the container with contentViewForIndexPath and look into its text views
 * and their custom views. The fixture gives the conversation an image loader with a disk directory
 * of its own, so no picture comes from an earlier test's cache. The last two tests also draw a
 * whole window and measure the memory that decoded pictures take.
 */
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "platform/Base64.h"
#include "platform/HttpClient.h"
#include "support/PictureFixtures.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "ui/DecodedImageMemory.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageDiskCache.h"
#include "ui/ImageLoader.h"
#include "ui/text/LinkButton.h"

namespace conversationtest {
namespace {

// Encodes a test picture: a white disc in the middle of a plain background, with colour parts from
// 0 to 1. For 120 x 90 the disc is centred at (60, 45) with radius 30.
std::string png(int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // 6.3 is slightly more than a full turn in radians (about 6.283), so the disc closes without a
  // gap.
  cairo_arc(cr, w / 2.0, h / 2.0, w / 4.0, 0, 6.3);
  cairo_fill(cr);
  // The drawing context goes first, while the surface must live until its pixels have been
  // encoded.
  cairo_destroy(cr);
  std::string out = testsupport::pngBytes(s);
  cairo_surface_destroy(s);
  return out;
}

// Extends the conversation fixture with a real image loader. SetUp has to hand the loader over
// before a test shows the table, since building the content starts the picture loads.
class ZubConversationContentTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    ui::ImageLoader::Configuration configuration;
    configuration.client = platform::HttpClient::create({"", nullptr});
    configuration.diskDirectory = images_.path() / "images";
    loader_ = ui::ImageLoader::create(configuration);
    conversation_->setImageLoader(loader_);
  }
  void TearDown() override {
    // The base fixture is taken down before this class gives up its own reference to the loader.
    ConversationFixture::TearDown();
    loader_.reset();
  }

  // The header cell of `section` as the table shows it.
  std::shared_ptr<ZubConversationAnswerHeaderCell> header(size_t section) {
    // Gives null when the table has no cell there or the cell is of another type, so callers
    // assert on it first.
    return std::dynamic_pointer_cast<ZubConversationAnswerHeaderCell>(
        table().cellForRowAtIndexPath({section, 0}));
  }

  // Declared before the loader and therefore destroyed after it: the directory outlasts this
  // fixture's reference to the loader.
  testsupport::TempDir images_;
  std::shared_ptr<ui::ImageLoader> loader_;
};

TEST_F(ZubConversationContentTest, RowHeightAndCellShareOneContainerPerAnswer) {
  apply([&](auto moc) {
    auto answer = addAnswer(moc, "welcome");
    answer->setDisplayAnswer(std::string("Hello there."));
  });
  show();
  auto cell = header(0);
  ASSERT_TRUE(cell);
  auto container = conversation_->contentViewForIndexPath({0, 0});
  EXPECT_EQ(container->superview(), cell->contentView()) << "the cell shows another container";
  ui::Rect placed = container->frame();

  // Another row of the same section gives the same container, so the cache goes by answer and not
  // by row.
  EXPECT_EQ(conversation_->contentViewForIndexPath({0, 1}), container);
  // Asks twice on purpose: the height must be repeatable, and the checks after it show that
  // measuring neither rebuilds the container nor moves it.
  EXPECT_EQ(conversation_->heightForRowAtIndexPath(table(), {0, 0}),
            conversation_->heightForRowAtIndexPath(table(), {0, 0}));
  EXPECT_EQ(conversation_->contentViewForIndexPath({0, 0}), container);
  EXPECT_EQ(container->frame(), placed) << "asking for the height moved the text in its cell";

  // An update of the answer builds its container anew.
  platform::ObjectID id = conversation_->answers()[0]->objectID();
  apply([&](auto moc) { object<ZubAnswer>(moc, id)->setDisplayAnswer(std::string("Changed.")); });
  show();
  auto rebuilt = conversation_->contentViewForIndexPath({0, 0});
  // The old container is still held here, so its address cannot have been reused and different
  // pointers really mean a different object.
  EXPECT_NE(rebuilt, container);
  EXPECT_EQ(rebuilt->textViews()[0]->styledText().string(), "Changed.");
}

TEST_F(ZubConversationContentTest,
       ContainerStandsAtItsOriginAndSectionsWithoutAnAnswerGetAnEmptyOne) {
  apply([&](auto moc) { addAnswer(moc, "welcome"); });
  show();
  auto built = conversation_->contentViewForIndexPath({0, 0});
  ASSERT_TRUE(built->superview()) << "the header cell shows it";
  // Once out of the cell, the container can only get its position from the conversation. The next
  // call must return the same cached object, standing at (11, 24).
  built->removeFromSuperview();
  EXPECT_EQ(conversation_->contentViewForIndexPath({0, 0}), built);
  EXPECT_EQ(built->frame().origin, (ui::Point{11, 24}));
  EXPECT_EQ(built->frame().width(), 281);

  // Only section 0 has an answer. Section 5 must still yield a container of the usual 281-point
  // width, with no height and no text.
  auto empty = conversation_->contentViewForIndexPath({5, 0});
  EXPECT_EQ(empty->frame().size, (ui::Size{281, 0}));
  EXPECT_TRUE(empty->textViews().empty());
  EXPECT_NE(conversation_->contentViewForIndexPath({5, 0}), empty) << "cached without an answer";
}

TEST_F(ZubConversationContentTest, TextImagesAndLinksGetTheirViews) {
  apply([&](auto moc) {
    auto answer = addAnswer(moc, "welcome");
    answer->setDisplayAnswer(
        std::string("See <a href='https://example.com/more'>more</a> "
                    "<img src='https://example.com/a.png' width='40' height='30' />"));
  });
  show();
  auto container = conversation_->contentViewForIndexPath({0, 0});
  // The custom views come with images before links, not in text order: the link is written first
  // in the HTML but is found at index 1.
  const auto& views = container->textViews()[0]->customViews();
  ASSERT_EQ(views.size(), 2u);

  auto image = std::dynamic_pointer_cast<ui::ImageView>(views[0]);
  ASSERT_TRUE(image);
  // The remote picture has not arrived, so the view shows the placeholder, already at the 40 x 30
  // size given in the HTML.
  EXPECT_EQ(image->image(), ui::Image::named("generic_detail"));
  EXPECT_EQ(image->contentMode(), ui::ContentMode::ScaleAspectFit);
  EXPECT_TRUE(image->clipsToBounds());
  EXPECT_EQ(image->frame().size, (ui::Size{40, 30}));

  auto link = std::dynamic_pointer_cast<ui::LinkButton>(views[1]);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->url().absoluteString(), "https://example.com/more");
  EXPECT_FALSE(link->guid().empty());
  EXPECT_EQ(link->minimumHitSize(), (ui::Size{25, 25}));
  // The area that takes touches has to reach 25 points each way, however small the link's word is
  // drawn.
  EXPECT_TRUE(link->hitRect().width() >= 25 && link->hitRect().height() >= 25);
  link->sendActionsForControlEvents(ui::ControlEventTouchUpInside);  // reaches the controller
}

TEST_F(ZubConversationContentTest, OtherAttachmentsGetNoView) {
  // The attachment has a URL and a rectangle with room, so its content type alone decides that no
  // view is made.
  auto view = std::make_shared<ui::StyledTextView>();
  ui::TextAttachment other;
  other.contentType = ui::TextAttachment::ContentType::Other;
  other.contentUrl = "https://example.com/movie";
  EXPECT_EQ(conversation_->viewForAttachment(*view, other, ui::Rect(0, 0, 10, 10)), nullptr);
}

// Renders an answer with an inline picture and a text split around it, and a waiting question.
// Set ZUB_SCREENSHOT_DIR to keep the picture (drawn with the real fonts then).
TEST_F(ZubConversationContentTest, DrawsAnAnswerWithItsPicture) {
  const char* screenshots = std::getenv("ZUB_SCREENSHOT_DIR");
  // Has to happen before any answer is laid out, because row heights and line breaks come from the
  // measurer in use at that time.
  if (screenshots) ui::TextMeasurer::setCurrent(nullptr);
  save([&](auto moc) {
    auto welcome = addAnswer(moc, platform::StringTable::localizedString("WELCOME_REQUEST"));
    welcome->setDisplayAnswer(platform::StringTable::localizedString("WELCOME_CANNED_RESPONSE"));
    welcome->setIsFeedbackSentValue(true);
    auto paris = addAnswer(moc, "Tell me about the Eiffel Tower");
    paris->setDisplayAnswer(std::string(
        "The <b>Eiffel Tower</b> is a wrought-iron lattice tower on the Champ de Mars in Paris. "
        "It was designed by the company of Gustave Eiffel and built from 1887 to 1889 as the "
        "entrance to the 1889 World's Fair. It is 330 metres tall, about the height of an "
        "81-storey building, and was the tallest man-made structure in the world for 41 years."));
    auto entity = insert<ZubAnswerEntity>(moc);
    // The picture travels inside the property as Base64 text, so the test needs no download to
    // show it.
    entity->setImageURL(platform::Base64::encode(png(120, 90, 0.15, 0.59, 0.75)));
    paris->answerEntitiesSet().add(entity);
    addAnswer(moc, "How tall is it?", false);
  });
  auto navigation = std::make_shared<ui::NavigationController>();
  navigation->navigationBar()->setBackgroundImage(ui::Image::named("top-bar-conversation"));
  auto window = showInWindow(navigation);
  ui::HeadlessHost host(window);
  conversation_->viewWillAppear(false);
  host.advance(1);
  // Section 1 is the Eiffel Tower answer; the welcome answer before it fills section 0.
  table().scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Top, false);
  host.advance(1);

  auto container = conversation_->contentViewForIndexPath({1, 0});
  ASSERT_TRUE(container->pictureView());
  ASSERT_TRUE(container->pictureView()->image());
  // The picture splits the text in two, one text view for each part.
  EXPECT_EQ(container->textViews().size(), 2u);
  auto picture = window->snapshot();
  ASSERT_TRUE(picture);
  if (screenshots) {
    EXPECT_FALSE(host.screenshot(std::filesystem::path(screenshots) / "answer-picture.png"));
    // The measurer is shared by the whole process, so the fixed one is put back for the tests that
    // follow.
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
  }
}

// An answer of 100 small pictures that all point at one picture of 4096 x 4096 pixels (64 MiB
// decoded whole): each is decoded no larger than it is shown, 10 x 10 points.
TEST_F(ZubConversationContentTest, ManySmallPicturesOfALargePictureTakeLittleMemory) {
  // Replaces the loader from SetUp with one that has a longer time limit and an empty directory.
  // It must be in place before show, which starts the loads.
  ui::ImageLoader::Configuration configuration;
  configuration.client = platform::HttpClient::create({"", nullptr});
  configuration.diskDirectory = images_.path() / "big";
  configuration.limits.maxSeconds = 60;  // what is measured here is memory, not time
  loader_ = ui::ImageLoader::create(configuration);
  conversation_->setImageLoader(loader_);
  // The picture waits in the disk cache, as if downloaded before: its load is a disk read.
  const std::string url = "https://pictures.example/big.png";
  // A second cache object on the loader's own directory, with a limit of 64 MiB. The key has to be
  // the same URL as in the HTML, or the loader would not find the picture.
  ui::ImageDiskCache(loader_->diskDirectory(), 64 << 20)
      .write(url, testsupport::flatPng(4096, 4096, {200, 40, 40, 255}));

  std::string html = "<p>Pictures:</p>";
  for (int i = 0; i < 100; ++i) {
    html += "<img src='" + url + "' width='10' height='10'>";
  }
  apply([&](auto moc) { addAnswer(moc, "welcome")->setDisplayAnswer(html); });
  // The peak is reset after the large PNG has been made and before the table is shown, so only the
  // loads under test count.
  ui::DecodedImageMemory::resetPeak();
  size_t before = ui::DecodedImageMemory::currentBytes();
  show();

  auto container = conversation_->contentViewForIndexPath({0, 0});
  std::vector<std::shared_ptr<ui::ImageView>> pictures;
  for (const auto& view : container->textViews()[0]->customViews()) {
    if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(view)) pictures.push_back(picture);
  }
  ASSERT_EQ(pictures.size(), 100u);
  auto placeholder = ui::Image::named("generic_detail");
  // Loads finish through the main run loop, so the test keeps it turning, for 120 seconds at most,
  // until no view shows the placeholder. A view with a null image would pass this condition too,
  // hence the check in the loop below.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        return std::none_of(pictures.begin(), pictures.end(),
                            [&](const auto& p) { return p->image() == placeholder; });
      },
      120));
  for (const auto& picture : pictures) {
    ASSERT_TRUE(picture->image());
    // The image still reports the full picture's size, although its decoded pixels are only 20
    // across; layout by size is not affected by the smaller decode.
    EXPECT_EQ(picture->image()->size(), (ui::Size{4096, 4096}));
    EXPECT_EQ(picture->image()->pixelWidth(), 20);  // 10 points at scale 2
  }
  // At 4 bytes a pixel, 100 separate copies of 20 x 20 take 160,000 bytes, well below the limit of
  // 1,048,576. A single full decode would take 67,108,864 and fail.
  EXPECT_LT(ui::DecodedImageMemory::peakBytes() - before, 1024u * 1024);
}

}  // namespace
}  // namespace conversationtest
