#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/cells/ZubTableCellButton.h"
#include "app/conversation/ZubAnswerTexts.h"
#include "app/conversation/ZubByTheWayButton.h"
#include "app/conversation/ZubConversationBatch.h"
#include "app/conversation/ZubConversationMascot.h"
#include "app/conversation/ZubConversationModel.h"
#include "app/conversation/ZubConversationRowLayout.h"
#include "app/conversation/ZubListRowHeights.h"
#include "app/conversation/ZubUnsolicitedByTheWayRow.h"
#include "app/interfaces/ZubConversationScreen.h"
#include "app/interfaces/ZubPlacesMapScreen.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"
#include "platform/Timer.h"
#include "platform/UserInfo.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/Button.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"
#include "ui/text/StyledTextViewDelegate.h"

class ZubAnswer;
class ZubAnswerContentView;
class ZubAnswerFeedback;
class ZubLinkFlash;
class ZubAnswerTextView;
class ZubBaseEntity;
class ZubByTheWay;
class ZubConversationAnswerFooterCell;
class ZubConversationAnswerHeaderCell;
class ZubUnsolicitedByTheWayButton;
class ZubPersistantStoreManager;
namespace ui {
class TextField;
}

// The conversation: one table section per stored answer (oldest first, at most 100) with the
// answer's header row, its entity list and a footer row, and the unsolicited by-the-way items
// as one extra row under the newest answer (a section of their own while there is no answer).
//
// It reads answers from the main-thread context only. Every ZubStoreUpdatedNotification (any
// sender, posted on the storage thread) is moved to the main loop and applied as one batch of
// table updates: new answers add sections (a 101st has the oldest deleted from the store), changed
// ones reload their own section, deleted ones lose theirs; a new answer deletes the unsolicited
// items from the store unless it carries sent feedback, in which case they move under it.
//
//   auto conversation = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
//   conversation->setManagedObjectContext(context);   // the main-thread context
//   navigation->setViewControllers({conversation}, false);
//
// An answer's header shows its text in a container built once and cached until the answer
// changes. While a question waits, its container shows a waiting text and arms a one-shot timer
// that drops the container and reloads the header row when the text is due to change; once the
// failure text shows for good the question client is told that the question timed out.
//
// Main loop only.
class ZubConversationViewController : public ZubConversationScreen,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public ui::StyledTextViewDelegate {
  struct Private {};

 public:
  // The mascot's resting face, shown as the title.
  static constexpr const char* kRestingFaceImage = ZubConversationMascot::kRestingFaceImage;
  // The title button's size.
  static constexpr double kMascotSize = ZubConversationMascot::kSize;
  // How long after an update of a yes-or-no answer the mascot nods or shakes its head.
  static constexpr double kYesNoDelay = ZubConversationMascot::kYesNoDelay;
  // The blink timer's tolerance.
  static constexpr double kBlinkTolerance = ZubConversationMascot::kBlinkTolerance;

  static std::shared_ptr<ZubConversationViewController> create(ui::TableViewStyle style);
  ZubConversationViewController(Private, ui::TableViewStyle style);
  ~ZubConversationViewController() override;

  // The main-thread context; setting another one forgets the answers shown.
  void setManagedObjectContext(std::shared_ptr<platform::ManagedObjectContext> context) override;
  const std::shared_ptr<platform::ManagedObjectContext>& managedObjectContext() const {
    return context_;
  }
  // Where the oldest answer is deleted when a new one would make 101; none by default.
  void setPersistantStoreManager(std::weak_ptr<ZubPersistantStoreManager> manager);
  // Loads the answers' pictures and the images in their texts; by default the shared loader.
  void setImageLoader(std::shared_ptr<ui::ImageLoader> loader) { imageLoader_ = std::move(loader); }
  // Told the request id of a question whose failure text shows for good (the application gives
  // ZubClient::setQueryTimedOut); none by default.
  void setQueryTimedOutHandler(std::function<void(const std::string& requestID)> handler) {
    queryTimedOut_ = std::move(handler);
  }

  // Whether a new unsolicited item scrolls into view; true at creation, false after an answer
  // was updated.
  bool shouldScrollUnsolicitedBTW() const { return shouldScrollUnsolicitedBTW_; }
  void setShouldScrollUnsolicitedBTW(bool value) override { shouldScrollUnsolicitedBTW_ = value; }

  // Empties the shown answers and items; the table reloads and fetches what the (reset) store
  // now holds.
  void clearConversation() override;

