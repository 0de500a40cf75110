/*
 * Presses link buttons, selects rows and presses the web search button of a shown conversation,
 * and reads from a recording handler which URLs were opened. A test writes its answers in one
 * store change, shows the conversation and then acts; the answer "first" takes section 0, so the
 * answers under test start at section 1. A pressed link turns white and the others grey until a
 * delayed restore makes them blue again, which is why tests step the main run loop to just before
 * and just after that moment.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RecordingURLHandler.h"
#include "app/ZubColors.h"
#include "app/ZubURLHandler.h"
#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubAnswerTextView.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationLinkRouter.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubProperty.h"
#include "support/ScopedEnvironment.h"
#include "ui/text/LinkButton.h"

namespace conversationtest {
namespace {

using apptest::RecordingURLHandler;

class ConversationLinksTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    ZubURLHandler::setShared(handler_);
  }
  void TearDown() override {
    // A second is longer than the fifth of a second a flash lasts, so a restore still pending from
    // the test runs before the handler and the conversation are taken away.
    platform::RunLoop::main().runFor(1);
    ZubURLHandler::setShared({});
    ConversationFixture::TearDown();
  }

  // The link buttons over the text of the answer in `section`.
  std::vector<std::shared_ptr<ui::LinkButton>> links(size_t section) {
    // Takes the content view of row 0, the answer's header, and keeps only the custom views that
    // are link buttons. The tests index the result in the order of the links in the text.
    std::vector<std::shared_ptr<ui::LinkButton>> found;
    auto content = conversation_->contentViewForIndexPath({section, 0});
    for (const auto& text : content->textViews()) {
      for (const auto& view : text->customViews()) {
        if (auto link = std::dynamic_pointer_cast<ui::LinkButton>(view)) found.push_back(link);
      }
    }
    return found;
  }
  // The colour of every link of the answer's text, in text order.
  std::vector<platform::Rgba> linkColours(size_t section) {
    std::vector<platform::Rgba> colours;
    auto content = conversation_->contentViewForIndexPath({section, 0});
    for (const auto& view : content->textViews()) {
      const ui::StyledText& text = view->styledText();
      for (const auto& link : text.linkRanges()) {
        // The colour at a link's first character stands for the whole link.
        colours.push_back(text.attributesAt(link.range.location).color.components());
      }
    }
    return colours;
  }
  // Sends the touch event straight to the button, without a touch position. The link is routed and
  // recoloured before this returns, as the tests check both without running the loop in between.
  static void press(const std::shared_ptr<ui::LinkButton>& link) {
    link->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }
  // Attaches a key and value record to an entity. It has to be called inside a store change, with
  // the context that created the entity.
  void property(const std::shared_ptr<platform::ManagedObjectContext>& moc,
                const std::shared_ptr<ZubBaseEntity>& entity, const std::string& key,
                const std::string& value) {
    auto record = insert<ZubProperty>(moc);
    record->setKey(key);
    record->setValue(value);
    record->setParentEntity(entity);
  }

  std::shared_ptr<RecordingURLHandler> handler_ = std::make_shared<RecordingURLHandler>();
  // Blue is a link at rest; during a flash the pressed link is white and the others are grey.
  const platform::Rgba blue_ = ZubColors::zubBlueColor();
  const platform::Rgba grey_ = ZubColors::zubGreyBlackColor();
  const platform::Rgba white_ = ui::Color::white().components();
};

TEST_F(ConversationLinksTest, FollowedLinkFlashesForAFifthOfASecondAndIsRouted) {
  apply([&](auto moc) {
    addAnswer(moc, "first");
    addAnswer(moc, "links")
        ->setDisplayAnswer(std::string(
            "See <a href=\"https://x.org/1\">one</a>, <a href=\"https://x.org/2\">two</a> and "
            "<a href=\"https://x.org/3\">three</a>."));
  });
  show();
  auto buttons = links(1);
  ASSERT_EQ(buttons.size(), 3u);
  press(buttons[1]);
  EXPECT_EQ(handler_->routed, std::vector<std::string>{"https://x.org/2"});
  EXPECT_EQ(linkColours(1), (std::vector<platform::Rgba>{grey_, white_, grey_}));
  // The row flashed: selected, then deselected again.
  EXPECT_FALSE(table().indexPathForSelectedRow());
  // Together with the 0.02 below this brackets the restore: at 0.19 seconds the flash still shows,
  // at 0.21 it is over.
  platform::RunLoop::main().runFor(0.19);
  EXPECT_EQ(linkColours(1), (std::vector<platform::Rgba>{grey_, white_, grey_}));
  platform::RunLoop::main().runFor(0.02);
  EXPECT_EQ(linkColours(1), (std::vector<platform::Rgba>{blue_, blue_, blue_}));
  // The restore only recolours; it does not route the link a second time.
  EXPECT_EQ(handler_->routed.size(), 1u);
}

TEST_F(ConversationLinksTest, EntityLinksOpenOnlyWholePhoneNumbers) {
  apply([&](auto moc) {
    addAnswer(moc, "first");
    addAnswer(moc, "entities")
        ->setDisplayAnswer(std::string(
            "Call <a obid=\"[phone number: [&quot;+44 20 7946 0000&quot;]]\">the office</a>, "
            "<a obid=\"[phone number: [&quot;5551234\">a cut link</a> or read about "
            "<a obid=\"[eiffel_tower]\">the tower</a>."));
  });
  show();
  auto buttons = links(1);
  ASSERT_EQ(buttons.size(), 3u);
  // The run loop does not turn between the presses, so each one comes while the previous flash is
  // still on. The colours below show that the latest press takes over: only the third link is
  // white.
  for (const auto& button : buttons) press(button);
  // The first link is whole once its &quot; entities are decoded. The second lacks the closing
  // quote and brackets, and the third names another entity, so neither leaves a record.
  EXPECT_EQ(handler_->routed, std::vector<std::string>{"tel:%2B44%2020%207946%200000"});
  // Every press flashes its link, routed or not.
  EXPECT_EQ(linkColours(1), (std::vector<platform::Rgba>{grey_, grey_, white_}));
  platform::RunLoop::main().runFor(0.2);
  EXPECT_EQ(linkColours(1), (std::vector<platform::Rgba>{blue_, blue_, blue_}));
}

TEST_F(ConversationLinksTest, LinkOfATextNoLongerShownOrAControllerGoneDoesNothing) {
  // The id is carried out of the store change instead of the answer, so that the second change can
  // look the answer up in its own context.
  platform::ObjectID id;
  apply([&](auto moc) {
    addAnswer(moc, "first");
    auto answer = addAnswer(moc, "links");
    answer->setDisplayAnswer(std::string("<a href=\"https://x.org/1\">one</a>"));
    id = answer->objectID();
  });
  show();
  // This pointer keeps the button alive after its text has been replaced; otherwise there would be
  // nothing left to press.
  auto old = links(1).at(0);
  // The answer changes: its text is built afresh and the old link belongs to nothing shown.
  apply([&](auto moc) {
    object<ZubAnswer>(moc, id)->setDisplayAnswer(
        std::string("<a href=\"https://x.org/2\">two</a>"));
  });
  // Called only to fetch the content of the changed answer before the old button is pressed; the
  // buttons found are not needed here.
  links(1);
  press(old);
  EXPECT_TRUE(handler_->routed.empty());

  // A press just before the controller goes: the delayed restore finds nothing to do.
  press(links(1).at(0));
  EXPECT_EQ(handler_->routed, std::vector<std::string>{"https://x.org/2"});
  // Expires only if nothing else owns the controller, so the check below also shows that the
  // pending restore does not keep it alive.
  std::weak_ptr<ZubConversationViewController> weak = conversation_;
  conversation_->view()->removeFromSuperview();
  conversation_.reset();
  EXPECT_TRUE(weak.expired());
  // Runs past the time of the restore, which must cope with its controller being gone.
  platform::RunLoop::main().runFor(1);
}

TEST_F(ConversationLinksTest, RowsAreSelectableByKindAndListRowsOpenTheirTitleLink) {
  apply([&](auto moc) {
    addAnswer(moc, "first");
    // Section 1: an "answer" list, the first entity's title with a link, the second without.
    auto list = addAnswer(moc, "list", true, 2);
    list->answerEntities()[0]->title()->setLink(std::string("https://x.org/item1"));
    // Section 2: a local answer (its header and footer are selectable).
    auto local = addAnswer(moc, "local");
    auto main = insert<ZubEntity>(moc);
    // This property on the main entity is what makes the answer a local one; the header and footer
    // of the other answers refuse selection.
    property(moc, main, "widget", "local");
    local->setMainEntity(main);
    // Section 3: a command list, whose rows open nothing.
    auto command = addAnswer(moc, "command", true, 1);
    command->setTemplate(std::string("command-call"));
    command->answerEntities()[0]->title()->setLink(std::string("https://x.org/command"));
  });
  show();
  ASSERT_EQ(table().numberOfSections(), 4u);
  // Row 0 is the header, then come the list rows, then the footer. Section 1 has two entities and
  // so ends at row 3, while section 2 has no list and ends at row 1.
  struct Case {
    ui::IndexPath path;
    bool selectable;
    std::vector<std::string> routed;  // after selecting it
    // Only the row that opened a link keeps its selection; the other selectable rows are
    // deselected at once.
    bool staysSelected;
  } cases[] = {
      {{1, 0}, false, {}, false},                     // header of a plain answer
      {{1, 1}, true, {"https://x.org/item1"}, true},  // list row with a link
      {{1, 2}, false, {}, false},                     // list row without one
      {{1, 3}, false, {}, false},                     // footer of a plain answer
      {{2, 0}, true, {}, false},                      // header of a local answer
      {{2, 1}, true, {}, false},                      // footer of a local answer
      {{3, 1}, true, {}, false},                      // command list row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.section << "," << c.path.row);
    handler_->routed.clear();
    // An empty result refuses the selection. The test calls the delegate methods itself, in the
    // order of a tap: ask, select, report.
    std::optional<ui::IndexPath> allowed = conversation_->willSelectRowAtIndexPath(table(), c.path);
    EXPECT_EQ(allowed.has_value(), c.selectable);
    if (!allowed) continue;
    EXPECT_EQ(*allowed, c.path);
    // Cleared first, so that finding it true afterwards is the work of this selection.
    conversation_->setShouldScrollUnsolicitedBTW(false);
    table().selectRowAtIndexPath(c.path, false, ui::TableViewScrollPosition::None);
    conversation_->didSelectRowAtIndexPath(table(), c.path);
    EXPECT_TRUE(conversation_->shouldScrollUnsolicitedBTW());
    EXPECT_EQ(handler_->routed, c.routed);
    EXPECT_EQ(table().indexPathForSelectedRow().has_value(), c.staysSelected);
    // The next case must start without a selection, or `staysSelected` would read the one left
    // over from here.
    if (auto selected = table().indexPathForSelectedRow()) {
      table().deselectRowAtIndexPath(*selected, false);
    }
  }
  // Every deselection is allowed.
  EXPECT_EQ(conversation_->willDeselectRowAtIndexPath(table(), {1, 1}),
            std::optional<ui::IndexPath>({1, 1}));
}

TEST_F(ConversationLinksTest, WebSearchButtonAsksForTheQuestionAsOneEscapedValue) {
  testsupport::ScopedEnvironment environment;
  // Without this setting the router offers no search, so it is in place before the footer is
  // built.
  environment.set(ZubConversationLinkRouter::kSearchURLSetting, "https://search.example");
  apply([&](auto moc) {
    addAnswer(moc, "first");
    addAnswer(moc, "fish & chips #1")->setTemplate(std::string("not-understood"));
  });
  show();
  // Never part of the table; at the end it plays the row that has gone.
  auto cell = std::make_shared<ZubConversationAnswerFooterCell>();
  // Brings the footer into view and lays it out, so that the table has a cell to return for it.
  // With no list rows, the footer is row 1.
  table().scrollToRowAtIndexPath({1, 1}, ui::TableViewScrollPosition::Bottom, false);
  table().layoutIfNeeded();
  auto footer = std::dynamic_pointer_cast<ZubConversationAnswerFooterCell>(
      table().cellForRowAtIndexPath({1, 1}));
  ASSERT_TRUE(footer);
  std::shared_ptr<ZubTableCellButton> search;
  for (const auto& view : footer->contentView()->subviews()) {
    if (auto button = std::dynamic_pointer_cast<ZubTableCellButton>(view)) search = button;
  }
  ASSERT_TRUE(search);
  search->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ASSERT_EQ(handler_->routed.size(), 1u);
  EXPECT_NE(handler_->routed[0].find("/search/search.aspx?pc="), std::string::npos);
  // Compares everything from "&q=" to the end, so the question must be the last value. The
  // unescaped & or # would have split it: they appear as %26 and %23.
  EXPECT_EQ(handler_->routed[0].substr(handler_->routed[0].find("&q=")),
            "&q=fish%20%26%20chips%20%231");
  // A button whose row has left the table does nothing.
  search->setTableCell(cell);
  search->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_EQ(handler_->routed.size(), 1u);
}

}  // namespace
}  // namespace conversationtest
