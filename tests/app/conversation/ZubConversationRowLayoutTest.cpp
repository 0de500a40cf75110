/*
 * Checks that the row, header and footer heights the conversation controller reports match what it
 * puts into the views and cells for them. A test saves answers of different shapes in one store
 * change, calls show(), and then asks the controller for a height and for a cell filled for the
 * same section. Most expected values are sums of the parts a row holds, so a failing case points
 * at the part that changed. Tests that go through several conversations delete the old answers and
 * clear the controller before showing the next. The last test works on the table itself, since
 * expanding a list inserts and removes rows.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/cells/ZubTableCellButton.h"
#include "app/cells/ZubTableCellImageView.h"
#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "app/conversation/ZubConversationByTheWayCell.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationModel.h"
#include "app/conversation/ZubConversationRepeaterView.h"
#include "app/conversation/ZubConversationTimeSubview.h"
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubProperty.h"
#include "ui/Label.h"

namespace conversationtest {
namespace {

// Whether `image` is (a stretched copy of) the art named `name`.
bool isArt(const std::shared_ptr<ui::Image>& image, const std::string& name) {
  auto art = ui::Image::named(name);
  // Compares the shared surface and not the image object, because a stretched copy is a different
  // object over the same surface. Missing art or a missing image gives false.
  return art && image && image->surface() == art->surface();
}

// Looks at direct children only and keeps their order, so index 0 is the first matching child.
// Subclasses of T match too, because the test is a dynamic cast.
template <class T>
std::vector<std::shared_ptr<T>> subviewsOfType(const ui::View& view) {
  std::vector<std::shared_ptr<T>> found;
  for (const auto& child : view.subviews()) {
    if (auto typed = std::dynamic_pointer_cast<T>(child)) found.push_back(typed);
  }
  return found;
}

// Takes the last label among the direct children. It returns null when there is none, so callers
// assert on it before reading the label.
std::shared_ptr<ui::Label> labelOf(const ui::View& button) {
  auto labels = subviewsOfType<ui::Label>(button);
  return labels.empty() ? nullptr : labels.back();
}

class ConversationRowLayoutTest : public ConversationFixture {
 protected:
  void property(const std::shared_ptr<platform::ManagedObjectContext>& moc,
                const std::shared_ptr<ZubBaseEntity>& entity, const std::string& key,
                const std::string& value) {
    auto record = insert<ZubProperty>(moc);
    record->setKey(key);
    record->setValue(value);
    record->setParentEntity(entity);
  }
  // Gives the answer a card ("time", "person" or "local").
  void setWidget(const std::shared_ptr<platform::ManagedObjectContext>& moc,
                 const std::shared_ptr<ZubAnswer>& answer, const std::string& widget) {
    // The card kind is a "widget" property on the main entity, a separate record from the answer's
    // list entities. An answer can therefore have a card and no list, or both.
    auto main = insert<ZubEntity>(moc);
    property(moc, main, "widget", widget);
    answer->setMainEntity(main);
  }
  void locate(const std::shared_ptr<platform::ManagedObjectContext>& moc,
              const std::shared_ptr<ZubAnswer>& answer) {
    // Only the first entity gets coordinates, so a list of three places has one located entity,
    // and that has to be enough for a map button. The answer needs at least one entity, as front()
    // on an empty list is undefined.
    auto entity = answer->answerEntities().front();
    property(moc, entity, "latitude", "48.85");
    property(moc, entity, "longitude", "2.35");
  }

  double height(ui::IndexPath path) {
    return conversation_->heightForRowAtIndexPath(table(), path);
  }
  // The footer comes after any list rows, so its index varies with the answer and is asked from
  // the model: a collapsed local list with five rows has it at 6.
  size_t footerRow(size_t section) {
    return ZubConversationModel::footerRowForAnswer(*conversation_->answers()[section]);
  }
  // A header cell filled for `section`, and the height of its text container.
  std::shared_ptr<ZubConversationAnswerHeaderCell> header(size_t section, double* textHeight) {
    auto cell = std::make_shared<ZubConversationAnswerHeaderCell>();
    conversation_->configureAnswerHeaderCell(cell, {section, 0});
    const auto& subviews = cell->contentView()->subviews();
    EXPECT_FALSE(subviews.empty());
    // EXPECT with a check is used here because ASSERT returns without a value, which a function
    // returning a cell cannot do. If the cell has no subviews, textHeight keeps the caller's 0.
    if (!subviews.empty()) {
      EXPECT_EQ(subviews[0]->frame().origin, (ui::Point{11, 24}));
      *textHeight = subviews[0]->frame().height();
    }
    return cell;
  }
  std::shared_ptr<ZubConversationAnswerFooterCell> footer(size_t section) {
    auto cell = std::make_shared<ZubConversationAnswerFooterCell>();
    conversation_->configureAnswerFooterCell(cell, {section, footerRow(section)});
    return cell;
  }
};

// The welcome words alone do not remove a header: the first answer gets none, while the same words
// in section 3 get the usual 18 + 30. An empty question still has a view, only 2 points high and
// without a bubble.
TEST_F(ConversationRowLayoutTest, QuestionHeadersLeaveOutTheWelcomeAnswer) {
  std::string welcome = platform::StringTable::localizedString("WELCOME_REQUEST");
  save([&](auto moc) {
    addAnswer(moc, welcome);
    addAnswer(moc, "");
    addAnswer(moc, "Hi");
    addAnswer(moc, welcome);  // the same words asked later are a question like any other
  });
  show();
  struct Case {
    size_t section;
    double height;
    bool hasView;
    bool showsBubble;
  };
  const Case cases[] = {
      {0, 0, false, false},
      {1, 2, true, false},
      {2, 18 + 30, true, true},
      {3, 18 + 30, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(conversation_->heightForHeaderInSection(table(), c.section), c.height);
    auto view = std::dynamic_pointer_cast<ZubConversationRepeaterView>(
        conversation_->viewForHeaderInSection(table(), c.section));
    ASSERT_EQ(view != nullptr, c.hasView);
    if (view) {
      view->layoutIfNeeded();
      EXPECT_EQ(!view->backgroundView()->isHidden(), c.showsBubble);
    }
  }
  // The question fills the bubble across the row.
  auto hi = std::dynamic_pointer_cast<ZubConversationRepeaterView>(
      conversation_->viewForHeaderInSection(table(), 2));
  hi->layoutIfNeeded();
  EXPECT_EQ(hi->backgroundView()->frame(), ui::Rect(8, 0, 304, 48));
  EXPECT_EQ(hi->questionLabel()->text(), "Hi");
  // No section: nothing.
  EXPECT_EQ(conversation_->heightForHeaderInSection(table(), 9), 0);
  EXPECT_EQ(conversation_->viewForHeaderInSection(table(), 9), nullptr);
}

// A section footer is 20 points high, or 14 under the newest of several answers while its feedback
// has not been sent. A single answer keeps 20, although its feedback is not sent either.
TEST_F(ConversationRowLayoutTest, SectionFootersAreShorterUnderTheNewestAnswerAwaitingFeedback) {
  struct Case {
    const char* name;
    size_t answers;
    bool lastFeedbackSent;
    std::vector<double> footers;
  };
  const Case cases[] = {
      {"one answer", 1, false, {20}},
      {"newest awaits feedback", 3, false, {20, 20, 14}},
      {"newest has feedback", 2, true, {20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save([&](auto moc) {
      auto fetched = main_->executeFetchRequest(platform::FetchRequest("Answer"));
      for (const auto& answer : fetched.value()) {
        // The answers are fetched in the main context but deleted in the one passed to save(). A
        // managed object belongs to its own context, so it is looked up again there by its ID.
        moc->deleteObject(moc->objectWithID(answer->objectID()));
      }
      for (size_t i = 0; i < c.answers; ++i) {
        addAnswer(moc, "Q" + std::to_string(i), true, 0, i + 1 == c.answers && c.lastFeedbackSent);
      }
    });
    // Drops what the controller holds from the case before; the count asserted below would show
    // answers left over.
    conversation_->clearConversation();
    show();
    ASSERT_EQ(conversation_->answers().size(), c.answers);
    for (size_t s = 0; s < c.answers; ++s) {
      EXPECT_EQ(conversation_->heightForFooterInSection(table(), s), c.footers[s]) << s;
      auto spacer = conversation_->viewForFooterInSection(table(), s);
      ASSERT_TRUE(spacer);
      EXPECT_EQ(spacer->frame(), ui::Rect(0, 0, 320, c.footers[s]));
      EXPECT_FALSE(spacer->isAccessibilityElement());
    }
  }
}

// Four images go in a row of 68 points, and those past the twelfth are left out: 7 images need two
// rows, 136, while 13 are cut to 12 and need three, 204.
TEST_F(ConversationRowLayoutTest, ImageListsReserveRowsOf68AndShowAtMost12Images) {
  struct Case {
    size_t images;
    double reserved;
  };
  const Case cases[] = {{3, 68}, {4, 136}, {7, 136}, {8, 204}, {13, 204}};
  save([&](auto moc) {
    for (const Case& c : cases) {
      auto answer = addAnswer(moc, std::to_string(c.images) + " pictures", true, c.images);
      answer->setTemplate(std::string("image-list"));
    }
  });
  show();
  for (size_t section = 0; section < std::size(cases); ++section) {
    const Case& c = cases[section];
    SCOPED_TRACE(c.images);
    double text = 0;
    auto cell = header(section, &text);
    EXPECT_EQ(height({section, 0}), text + 24 + c.reserved);
    auto buttons = subviewsOfType<ZubTableCellButton>(*cell->contentView());
    size_t shown = std::min<size_t>(c.images, 12);
    ASSERT_EQ(buttons.size(), shown);
    double top = 24 + text + 5;
    for (size_t i = 0; i < shown; ++i) {
      SCOPED_TRACE(i);
      // Columns are 74 points apart and rows 68. Image 5 falls in column 1 of row 1, so its x is
      // 74 + 11 = 85 and its y is top + 68.
      EXPECT_EQ(buttons[i]->frame(), ui::Rect(static_cast<double>(i % 4) * 74 + 11,
                                              top + static_cast<double>(i / 4) * 68, 60, 60));
      EXPECT_EQ(buttons[i]->tag(), static_cast<long>(i));
      EXPECT_EQ(buttons[i]->tableCell(), cell);
      EXPECT_TRUE(isArt(buttons[i]->image(ui::ControlStateNormal), "generic_detail"));
    }
    // Every image stays within the row the height reserves.
    EXPECT_LE(buttons.back()->frame().maxY(), height({section, 0}));
  }
}

// A located answer gets a map button for 53 more points, and a list adds 5. A card takes the
// button's place even when the answer has coordinates, and adds 9 plus its own height. That height
// is asked from the card's class, so these cases follow a change to it.
TEST_F(ConversationRowLayoutTest, LocatedAnswersGetAMapButtonUnlessTheyHaveACard) {
  struct Case {
    const char* name;
    size_t entities;
    bool located;
    const char* widget;  // nullptr: no card
    double extra;        // over text + 24
    bool mapButton;
  };
  const Case cases[] = {
      {"one place", 1, true, nullptr, 53, true},
      {"list of places", 3, true, nullptr, 5 + 53, true},
      {"place with a time card", 1, true, "time", 9 + ZubConversationTimeSubview::height(), false},
      {"place with a local card", 2, true, "local", 9 + ZubConversationLocalSubview::height(),
       false},
      {"no place", 1, false, nullptr, 0, false},
      {"list, no place", 2, false, nullptr, 5, false},
  };
  save([&](auto moc) {
    for (const Case& c : cases) {
      auto answer = addAnswer(moc, c.name, true, c.entities);
      if (c.located) locate(moc, answer);
      if (c.widget) setWidget(moc, answer, c.widget);
    }
  });
  show();
  for (size_t section = 0; section < std::size(cases); ++section) {
    const Case& c = cases[section];
    SCOPED_TRACE(c.name);
    double text = 0;
    auto cell = header(section, &text);
    EXPECT_EQ(height({section, 0}), text + 24 + c.extra);
    auto buttons = subviewsOfType<ZubTableCellButton>(*cell->contentView());
    ASSERT_EQ(buttons.size(), c.mapButton ? 1u : 0u);
    if (c.mapButton) {
      // The button's y is the same for one place and for a list; the list's 5 points only make the
      // row higher.
      double y = 24 + text + 5 + 5;
      EXPECT_EQ(buttons[0]->frame(), ui::Rect(229, y, 63, 44));
      EXPECT_TRUE(isArt(buttons[0]->backgroundImage(ui::ControlStateNormal), "map"));
      EXPECT_TRUE(isArt(buttons[0]->backgroundImage(ui::ControlStateHighlighted), "map-highlight"));
      EXPECT_EQ(buttons[0]->tableCell(), cell);
    }
    EXPECT_EQ(cell->accessibilityLabel(), conversation_->answers()[section]->speechText());
  }
}

// A footer has 14 points at its base. A list adds 2, and a time card adds 20 and lowers the base
// to 8, so a time card over a long list gives 20 + 2 + 8 = 30. The two templates with a web search
// add 40 and raise the base to 16, even under a time card. A local list adds 20 for its toggle
// only when it is long: seven places have it, five do not.
TEST_F(ConversationRowLayoutTest, FooterHeightsAddExtrasCardStripsListsAndFeedbackRoom) {
  struct Case {
    const char* name;
    const char* templateName;
    size_t entities;
    const char* widget;
    double height;
    bool subviewFooter;
  };
  const Case cases[] = {
      {"plain", "answer", 0, nullptr, 14, false},
      {"one entity", "answer", 1, nullptr, 14, false},
      {"list", "answer", 3, nullptr, 2 + 14, false},
      {"command list", "command-call", 1, nullptr, 2 + 14, false},
      {"not understood", "not-understood", 0, nullptr, 40 + 16, false},
      {"understood", "understood", 0, nullptr, 40 + 16, false},
      {"time card", "answer", 0, "time", 20 + 8, true},
      {"time card and long list", "answer", 8, "time", 20 + 2 + 8, true},
      {"short local list", "answer", 5, "local", 2 + 14, false},
      {"long local list", "answer", 7, "local", 20 + 2 + 14, false},
      {"not understood with a time card", "not-understood", 0, "time", 40 + 20 + 16, true},
  };
  save([&](auto moc) {
    for (const Case& c : cases) {
      auto answer = addAnswer(moc, c.name, true, c.entities);
      answer->setTemplate(std::string(c.templateName));
      if (c.widget) setWidget(moc, answer, c.widget);
    }
    // Takes the place of the newest answer, so that no case above gets the 50 points kept for
    // feedback.
    addAnswer(moc, "The newest, answered", true, 0, true);
  });
  show();
  for (size_t section = 0; section < std::size(cases); ++section) {
    const Case& c = cases[section];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(height({section, footerRow(section)}), c.height);
    auto cell = footer(section);
    EXPECT_EQ(cell->isSubviewFooter(), c.subviewFooter);
    EXPECT_FALSE(cell->hasFeedback());
    // What the footer holds fits in it.
    for (const auto& view : cell->contentView()->subviews()) {
      // Hidden views take no visible room, so their frames may run past the row.
      if (!view->isHidden()) {
        EXPECT_LE(view->frame().maxY(), c.height);
      }
    }
  }
}

// The newest of several answers keeps 50 points for feedback even while it is still waiting, so
// its row stays at 64 when the answer arrives and the feedback view appears. The room is gone once
// feedback is sent, and an only answer has none.
TEST_F(ConversationRowLayoutTest, NewestAnswerKeepsRoomForFeedbackAndShowsItOnceReceived) {
  struct Case {
    const char* name;
    size_t answers;
    bool received;
    bool feedbackSent;
    double height;
    bool feedback;
  };
  const Case cases[] = {
      {"received", 2, true, false, 14 + 50, true},
      {"waiting", 2, false, false, 14 + 50, false},
      {"feedback sent", 2, true, true, 14, false},
      {"only answer", 1, true, false, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save([&](auto moc) {
      auto fetched = main_->executeFetchRequest(platform::FetchRequest("Answer"));
      for (const auto& answer : fetched.value()) {
        moc->deleteObject(moc->objectWithID(answer->objectID()));
      }
      for (size_t i = 0; i + 1 < c.answers; ++i) addAnswer(moc, "Earlier");
      addAnswer(moc, "Newest", c.received, 0, c.feedbackSent);
    });
    conversation_->clearConversation();
    show();
    size_t newest = c.answers - 1;
    EXPECT_EQ(height({newest, footerRow(newest)}), c.height);
    auto cell = footer(newest);
    EXPECT_EQ(cell->hasFeedback(), c.feedback);
    EXPECT_EQ(cell->feedbackView()->isHidden(), !c.feedback);
    if (c.answers > 1) {
      EXPECT_EQ(height({0, footerRow(0)}), 14);
      EXPECT_FALSE(footer(0)->hasFeedback());
    }
  }
}

// The question is the user's own text and may hold format specifiers. They have to reach the title
// and the accessibility label unchanged; used as a format string they would be replaced or would
// read arguments that do not exist.
TEST_F(ConversationRowLayoutTest, WebSearchShowsTheQuestionAsPlainText) {
  struct Case {
    const char* templateName;
    const char* question;
    size_t entities;
    double y;
  };
  const Case cases[] = {
      {"not-understood", "Is 100% of %@ %d %s%n here?", 0, 5},
      {"understood", "%@", 0, 5},
      {"not-understood", "plain words", 0, 5},
  };
  save([&](auto moc) {
    for (const Case& c : cases) {
      auto answer = addAnswer(moc, c.question, true, c.entities);
      answer->setTemplate(std::string(c.templateName));
    }
    addAnswer(moc, "The newest", true, 0, true);
  });
  show();
  for (size_t section = 0; section < std::size(cases); ++section) {
    const Case& c = cases[section];
    SCOPED_TRACE(c.question);
    std::string title = "Search the web for “" + std::string(c.question) + "”";
    auto cell = footer(section);
    auto buttons = subviewsOfType<ZubTableCellButton>(*cell->contentView());
    ASSERT_EQ(buttons.size(), 1u);
    auto search = buttons[0];
    // The button ends at 5 + 51 = 56, which is the 40 + 16 the footer's height reserves for these
    // templates.
    EXPECT_EQ(search->frame(), ui::Rect(0, c.y, 304, 51));
    EXPECT_EQ(search->tableCell(), cell);
    EXPECT_EQ(search->accessibilityLabel(), title);
    ASSERT_TRUE(labelOf(*search));
    EXPECT_EQ(labelOf(*search)->text(), title);
    EXPECT_TRUE(isArt(search->backgroundImage(ui::ControlStateNormal), "btw-only"));
    EXPECT_TRUE(isArt(search->backgroundImage(ui::ControlStateHighlighted), "btw-only-highlight"));
  }
  // A question made only of specifiers shows that the inserted text is not scanned again for
  // something to replace.
  EXPECT_EQ(ZubConversationViewController::searchTitleForInputText("%@%@"),
            "Search the web for “%@%@”");
}

TEST_F(ConversationRowLayoutTest, ListAnswersFooterStartsWithTheListBackground) {
  save([&](auto moc) {
    auto answer = addAnswer(moc, "Cafés", true, 3);
    answer->setTemplate(std::string("command-find"));
    addAnswer(moc, "Plain");
  });
  show();
  auto list = footer(0);
  auto images = subviewsOfType<ui::ImageView>(*list->contentView());
  ASSERT_FALSE(images.empty());
  EXPECT_TRUE(isArt(images[0]->image(), "conversation-list-background"));
  // The background is the first image view among the cell's children and spans the top 10 points
  // of the footer.
  EXPECT_EQ(images[0]->frame(), ui::Rect(0, 0, 304, 10));
  // Reused for an answer without a list: the background goes with the cell's clean-up.
  list->prepareForReuse();
  conversation_->configureAnswerFooterCell(list, {1, footerRow(1)});
  for (const auto& view : list->contentView()->subviews()) {
    EXPECT_TRUE(view == list->feedbackView() || view == list->watermarkView());
  }
}

// The art follows the position in the group: a lone button takes "only", otherwise the ends take
// "first" and "last". The long title has 55 characters, 357.5 points at 6.5 each, too wide for
// 255, so it stays at 13 points on two lines. A title that fits on one line is shown larger, at
// 15.
TEST_F(ConversationRowLayoutTest, ExtraButtonsTakeTheirGroupsArtAndFitTheirTitle) {
  // Measured in 13-point type, 6.5 points a character within 255: one line, then two.
  std::string shortTitle = "Search the web";
  std::string longTitle = "Search the web for a question long enough for two lines";
  struct Case {
    size_t position, total;
    const std::string* title;
    const char* art;
    double fontSize;
    int lines;
    ui::Rect frame;
  };
  const Case cases[] = {
      {0, 1, &shortTitle, "btw-only", 15, 1, {11, 19, 255, 21}},
      {0, 3, &shortTitle, "btw-first", 15, 1, {11, 19, 255, 21}},
      {1, 3, &shortTitle, "btw-middle", 15, 1, {11, 18, 255, 21}},
      {2, 3, &shortTitle, "btw-last", 15, 1, {11, 18, 255, 21}},
      {0, 1, &longTitle, "btw-only", 13, 2, {11, 11, 255, 36}},
      {1, 2, &longTitle, "btw-last", 13, 2, {11, 13, 255, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.total) + " " + c.art);
    auto button = ZubConversationViewController::extraButtonForPosition(
        c.position, c.total, std::weak_ptr<ZubConversationViewController>(conversation_),
        &ZubConversationViewController::handleSearchLink, *c.title);
    EXPECT_EQ(button->frame(), ui::Rect(0, 0, 304, 51));
    // The highlighted look comes from art of its own, so the button must not alter the normal
    // image as well.
    EXPECT_FALSE(button->adjustsImageWhenHighlighted());
    EXPECT_TRUE(isArt(button->backgroundImage(ui::ControlStateNormal), c.art));
    EXPECT_TRUE(isArt(button->backgroundImage(ui::ControlStateHighlighted),
                      std::string(c.art) + "-highlight"));
    auto label = labelOf(*button);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->font().pointSize(), c.fontSize);
    EXPECT_EQ(label->numberOfLines(), c.lines);
    EXPECT_EQ(label->frame(), c.frame);
    EXPECT_EQ(label->textColor(), ui::Color::white());
    // The chevron lights up with the button.
    auto chevrons = subviewsOfType<ZubTableCellImageView>(*button);
    ASSERT_EQ(chevrons.size(), 1u);
    // The label ends at 11 + 255 = 266, which leaves 5 points before the chevron.
    EXPECT_EQ(chevrons[0]->frame().origin, (ui::Point{271, 20}));
    EXPECT_EQ(chevrons[0]->parentCellButton(), button);
    button->setHighlighted(true);
    EXPECT_TRUE(chevrons[0]->isHighlighted());
    button->setHighlighted(false);
    EXPECT_FALSE(chevrons[0]->isHighlighted());
  }
}

// All items share one row. Each button is its text plus 35 points, 18 + 35 = 53 and 36 + 35 = 71,
// and is followed by a gap of 13. The first starts at 6, so the second starts at 6 + 53 + 13 = 72.
TEST_F(ConversationRowLayoutTest, ByTheWayRowStacksTheItemsButtonsAndRebuildsAChangedOne) {
  // The ID is kept and not the record, because the later change runs in another apply() and finds
  // the item again in the context given there.
  platform::ObjectID second;
  apply([&](auto moc) {
    addByTheWay(moc, "Short");  // one line of 18: 53
    second = addByTheWay(moc, "A remark that runs well past the width of one line")
                 ->objectID();  // two lines: 71
  });
  show();
  ASSERT_EQ(table().numberOfSections(), 1u);
  EXPECT_EQ(height({0, 0}), 53 + 13 + 71 + 13);
  auto cell = std::make_shared<ZubConversationByTheWayCell>();
  conversation_->configureByTheWayCell(cell, {0, 0});
  auto buttons = subviewsOfType<ZubUnsolicitedByTheWayButton>(*cell->contentView());
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->frame(), ui::Rect(8, 6, 304, 53));
  EXPECT_EQ(buttons[1]->frame(), ui::Rect(8, 72, 304, 71));
  EXPECT_EQ(buttons[0]->tableCell(), cell);
  EXPECT_EQ(buttons[1]->accessibilityLabel(), "A remark that runs well past the width of one line");

  // The same items keep their buttons; a changed item gets a new one with its new text.
  conversation_->configureByTheWayCell(cell, {0, 0});
  // Compares button identity. The buttons vector holds the first set alive, so equal pointers
  // really mean the same object and not a new one at a reused address.
  EXPECT_EQ(subviewsOfType<ZubUnsolicitedByTheWayButton>(*cell->contentView())[0], buttons[0]);
  apply([&](auto moc) { object<ZubByTheWay>(moc, second)->setText(std::string("Now short")); });
  // The height follows the new text before the cell is filled again: 53 + 13 + 53 + 13 = 132.
  EXPECT_EQ(height({0, 0}), 53 + 13 + 53 + 13);
  conversation_->configureByTheWayCell(cell, {0, 0});
  auto rebuilt = subviewsOfType<ZubUnsolicitedByTheWayButton>(*cell->contentView());
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[0], buttons[0]);
  EXPECT_EQ(rebuilt[1]->accessibilityLabel(), "Now short");
  EXPECT_EQ(rebuilt[1]->frame(), ui::Rect(8, 72, 304, 53));
}

// A collapsed local list shows five places and its toggle counts the rest, with the singular for
// one: 7 - 5 = 2 results, 6 - 5 = 1 result. The row counts are the header, the listed places and
// the footer, so seven places go from 7 rows to 9.
TEST_F(ConversationRowLayoutTest, ExpandToggleOfALongLocalListShowsAndHidesTheRest) {
  struct Case {
    size_t entities;
    const char* templateName;
    const char* collapsedTitle;
    size_t collapsedRows, expandedRows;
  };
  const Case cases[] = {
      {7, "answer", "Show 2 more results", 1 + 5 + 1, 1 + 7 + 1},
      {6, "answer", "Show 1 more result", 1 + 5 + 1, 1 + 6 + 1},
      // No list rows to show: the toggle changes only its own state.
      {7, "local-results", "Show 2 more results", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entities) + " " + c.templateName);
    save([&](auto moc) {
      auto fetched = main_->executeFetchRequest(platform::FetchRequest("Answer"));
      for (const auto& answer : fetched.value()) {
        moc->deleteObject(moc->objectWithID(answer->objectID()));
      }
      auto answer = addAnswer(moc, "Restaurants", true, c.entities);
      answer->setTemplate(std::string(c.templateName));
      setWidget(moc, answer, "local");
    });
    conversation_->clearConversation();
    show();
    ASSERT_EQ(table().numberOfRowsInSection(0), c.collapsedRows);
    // The footer's index is worked out on each call because expanding moves it, from row 6 to row
    // 8 with seven places. The table hands out a cell only for a row it currently shows, hence the
    // scrolling and layout first, and null if the cell or its button is absent.
    auto toggleIn = [&]() -> std::shared_ptr<ZubTableCellButton> {
      // The card makes the header row tall: the footer row shows once scrolled to.
      table().scrollToRowAtIndexPath({0, footerRow(0)}, ui::TableViewScrollPosition::Bottom, false);
      table().layoutIfNeeded();
      auto cell = table().cellForRowAtIndexPath({0, footerRow(0)});
      if (!cell) return nullptr;
      auto buttons = subviewsOfType<ZubTableCellButton>(*cell->contentView());
      return buttons.empty() ? nullptr : buttons[0];
    };
    // The places on the card in the header row.
    auto cardPlaces = [&]() -> size_t {
      table().scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
      table().layoutIfNeeded();
      auto cell = table().cellForRowAtIndexPath({0, 0});
      if (!cell) return 0;
      auto cards = subviewsOfType<ZubConversationLocalSubview>(*cell->contentView());
      return cards.empty() ? 0 : cards[0]->data().size();
    };
    // The chevron stays clear of the title, which ends left of it.
    auto expectChevronBesideTitle = [](ZubTableCellButton& toggle) {
      toggle.layoutIfNeeded();
      ui::Rect title = toggle.titleLabel()->frame();
      ui::Rect chevron = toggle.imageView()->frame();
      ASSERT_GT(chevron.width(), 0);
      EXPECT_LE(title.maxX(), chevron.minX()) << toggle.currentTitle();
      EXPECT_GE(title.width(), toggle.titleLabel()->sizeThatFits({0, 0}).width)
          << "the title is shown whole";
      EXPECT_LE(chevron.maxX(), toggle.bounds().width());
      EXPECT_NEAR(chevron.minX(), 273, 1);
    };
    EXPECT_EQ(cardPlaces(), 5u);
    auto toggle = toggleIn();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->frame(), ui::Rect(0, 0, 304, 36));
    EXPECT_EQ(toggle->currentTitle(), c.collapsedTitle);
    EXPECT_FALSE(toggle->isSelected());
    expectChevronBesideTitle(*toggle);

    toggle->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(conversation_->answers()[0]->isExpanded());
    // The rows inserted or removed have to add up to the counts the data source reports
    // afterwards; an update that did not would be recorded as an error.
    EXPECT_FALSE(table().lastUpdateError());
    EXPECT_EQ(table().numberOfRowsInSection(0), c.expandedRows);
    expectTableMatchesDataSource();
    // Expanding also changes the card in the header row, which goes from five places to all of
    // them. This holds for the template without list rows too, where the row count stays at 2.
    EXPECT_EQ(cardPlaces(), c.entities);
    // Looked up again because the update may have given the footer row another cell with a new
    // button.
    toggle = toggleIn();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isSelected());
    EXPECT_EQ(toggle->currentTitle(), "Show fewer results");
    expectChevronBesideTitle(*toggle);

    // A second tap has to undo the first completely: the flag, the row count and the five places
    // on the card.
    toggle->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(conversation_->answers()[0]->isExpanded());
    EXPECT_EQ(table().numberOfRowsInSection(0), c.collapsedRows);
    expectTableMatchesDataSource();
    EXPECT_EQ(cardPlaces(), 5u);
  }
}

}  // namespace
}  // namespace conversationtest