  // Where the questions of feedback and of by-the-way buttons go (the application gives its
  // question client); none by default. Buttons made earlier keep the sender they were given.
  void setQuestionSender(ZubByTheWayButton::QuestionSender sender);

  // The field that a question header's edit buttons fill (the main screen's query field).
  void setQueryFieldSource(std::function<std::shared_ptr<ui::TextField>()> source) override {
    queryField_ = std::move(source);
  }

  // Makes the map screen of a located answer's places, pushed by the map button and by a tap on
  // a place card (the application gives its map screen); none by default.
  using MapPlaces = ZubPlacesMapScreen::EntityList;
  void setMapMaker(std::function<std::shared_ptr<ZubPlacesMapScreen>(MapPlaces)> maker) {
    makeMap_ = std::move(maker);
  }

  // Shown as the left item of the navigation bar.
  void setVocalizeButton(std::shared_ptr<ui::Button> button) override;
  const std::shared_ptr<ui::Button>& vocalizeButton() const { return vocalizeButton_; }
  // Called when the about button at the right of the navigation bar is tapped.
  void setShowAboutHandler(std::function<void()> handler) override {
    showAbout_ = std::move(handler);
  }
  // Called when a row that leads to a web page comes into view (an answer's text with a web (http
  // or https) link, a list row that opens a page, the offer to search the web), once for each
  // answer, whether it arrived now or was kept from an earlier session: a web page may open
  // soon. By default nothing.
  void setWebPageLikelyHandler(std::function<void()> handler) override {
    webPageLikely_ = std::move(handler);
  }

  const std::vector<std::shared_ptr<ZubAnswer>>& answers() const { return model_.answers(); }
  const std::vector<std::shared_ptr<ZubByTheWay>>& unsolicitedBTWs() const {
    return model_.unsolicitedByTheWays();
  }
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  // The mascot: the image view of the title button, animated by ZubMascotAnimations.
  const std::shared_ptr<ui::ImageView>& mascotView() const { return mascot_->imageView(); }
  const std::shared_ptr<ui::Button>& mascotButton() const { return mascot_->button(); }

  // The questions the mascot is thinking about: up by one for every waiting question that joins
  // a conversation of more than one answer (not a "command-" one), down by one for every update
  // of a received answer and for every waiting question given up; never below 0.
  int64_t thinkingCount() const { return mascot_->thinkingCount(); }
  // The one-shot timer of the mascot's next blink, made when the view loads; nullptr before.
  const std::shared_ptr<platform::Timer>& blinkTimer() const { return mascot_->blinkTimer(); }
  // Blinks (unless `timer` is nullptr, the first call when the view loads) and schedules the
  // next blink 20 to 39 whole seconds later.
  void handleBlink(platform::Timer* timer);
  // A waiting text's timer found `answer` still waiting: when it was not received and was sent
  // more than its failure time (whole seconds) ago, the mascot gives up on it: it looks bored when
  // it was the only question left, and the thinking count goes down.
  void waitingQuestionTimedOut(ZubAnswer& answer);

  // The row at `indexPath` is about to show: when it is the answer's first row to show a way to a
  // web page, webPageLikely_ is told.
  void rowCameIntoView(ui::IndexPath indexPath);
  // The text container of the answer of the index path's section (the row does not count): the
  // cached one, or one built now and cached; at (11, 24) unless a cell shows it. A waiting text
  // built now arms its timer (tolerance kWaitingTextTolerance), or reports the time-out once the
  // failure text is final and the first scroll is done. A section without an answer gets an empty
  // container, not cached.
  std::shared_ptr<ZubAnswerContentView> contentViewForIndexPath(ui::IndexPath indexPath);
  static constexpr double kWaitingTextTolerance = ZubAnswerTexts::kWaitingTextTolerance;
  // Where an answer's text container stands in its header row.
  static constexpr double kContentViewX = 11;
  static constexpr double kContentViewY = 24;
  // The smallest box a link in an answer's text reacts to.
  static constexpr double kLinkMinimumHitSide = 25;
  // The waiting-text timers armed and not yet fired, one per answer.
  size_t waitingTimerCount() const;

  // Applies one store update (the notification's user info) as one batch. Main loop; the
  // notification observer calls it there.
  void mergeBackgroundChanges(const platform::UserInfo& info);
  // The table operations of the last store update.
  const ZubConversationBatch& lastBatch() const { return lastBatch_; }
  // The table's refusal of the last batch; nothing when it was accepted.
  const std::optional<platform::Error>& lastUpdateError() const { return lastUpdateError_; }

