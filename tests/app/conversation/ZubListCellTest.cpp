/*
 * Checks list rows from the reply that describes them to the views that show them. A JSON reply
 * becomes an answer through listAnswer, and an entity of that answer is handed to a cell. The row
 * height is asked for without a cell, so several tests compare it with what the cell then lays
 * out: the two must agree or text would be cut off. Other tests cover placeholders, image
 * decoding, reuse of a cell and loads that finish late. The expected numbers depend on fixed text
 * metrics.
 */
#include "app/conversation/ZubListCell.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ZubColors.h"
#include "app/cells/ZubEntityImageText.h"
#include "app/conversation/AnswerRecordsFixture.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "ui/Button.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

using nlohmann::json;

// Fixed metrics whose 15-point line is exactly 20 points high.
class TwentyPointLines : public ui::FixedTextMeasurer {
 public:
  // Only size 15 changes; other sizes keep the base metrics. It puts a one-line title exactly on
  // the boundary that the test using this class is about.
  double lineHeight(const ui::Font& font) override {
    return font.pointSize() == 15 ? 20 : ui::FixedTextMeasurer::lineHeight(font);
  }
};

json titled(const std::string& text) { return {{"title", {{"text", text}}}}; }
// Levels 3 and 4 give small lines that add 15 points to a row; the other levels used here give
// large ones that add 21.
json subtitle(int level, const std::string& text = "line") {
  return {{"text", text}, {"level", level}};
}
// Takes the entity by value, so a caller can put the same JSON into several buckets without
// changing its own copy.
json withBucket(json entity, const std::string& bucket) {
  entity["properties"]["bucket"] = json::array({{{"value", bucket}}});
  return entity;
}

// `n` characters of four-letter words.
std::string words(size_t n) {
  std::string text;
  while (text.size() < n) text += "word ";
  // The loop adds whole words and may overshoot, so the text is cut to size: for 36 it builds 40
  // characters and drops the last four.
  return text.substr(0, n);
}

// 36 characters: one line at 278 points, two at 256 (7.5 points a character).
const std::string kThirtySix = words(36);

class ZubListCellTest : public celltest::AnswerRecordsFixture {
 protected:
  std::shared_ptr<ZubAnswerEntity> firstEntity(const std::shared_ptr<ZubAnswer>& answer) {
    return answer->answerEntities().at(0);
  }
  // Picks the subtitle lines out by their tag, in subview order, because they sit in the content
  // view among the cell's other views.
  std::vector<std::shared_ptr<ui::View>> subtitleViews(ZubListCell& cell) {
    std::vector<std::shared_ptr<ui::View>> views;
    for (const auto& view : cell.contentView()->subviews()) {
      if (view->tag() == ZubListCell::kSubtitleTag) views.push_back(view);
    }
    return views;
  }
  // A cell showing `entity`, laid out at the height the table would give it.
  std::shared_ptr<ZubListCell> rowFor(const std::shared_ptr<ZubAnswerEntity>& entity) {
    auto cell = std::make_shared<ZubListCell>();
    // The frame comes first, so that the layout forced below works with the final height. Without
    // that layout call the frames read by the tests might not be set yet.
    cell->setFrame(ui::Rect(0, 0, 320, ZubListCell::cellHeightForEntity(*entity)));
    cell->setEntity(entity);
    cell->layoutIfNeeded();
    return cell;
  }
};

// One row of the height table. The same case checks the computed height and the title of a cell
// built at that height, so the two cannot drift apart unnoticed.
struct HeightCase {
  const char* name;
  json entity;
  const char* layout;  // set after the reply, as a stored model would hold it
  json main;           // the answer's main entity (a card joins the first row to it)
  double height;
  int titleLines;
};