  // Row heights and contents. An answer's bubble: the header row (text container at (11, 24),
  // image grid, card, map button), the list rows and the footer row (list background, expand
  // toggle, web-search button, feedback room); the by-the-way row stacks the unsolicited items'
  // buttons. Heights follow the same rules as the contents, so a row is sized before its cell
  // exists. A section without an answer gives 0.
  double heightForAnswerHeaderInSection(size_t section);
  double heightForAnswerFooterInSection(size_t section);
  // The sum of (button height + 13) over the unsolicited items; 0 without items.
  double heightForUnsolicitedByTheWays();
  void configureAnswerHeaderCell(const std::shared_ptr<ZubConversationAnswerHeaderCell>& cell,
                                 ui::IndexPath indexPath);
  void configureAnswerFooterCell(const std::shared_ptr<ZubConversationAnswerFooterCell>& cell,
                                 ui::IndexPath indexPath);
  void configureByTheWayCell(const std::shared_ptr<ui::TableViewCell>& cell,
                             ui::IndexPath indexPath);
  // The answer's by-the-way items, plus 1 for the web-search button of a "not-understood" or
  // "understood" answer.
  static size_t extraCountForAnswer(ZubAnswer& answer) {
    return ZubConversationRowLayout::extraCountForAnswer(answer);
  }
  // One button of a group of `total` extra buttons (304 x 51 at the origin), with the group's
  // art for its place, `title` in one or two lines and a chevron that lights up with it.
  template <class T>
  static std::shared_ptr<ZubTableCellButton> extraButtonForPosition(size_t position, size_t total,
                                                                    std::weak_ptr<T> target,
                                                                    void (T::*action)(ui::Control&),
                                                                    const std::string& title) {
    auto button = ZubConversationRowLayout::makeExtraButton(position, total, title);
    button->addTarget(std::move(target), action, ui::ControlEventTouchUpInside);
    return button;
  }
  // The web-search button's title: the localised label with `inputText` put in its placeholder
  // as plain text (a "%" in the question is shown as it is).
  static std::string searchTitleForInputText(const std::string& inputText) {
    return ZubConversationRowLayout::searchTitleForInputText(inputText);
  }

  // Actions of the buttons placed in rows. A press on a footer's feedback button (the cell and
  // the kind: good true, bad false) rates the answer (ZubAnswerFeedback); once the service has
  // accepted the rating the footer loses its buttons.
  void handleFeedback(ZubConversationAnswerFooterCell& cell, bool isGoodFeedback);
  const std::shared_ptr<ZubAnswerFeedback>& answerFeedback() const { return feedback_; }
  void showMap(ui::Control& sender);
  // The web search for the question of the button's section
  // (ZubConversationLinkRouter::searchURLForInputText).
  void handleSearchLink(ui::Control& sender);
  void handleImageLink(ui::Control& sender);
  // The expand toggle of a long local list: flips its answer's expanded state, inserts or
  // deletes the list rows past the fifth and scrolls to the last row that was shown (expanded)
  // or to the list's first row (collapsed).
  void toggleExpandedList(ui::Control& sender);

  // ui::TableViewDataSource
  size_t numberOfSectionsInTableView(ui::TableView& tableView) override;
  size_t numberOfRowsInSection(ui::TableView& tableView, size_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) override;

  // ui::TableViewDelegate
  double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
  double heightForHeaderInSection(ui::TableView& tableView, size_t section) override;
  double heightForFooterInSection(ui::TableView& tableView, size_t section) override;
  // The question above the answer; none for the welcome answer.
  std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView,
                                                   size_t section) override;
  // An empty spacer.
  std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& tableView,
                                                   size_t section) override;
  // A header or footer row only of a local answer, a list row of an "answer" list only when its
  // entity's title has a link; any other row.
  std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& tableView,
                                                        ui::IndexPath indexPath) override;
  // A list row of an "answer" list opens its entity's title link and stays selected; any other
  // row is deselected at once.
  void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

  void viewWillAppear(bool animated) override;

  // ui::StyledTextViewDelegate: image attachments become image views loaded by the image loader,
  // links become link buttons that call linkPushed.
  std::shared_ptr<ui::View> viewForAttachment(ui::StyledTextView& view,
                                              const ui::TextAttachment& attachment,
                                              const ui::Rect& frame) override;
  std::shared_ptr<ui::View> viewForLink(ui::StyledTextView& view, const platform::Url& url,
                                        const std::string& identifier,
                                        const ui::Rect& frame) override;
  // A link of an answer's text was tapped: its row flashes, the link shows as followed for
  // ZubLinkColours::kActiveLinkDuration, and the link is routed (entity links through
  // handleOBIDLink). Nothing for a link whose text container is no longer cached.
  void linkPushed(ui::Control& sender);
  // An entity link naming a phone number opens its "tel:" URL; any other does nothing.
  void handleOBIDLink(const platform::Url& url, ZubAnswer& answer);
  // The link colours of the answer of the index path's section (ZubLinkColours); nothing
  // without a cached text container.
  void showActiveLinkAtIndexPath(ui::IndexPath indexPath,
                                 const std::optional<std::string>& identifier);
  void restoreAttributesAtIndexPath(ui::IndexPath indexPath);

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  // Where a batch scrolls: nowhere, an answer's header row, or the items' row.
  struct ScrollToByTheWays {};
  using ScrollTarget = std::variant<std::monostate, platform::ObjectID, ScrollToByTheWays>;

  void observe();
  void fetchExistingAnswers();
  // Whether the footer row of `section` shows the feedback buttons (under its bubble).
  bool showsFeedbackInSection(size_t section);
  // How far the bubbles of `indexPath`'s section reach above and below that row: the answer's runs
  // through the header row, the list rows and the footer row less its feedback room; the
  // question's, above it and joined to it by the date, from its top in the section's header.
  std::pair<double, double> bubbleAroundRow(ui::IndexPath indexPath);
  // Drops what is kept of an answer's rows (text container, list row heights, row counts), so
  // that its section shows the answer as it is now.
  void forgetShownAnswer(const platform::ObjectID& id);
  void handleDeletes(const std::vector<platform::ObjectID>& ids);
  ScrollTarget handleInsertedAnswer(const platform::ObjectID& id,
                                    ZubConversationBatch::Changes& changes);
  void pruneUnsolicitedByTheWays(bool reparent);
  ScrollTarget handleInsertedByTheWay(const platform::ObjectID& id,
                                      ZubConversationBatch::Changes& changes);
  void handleUpdatedByTheWay(const platform::ObjectID& id, ZubConversationBatch::Changes& changes);
  std::optional<ScrollTarget> handleUpdatedAnswer(const platform::ObjectID& id,
                                                  ZubConversationBatch::Changes& changes);
  std::optional<ui::IndexPath> indexPathOf(const ScrollTarget& target) const;
  std::shared_ptr<ZubPersistantStoreManager> persistantStoreManager() const;
  std::shared_ptr<ui::ImageLoader> imageLoader() const;
  // A waiting text's timer fired for `textView` (held weakly: a view gone means nothing to do).
  void handleTimeout(const std::weak_ptr<ZubAnswerTextView>& textView);
  // A rating finished: the answer's section is shown afresh (without the buttons once accepted,
  // with them enabled again once refused).
  void feedbackFinished(const platform::ObjectID& answer);
  void showAbout(ui::Control& sender);

  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<platform::ManagedObjectContext> context_;
  std::weak_ptr<ZubPersistantStoreManager> storeManager_;
  ZubConversationModel model_;
  // The answers' text containers and their waiting texts' timers.
  ZubAnswerTexts texts_;
  // The answers whose way to a web page has shown (webPageLikely_ was told once for each).
  std::set<platform::ObjectID> pageLikelyAnswers_;
  std::function<void()> webPageLikely_;
  ZubListRowHeights listRowHeights_;
  std::shared_ptr<ui::ImageLoader> imageLoader_;
  std::function<void(const std::string&)> queryTimedOut_;
  // The buttons of the unsolicited items.
  ZubUnsolicitedByTheWayRow byTheWayRow_;
  platform::ObjectID lastAddedAnswer_;
  bool doneInitialScroll_ = false;
  bool shouldScrollUnsolicitedBTW_ = true;
  ZubConversationBatch lastBatch_;
  std::optional<platform::Error> lastUpdateError_;
  std::shared_ptr<ui::Button> vocalizeButton_;
  std::shared_ptr<ZubConversationMascot> mascot_;
  std::function<void()> showAbout_;
  std::function<std::shared_ptr<ZubPlacesMapScreen>(MapPlaces)> makeMap_;
  std::function<std::shared_ptr<ui::TextField>()> queryField_;
  std::shared_ptr<ZubAnswerFeedback> feedback_;
  // Followed links of answers' texts, restored after a moment.
  std::shared_ptr<ZubLinkFlash> linkFlash_;
  platform::ObserverToken token_ = 0;
};