TEST_F(ZubListCellTest, RowHeightAndTitleLinesFollowLayoutTitleSubtitlesAndSections) {
  // A main entity with a widget makes the answer a card. The first row then joins it and is 3
  // points lower: 28 instead of 31.
  json timeCard = {{"properties", {{"widget", json::array({{{"value", "time"}}})}}}};
  json link = {{"title", {{"text", kThirtySix}, {"url", "https://example.com/x"}}}};
  json obidOnly = {{"title", {{"text", kThirtySix}, {"obid", "o1"}}}};
  json profilable = titled(kThirtySix);
  profilable["isProfilable"] = true;
  // Two small lines make 13 + 18 + 2 * 15 = 61, which is above the 54-point minimum of an image
  // row.
  json twoSmall = titled("Cafe");
  twoSmall["subTitles"] = json::array({subtitle(3), subtitle(4)});
  // One large line makes 13 + 18 + 21 = 52, so an image row with it is raised to the minimum of
  // 54.
  json oneLarge = titled("Cafe");
  oneLarge["subTitles"] = json::array({subtitle(5)});
  json otherLevels = titled("Cafe");
  otherLevels["subTitles"] = json::array({subtitle(0), subtitle(1), subtitle(2), subtitle(5)});

  // A plain row is 13 + 18 = 31. A section band adds 24, and so does a second title line, hence 55
  // for either. Titles stop at two lines, and at one in an image row. The band is added after the
  // image row's minimum is applied: 54 + 24 = 78. At 7.5 points a character, 36 characters take
  // 270 points, which fit in 278 but not in 256.
  std::vector<HeightCase> cases = {
      {"one-line text row", titled("Short"), "no-image", json::object(), 31, 1},
      {"joined to a card", titled("Short"), "no-image", timeCard, 28, 1},
      {"starts a section", withBucket(titled("Short"), "Today"), "no-image", json::object(), 55, 1},
      {"two-line title", titled(words(50)), "no-image", json::object(), 55, 2},
      {"three lines still two", titled(words(120)), "no-image", json::object(), 55, 2},
      {"36 characters fit 278", titled(kThirtySix), "no-image", json::object(), 31, 1},
      {"a link keeps 256", link, "no-image", json::object(), 55, 2},
      {"an obid keeps 256", obidOnly, "no-image", json::object(), 55, 2},
      {"profilable keeps 256", profilable, "no-image", json::object(), 55, 2},
      {"image row, two small lines", twoSmall, "image-left", json::object(), 61, 1},
      {"image row, section", withBucket(twoSmall, "Near"), "image-right", json::object(), 85, 1},
      {"image rows at least 54", oneLarge, "", json::object(), 54, 1},
      {"image row, long title, one line", titled(words(80)), "image-left", json::object(), 54, 1},
      {"sectioned image row at least 78", withBucket(titled("A"), "B"), "image-left",
       json::object(), 78, 1},
      {"levels other than 3 and 4 are large", otherLevels, "no-image", json::object(),
       13 + 18 + 4 * 21, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is an answer with a single entity, so the entity is the first row: the one that
    // can join a card, and that starts a section whenever it has a bucket.
    auto entity = firstEntity(listAnswer({c.entity}, c.main));
    entity->setLayout(std::string(c.layout));
    // The flag is set on the record as well as in the reply; entities without the key get false.
    entity->setIsProfilableValue(c.entity.value("isProfilable", false));
    EXPECT_EQ(ZubListCell::cellHeightForEntity(*entity), c.height);
    auto cell = rowFor(entity);
    EXPECT_EQ(cell->titleLabel()->numberOfLines(), c.titleLines);
    // The label is 22 points high per line, although the second line adds 24 to the row.
    EXPECT_EQ(cell->titleLabel()->frame().height(), c.titleLines == 2 ? 44 : 22);
  }
}

TEST_F(ZubListCellTest, ATitleMeasuringExactlyTwentyIsOneLineInHeightAndComposition) {
  // The measurer is replaced before the height is asked for and the cell is built, so both see the
  // same 20-point line.
  ui::TextMeasurer::setCurrent(std::make_shared<TwentyPointLines>());
  json entity = titled("Short");
  entity["subTitles"] = json::array({subtitle(3)});
  auto record = firstEntity(listAnswer({entity}));
  auto cell = rowFor(record);

  // The height reserves what the composition draws: one title line, then the subtitle.
  EXPECT_EQ(ZubListCell::cellHeightForEntity(*record), 13 + 18 + 15);
  EXPECT_EQ(cell->titleLabel()->numberOfLines(), 1);
  auto lines = subtitleViews(*cell);
  ASSERT_EQ(lines.size(), 1u);
  // The title starts at 6 and the subtitle 21 below it, at 27. With the 15 points reserved for a
  // small line it ends at 42, inside the row's 46. Had the layout taken the title for two lines,
  // the subtitle would have been pushed down.
  EXPECT_EQ(lines[0]->frame().y(), 6 + 21);
  EXPECT_LE(lines[0]->frame().maxY(), cell->frame().height());
}

TEST_F(ZubListCellTest, ATwoLineTitleInASectionPlacesTheTitleAndFirstSubtitle) {
  json entity = withBucket(titled(words(50)), "Open now");
  entity["subTitles"] = json::array({subtitle(0, "first"), subtitle(4, "second")});
  json timeCard = {{"properties", {{"widget", json::array({{{"value", "time"}}})}}}};
  struct Case {
    json main;
    double titleY;
    double subtitleY;
    bool divider;
  };
  // Without a card the title's usual top of 6 moves down by the 24-point band to 30. Joined to a
  // card, everything sits 3 points higher: 27 instead of 30, and 70 instead of 73.
  for (const auto& c : {Case{json::object(), 30, 73, true}, Case{timeCard, 27, 70, false}}) {
    auto record = firstEntity(listAnswer({entity}, c.main));
    auto cell = rowFor(record);
    EXPECT_EQ(cell->titleLabel()->frame(), ui::Rect(11, c.titleY, 278, 44));
    auto lines = subtitleViews(*cell);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->frame().y(), c.subtitleY);
    // The first line has level 0 and is large, so the second starts 21 points lower even though it
    // is a small one itself.
    EXPECT_EQ(lines[1]->frame().y(), c.subtitleY + 21);
    EXPECT_FALSE(cell->sectionTitleLabel()->isHidden());
    EXPECT_EQ(cell->sectionTitleLabel()->text(), "Open now");
    // Divider and shadow exclude each other: the divider shows when the section stands alone, the
    // shadow when the row joins a card.
    EXPECT_EQ(cell->sectionTitleDividerView()->isHidden(), !c.divider);
    EXPECT_EQ(cell->subviewShadowView()->isHidden(), c.divider);
  }
}

TEST_F(ZubListCellTest, ASectionStartsWhereTheBucketChanges) {
  json plain = titled("x");
  auto answer =
      listAnswer({withBucket(plain, "A"), withBucket(plain, "A"), plain, withBucket(plain, "B"),
                  withBucket(plain, "B"), withBucket(plain, "A"), withBucket(plain, "a")});
  // A row starts a section when it has a bucket that differs from the row before. The second A
  // repeats, the third row has no bucket, B follows a row without one, and A returns after B. The
  // last row counts because "a" and "A" are different buckets.
  std::vector<bool> expected = {true, false, false, true, false, true, true};
  auto entities = answer->answerEntities();
  ASSERT_EQ(entities.size(), expected.size());
  auto cell = std::make_shared<ZubListCell>();
  for (size_t i = 0; i < entities.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ZubListCell::cellHeightForEntity(*entities[i]), expected[i] ? 55 : 31);
    // One cell takes all the entities in turn, so the band must also be hidden again when a row
    // without a section follows one that has it.
    cell->setEntity(entities[i]);
    EXPECT_EQ(cell->sectionTitleLabel()->isHidden(), !expected[i]);
    EXPECT_EQ(cell->sectionTitleBackgroundView()->isHidden(), !expected[i]);
  }
}

TEST_F(ZubListCellTest, TitleColourWidthAndChevronFollowTheTitleLink) {
  struct Case {
    const char* name;
    json title;
    bool profilable;
    bool blue;
    double width;
    bool chevron;
  };
  // An obid or a web link turns the title blue, only the link brings the chevron, and any of obid,
  // link or profilable narrows the title from 278 to 256.
  std::vector<Case> cases = {
      {"obid only", {{"text", "T"}, {"obid", "o"}}, false, true, 256, false},
      {"link", {{"text", "T"}, {"url", "https://x.example/"}}, false, true, 256, true},
      {"profilable", {{"text", "T"}}, true, false, 256, false},
      {"plain", {{"text", "T"}}, false, false, 278, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json entity = {{"title", c.title}};
    if (c.profilable) entity["isProfilable"] = true;
    auto record = firstEntity(listAnswer({entity}));
    record->setIsProfilableValue(c.profilable);
    auto cell = rowFor(record);
    EXPECT_EQ(cell->titleLabel()->textColor(),
              ui::Color(c.blue ? ZubColors::zubBlueColor() : ZubColors::zubBlackColor()));
    EXPECT_EQ(cell->titleLabel()->frame().width(), c.width);
    EXPECT_EQ(cell->disclosureImageView()->isHidden(), !c.chevron);
  }
}

TEST_F(ZubListCellTest, TheChevronSitsInTheMiddleBelowTheSectionBand) {
  json entity = withBucket({{"title", {{"text", "T"}, {"url", "https://x.example/"}}}}, "Band");
  auto cell = rowFor(firstEntity(listAnswer({entity})));
  // Without this check the comparison below would also pass if both images were null.
  ASSERT_NE(cell->disclosureImageView()->image(), nullptr);
  EXPECT_EQ(cell->disclosureImageView()->image(), ui::Image::named("chevron-inverse"));
  // The row is 55 high with its 24-point band. Half the row is 27.5, and half the band moves the
  // centre down by 12 to 39.5, the middle of the part below the band.
  EXPECT_EQ(cell->disclosureImageView()->center().y, 55.0 / 2 + 12);
  EXPECT_EQ(cell->disclosureImageView()->frame().x(), 271);
}

TEST_F(ZubListCellTest, PlaceholdersFollowTheDisplayHint) {
  struct Case {
    const char* hint;
    const char* image;
  };
  // Spaces and hyphens are interchangeable, as "parking area" and "parking-area" show. The whole
  // hint has to match: "wine 5" has a picture of its own, while "wine" falls back to the generic
  // one.
  std::vector<Case> cases = {
      {"cashpoint", "atm_list"},
      {"pub", "bar_list"},
      {"bar", "bar_list"},
      {"parking area", "car_park_list"},
      {"parking-area", "car_park_list"},
      {"human being", "person_list"},
      {"track-work", "music_track_list"},
      {"wine 5", "wine_list"},
      {"wine", "generic_list"},
      {"Cafe", "generic_list"},
      {"arts or culture venue", "venue_list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(ZubListCell::placeholderImageNameForDisplayHint(std::string(c.hint)), c.image);
    // Checks that the picture itself can be found, since a correct name alone would still leave
    // the row empty.
    EXPECT_TRUE(ui::Image::exists(c.image));
  }
  EXPECT_EQ(ZubListCell::placeholderImageNameForDisplayHint(std::nullopt), "generic_list");

  // Shown in the row when the entity has no picture of its own.
  json entity = titled("Dinner");
  entity["properties"]["display_hint"] = json::array({{{"value", "restaurant"}}});
  auto record = firstEntity(listAnswer({entity}));
  record->setLayout(std::string("image-left"));
  auto cell = rowFor(record);
  EXPECT_FALSE(cell->entityImageView()->isHidden());
  EXPECT_EQ(cell->entityImageView()->image(), ui::Image::named("restaurant_list"));
  // The picture is 41 points square. Its top is (54 - 3) / 2 - 17 = 8.5 in a row of the minimum
  // height.
  EXPECT_EQ(cell->entityImageView()->frame(), ui::Rect(11, (54 - 3) / 2.0 - 17, 41, 41));
}

TEST_F(ZubListCellTest, ImageTextIsFetchedOnlyFromWebAddressesAndDecodedWithinLimits) {
  std::string red = celltest::png(3, 3, 1, 0, 0);
  std::string wrapped = base64(red);
  // The line break goes in after eight characters, and the loop below then strips the padding, so
  // one text tests both tolerances.
  wrapped.insert(8, "\r\n ");  // wrapped and unpadded Base64 still decodes
  while (!wrapped.empty() && wrapped.back() == '=') wrapped.pop_back();
  struct Case {
    const char* name;
    std::string text;
    int width;  // of the picture shown; 0: none, -1: the placeholder
  };
  // Addresses that are not web addresses keep the placeholder, while text taken for image data
  // that cannot be used leaves no picture at all.
  std::vector<Case> cases = {
      {"base64", base64(red), 3},
      {"wrapped base64", wrapped, 3},
      {"not a picture", base64("plain words"), 0},
      {"file address", "file:///etc/passwd", -1},
      {"ftp address", "ftp://img.example/a.png", -1},
      {"relative address", "/img/a.png", -1},
      {"relative address with a query", "img/a.png?w=2", -1},
      {"too long", std::string(ZubEntityImageText::kMaxBase64Length + 4, 'A'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json entity = titled("x");
    entity["image"] = {{"value", c.text}};
    auto cell = rowFor(firstEntity(listAnswer({entity})));
    // Runs the work queued on the main loop before the image is read, so a result delivered there
    // is seen.
    platform::RunLoop::main().runPending();
    auto image = cell->entityImageView()->image();
    if (c.width == 0) {
      EXPECT_EQ(image, nullptr);
    } else if (c.width == -1) {
      EXPECT_EQ(image, ui::Image::named("generic_list"));
    } else {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->pixelWidth(), c.width);
    }
  }
  // No case may leave a load behind, the file, ftp and relative addresses included.
  EXPECT_EQ(loader_->pendingCount(), 0u);
}

TEST_F(ZubListCellTest, ReuseKeepsOneSetOfSubtitleViewsAndTheSameEntityIsLeftAlone) {
  json three = titled("Three");
  three["subTitles"] = json::array({subtitle(0), subtitle(3), subtitle(4)});
  json two = titled("Two");
  two["subTitles"] = json::array({subtitle(0), {{"text", "call"}, {"url", "tel:123"}}});
  auto answer = listAnswer({three, two});
  auto entities = answer->answerEntities();
  auto cell = std::make_shared<ZubListCell>();
  // Counted before any entity is set. Comparing with it later shows that the three old subtitle
  // views were removed and not just hidden.
  size_t fixed = cell->contentView()->subviews().size();

  cell->setEntity(entities[0]);
  EXPECT_EQ(subtitleViews(*cell).size(), 3u);
  cell->setEntity(entities[1]);
  auto shown = subtitleViews(*cell);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(cell->contentView()->subviews().size(), fixed + 2);
  EXPECT_EQ(cell->titleLabel()->text(), "Two");
  EXPECT_NE(dynamic_cast<ui::Button*>(shown[1].get()), nullptr);  // the link line is a button

  cell->setEntity(entities[1]);
  // The pointers are compared, so views rebuilt with the same text would fail here.
  EXPECT_EQ(subtitleViews(*cell), shown);  // nothing made anew
}

TEST_F(ZubListCellTest, ARecordUpdatedInPlaceRebuildsItsRow) {
  json entity = titled("Before");
  entity["subTitles"] = json::array({subtitle(0, "old line")});
  auto record = firstEntity(listAnswer({entity}));
  auto cell = rowFor(record);
  // Keeping the old views alive also keeps their addresses in use, so the pointer comparison below
  // cannot be fooled by a new view allocated in the same place.
  auto before = subtitleViews(*cell);

  record->title()->setText(std::string("After"));
  record->subtitles().at(0)->setLevelValue(4);
  // The cell gets the same record object again. Comparing pointers alone would make it skip the
  // update, so it has to notice that the contents have changed.
  cell->setEntity(record);

  EXPECT_EQ(cell->titleLabel()->text(), "After");
  auto after = subtitleViews(*cell);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  // The line went from level 0 to level 4, so its height is now 15 instead of 21.
  EXPECT_EQ(after[0]->frame().height(), 15);
}

TEST_F(ZubListCellTest, ALateImageLoadNeverLandsInAReusedRow) {
  // The width of 7 identifies this picture; the inline one is 3 wide.
  std::string wide = celltest::png(7, 2, 0, 1, 0);
  cachePicture("https://img.example/slow.png", wide);
  json withPicture = titled("Picture");
  withPicture["image"] = {{"value", "https://img.example/slow.png"}};
  json placeholderOnly = titled("Placeholder");
  placeholderOnly["properties"]["display_hint"] = json::array({{{"value", "cafe"}}});
  json inline3 = titled("Inline");
  inline3["image"] = {{"value", base64(celltest::png(3, 3, 0, 0, 1))}};
  auto answer = listAnswer({withPicture, placeholderOnly, inline3});
  auto entities = answer->answerEntities();
  for (auto& e : entities) e->setLayout(std::string("image-left"));

  // The row is reused once for an entity with only a placeholder and once for one with an inline
  // picture.
  for (size_t next : {1u, 2u}) {
    SCOPED_TRACE(next);
    // The witness of the first round has loaded the picture. Left in the memory cache it could be
    // there at once in the second round, and no load would be late.
    loader_->memoryCache().removeAll();
    auto cell = std::make_shared<ZubListCell>();
    cell->setEntity(entities[0]);
    EXPECT_EQ(cell->entityImageView()->image(), ui::Image::named("generic_list"));
    cell->setEntity(entities[next]);  // reused before the picture has arrived
    auto shown = cell->entityImageView()->image();

    // Another view waiting for the same picture proves that it did arrive.
    auto witness = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 41, 41));
    loader_->setImageWithURL(witness, "https://img.example/slow.png");
    ASSERT_TRUE(waitForPictureWidth(witness, 7));
    // Runs anything still queued for the cell, so a late delivery would have happened before the
    // final comparison.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(cell->entityImageView()->image(), shown);
  }
}

TEST_F(ZubListCellTest, NegativeHeightsAreClampedAndTeardownCancelsTheLoad) {
  cachePicture("https://img.example/a.png", celltest::png(2, 2, 1, 1, 0));
  json entity = withBucket(titled("x"), "Band");
  entity["image"] = {{"value", "https://img.example/a.png"}};
  auto record = firstEntity(listAnswer({entity}));
  auto cell = std::make_shared<ZubListCell>();
  // The band takes 24 points, so 10 would leave -14 for the background below it; the cell has to
  // turn that into 0.
  cell->setFrame(ui::Rect(0, 0, 320, 10));  // lower than the band
  cell->setEntity(record);
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->backgroundView()->frame().height(), 0);
  EXPECT_EQ(loader_->pendingCount(), 1u);
  // This is the only owner of the cell, so its destructor runs here and must withdraw the load it
  // started.
  cell.reset();
  EXPECT_EQ(loader_->pendingCount(), 0u);
}

}  // namespace
