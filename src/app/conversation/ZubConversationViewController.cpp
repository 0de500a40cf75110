/*
 * Keeps a table of answers in step with a store that changes in the background. Store
 * notifications are posted to the main loop, where mergeBackgroundChanges applies deletes, inserts
 * and updates to the model, has the table animate the difference and scrolls to the answer of
 * interest. The table's callbacks then read the model for counts, heights and cells. Text
 * containers and list row heights are cached by answer id, so a changed answer must go through
 * forgetShownAnswer before its rows are asked for again. Taps are traced back from the control to
 * its section's answer at the moment of the tap.
 */
#include "app/conversation/ZubConversationViewController.h"

#include <algorithm>
#include <cmath>

#include "app/ZubColors.h"
#include "app/cells/ZubTableCellImageView.h"
#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubAnswerFeedback.h"
#include "app/conversation/ZubAnswerTextView.h"
#include "app/conversation/ZubAnswerTexts.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "app/conversation/ZubConversationByTheWayButton.h"
#include "app/conversation/ZubConversationByTheWayCell.h"
#include "app/conversation/ZubConversationLinkRouter.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationMascot.h"
#include "app/conversation/ZubConversationRepeaterView.h"
#include "app/conversation/ZubConversationRowLayout.h"
#include "app/conversation/ZubConversationRowSelection.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubLinkColours.h"
#include "app/conversation/ZubLinkFlash.h"
#include "app/conversation/ZubListCell.h"
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"
#include "app/conversation/ZubUnsolicitedByTheWayRow.h"
#include "app/main/ZubNavigationBar.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "app/store/ZubStoreNotifications.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "platform/WeakCall.h"
#include "ui/Accessibility.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TextMeasurer.h"
#include "ui/text/LinkButton.h"

namespace {

// These are compared with the entity names of the ids in a store notification; ids of other
// entities are passed over.
constexpr const char* kAnswerEntity = "Answer";
constexpr const char* kByTheWayEntity = "ByTheWay";
// Section footers: the gap under an answer, shorter under the newest one while it waits for
// feedback.
constexpr double kSectionGap = 20;
constexpr double kFeedbackSectionGap = 14;

// A missing key gives an empty list, so the merge loops simply do nothing for that kind of change.
std::vector<platform::ObjectID> idsOf(const platform::UserInfo& info, const char* key) {
  if (auto list = info.object<const std::vector<platform::ObjectID>>(key)) return *list;
  return {};
}

}  // namespace

// Construction takes two steps because observe() calls shared_from_this(), which works only once a
// shared_ptr owns the object. The callbacks hold the controller weakly: it owns the objects that
// store them, and a strong pointer would keep it alive in a cycle.
std::shared_ptr<ZubConversationViewController> ZubConversationViewController::create(
    ui::TableViewStyle style) {
  auto controller = std::make_shared<ZubConversationViewController>(Private{}, style);
  controller->observe();
  std::weak_ptr<ZubConversationViewController> weak = controller;
  controller->texts_.setDue([weak](const std::weak_ptr<ZubAnswerTextView>& textView) {
    if (auto self = weak.lock()) self->handleTimeout(textView);
  });
  controller->feedback_->setFinishedHandler(
      [weak](const platform::ObjectID& answer, bool accepted) {
        (void)accepted;
        // An accepted and a refused rating are handled alike: the section is reloaded and shows
        // whatever state the answer then has.
        if (auto self = weak.lock()) self->feedbackFinished(answer);
      });
  return controller;
}

ZubConversationViewController::ZubConversationViewController(Private, ui::TableViewStyle style)
    : table_(std::make_shared<ui::TableView>(ui::Rect(0, 20, 320, 372), style)),
      mascot_(ZubConversationMascot::create()),
      feedback_(ZubAnswerFeedback::create()),
      linkFlash_(ZubLinkFlash::create()) {}

ZubConversationViewController::~ZubConversationViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void ZubConversationViewController::observe() {
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  // The notification is not handled where it is posted: the merge touches the table and the model,
  // so it is queued on the main loop. The user info is copied into the task, since the
  // notification is just a reference for the length of the call. If the controller dies before the
  // task runs, the weak pointer makes it a no-op.
  token_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [weak](const platform::Notification& notification) {
        platform::RunLoop::main().post([weak, info = notification.userInfo] {
          if (auto self = weak.lock()) self->mergeBackgroundChanges(info);
        });
      });
}

void ZubConversationViewController::setManagedObjectContext(
    std::shared_ptr<platform::ManagedObjectContext> context) {
  // Setting the same context again keeps the conversation. Another context empties it, because the
  // answers in the model and the caches keyed by their ids belong to the old one.
  if (context == context_) return;
  context_ = std::move(context);
  clearConversation();
}

void ZubConversationViewController::setPersistantStoreManager(
    std::weak_ptr<ZubPersistantStoreManager> manager) {
  storeManager_ = std::move(manager);
}

std::shared_ptr<ZubPersistantStoreManager> ZubConversationViewController::persistantStoreManager()
    const {
  return storeManager_.lock();
}

// The model and the caches derived from it are emptied together, before the table is told to
// reload, so that its questions during the reload find nothing stale.
void ZubConversationViewController::clearConversation() {
  model_.clear();
  texts_.clear();
  listRowHeights_.clear();
  byTheWayRow_.clear();
  table_->reloadData();
}

void ZubConversationViewController::setVocalizeButton(std::shared_ptr<ui::Button> button) {
  vocalizeButton_ = std::move(button);
  // The button may be set before or after the view loads: viewDidLoad puts it in the bar again if
  // there is one. Null takes the item away.
  navigationItem()->setLeftBarButtonItem(
      vocalizeButton_ ? std::make_shared<ui::BarButtonItem>(vocalizeButton_) : nullptr);
}

void ZubConversationViewController::loadView() {
  table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  setView(table_);
}

void ZubConversationViewController::viewDidLoad() {
  setEdgesForExtendedLayout(ui::RectEdgeNone);
  // The navigation bar's shadow hangs over the table's top: content scrolled to the top (a new
  // answer's question) lies below it.
  table_->setContentInset({ZubNavigationBar::kShadowHeight, 0, 0, 0});
  table_->setContentOffset({0, -ZubNavigationBar::kShadowHeight});
  table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  table_->setSeparatorColor(ui::Color::white());
  table_->setBackgroundColor(ui::Color::white());
  // Rows are made in quiet moments before they scroll in, text, art and maps ready to show.
  table_->setPreparesRowsAhead(true);
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 1));
  footer->setBackgroundColor(ui::Color::white());
  table_->setTableFooterView(footer);
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  table_->setDataSource(weak);
  // The table's callbacks need this object to be owned by a shared_ptr, which create() sees to.
  table_->setTableDelegate(
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this()));

  const auto& item = navigationItem();
  item->setTitleView(mascot_->makeButton());

  auto about = ui::Button::buttonWithType(ui::ButtonType::Custom);
  about->setFrame(ui::Rect(0, 0, 33, 44));
  about->setImage(ui::Image::named("back_options"), ui::ControlStateNormal);
  about->setAccessibilityLabel(platform::StringTable::localizedString("BUTTON_ABOUT"));
  about->addTarget(weak, &ZubConversationViewController::showAbout, ui::ControlEventTouchUpInside);
  item->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(about));
  if (vocalizeButton_) {
    item->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(vocalizeButton_));
  }
  auto back = std::make_shared<ui::BarButtonItem>(ui::Image::named("icon_zub_button.png"),
                                                  ui::BarButtonItemStyle::Bordered);
  back->setAccessibilityLabel(platform::StringTable::localizedString("BUTTON_BACK_CONVERSATION"));
  item->setBackBarButtonItem(back);
  // Place cards embed this conversation's map screens; a tap pushes a full one on this stack.
  ZubConversationLocalSubview::MapMaker maker =
      [weak](const ZubConversationLocalSubview::Places& places)
      -> std::shared_ptr<ZubPlacesMapScreen> {
    // The maker is stored with the card class and can outlive this controller. It gives null once
    // the controller is gone, or while no map factory is set.
    auto self = weak.lock();
    if (!self || !self->makeMap_) return nullptr;
    return self->makeMap_(MapPlaces(places.begin(), places.end()));
  };
  ZubConversationLocalSubview::setMapMaker(maker);
  ZubConversationLocalSubview::setMapOpener(
      [weak, maker](const ZubConversationLocalSubview::Places& places) {
        auto self = weak.lock();
        auto navigation = self ? self->navigationController() : nullptr;
        // Without a navigation controller no map is made at all, since there would be nowhere to
        // push it.
        if (auto map = navigation ? maker(places) : nullptr)
          navigation->pushViewController(map, true);
      });
  mascot_->handleBlink(nullptr);
}

void ZubConversationViewController::handleBlink(platform::Timer* timer) {
  mascot_->handleBlink(timer);
}

void ZubConversationViewController::waitingQuestionTimedOut(ZubAnswer& answer) {
  mascot_->waitingQuestionTimedOut(answer);
}

void ZubConversationViewController::showAbout(ui::Control& /*sender*/) {
  if (showAbout_) showAbout_();
}

// Scrolls to the first row of the last section, once. The flag is set only after a scroll, so a
// conversation that is still empty gets another try the next time the view appears.
void ZubConversationViewController::viewWillAppear(bool /*animated*/) {
  if (doneInitialScroll_) return;
  size_t sections = table_->numberOfSections();
  if (sections == 0) {
    // Before its first layout the table may not have asked for its sections yet; a layout makes it
    // do so, and that in turn fetches the answers.
    table_->layoutIfNeeded();
    sections = table_->numberOfSections();
  }
  if (sections == 0) return;
  table_->scrollToRowAtIndexPath({sections - 1, 0}, ui::TableViewScrollPosition::Top, false);
  // This flag is also passed to waitingTextShown for the text containers made later.
  doneInitialScroll_ = true;
}

// Loads the newest answers in the order the table shows them, oldest first. The sort has to be
// newest first for the limit to cut off the old end, so the result is then walked backwards. With
// a limit of 3 and answers A to E, the fetch gives E, D, C and the model gets C, D, E.
void ZubConversationViewController::fetchExistingAnswers() {
  std::vector<std::shared_ptr<ZubAnswer>> answers;
  platform::FetchRequest request(kAnswerEntity);
  request.sortDescriptors = {{"sortDate", false}};
  request.fetchLimit = ZubConversationModel::kMaximumAnswers;
  // What the rows read: each answer's list entities with their titles, and its main entity's
  // properties (the header's card).
  request.relationshipKeyPathsForPrefetching = {"answerEntities.title", "mainEntity.properties"};
  auto fetched = context_->executeFetchRequest(request);
  if (fetched) {
    for (auto it = fetched->rbegin(); it != fetched->rend(); ++it) {
      if (auto answer = std::dynamic_pointer_cast<ZubAnswer>(*it)) answers.push_back(answer);
    }
  } else {
    ZUB_LOG_DEBUG("Conversation Table: fetch failed: %s", fetched.error().toString().c_str());
  }
  // This also runs after a failed fetch, with an empty list.
  model_.setLoadedAnswers(std::move(answers));
}

// Applies one store notification. The order matters: the model is brought up to date first, the
// table gets the difference from the snapshot in one batch, and the scroll comes last, when the
// target has its final place. Without a context there is nothing to look the ids up in, and the
// notification is dropped.
void ZubConversationViewController::mergeBackgroundChanges(const platform::UserInfo& info) {
  if (!context_) return;
  if (!model_.isLoaded()) {
    // The table has not shown anything yet: it asks again below, from the fetched answers.
    fetchExistingAnswers();
    table_->reloadData();
  }
  // Taken before the first change to the model and after the possible fetch above, so that it
  // matches what the table now believes.
  ZubConversationModel::Snapshot before = model_.snapshot();
  ZubConversationBatch::Changes changes;
  ScrollTarget target;

  // Of the answers a batch brings or changes, the newest is followed: a batch of changes that
  // could not be saved carries every answer still unsaved again, the older ones as updates.
  auto follow = [&](ScrollTarget answer) {
    // Two ids are compared by their place in the model: with index 4 as the target, a change to
    // index 2 is ignored. If either side is not an answer id, or is not in the model, the newcomer
    // replaces the target.
    const auto* candidate = std::get_if<platform::ObjectID>(&answer);
    const auto* current = std::get_if<platform::ObjectID>(&target);
    if (candidate && current) {
      auto candidateIndex = model_.indexOfAnswer(*candidate);
      auto currentIndex = model_.indexOfAnswer(*current);
      if (candidateIndex && currentIndex && *candidateIndex < *currentIndex) return;
    }
    target = std::move(answer);
  };

  // Deletes go first, so that deleted answers no longer count towards the limit when
  // handleInsertedAnswer trims the conversation.
  handleDeletes(idsOf(info, "deleted"));
  for (const platform::ObjectID& id : idsOf(info, "inserted")) {
    if (id.entityName() == kAnswerEntity) {
      follow(handleInsertedAnswer(id, changes));
    } else if (id.entityName() == kByTheWayEntity) {
      // An inserted item sets the target directly, without the comparison that follow makes. An
      // answer updated in the same batch may still replace it below.
      target = handleInsertedByTheWay(id, changes);
    }
  }
  for (const platform::ObjectID& id : idsOf(info, "updated")) {
    if (id.entityName() == kAnswerEntity) {
      if (auto updated = handleUpdatedAnswer(id, changes)) follow(*updated);
      // didSelectRowAtIndexPath sets this flag. Any updated answer clears it, shown or not, and
      // later by-the-way items then stop pulling the table down to their row.
      shouldScrollUnsolicitedBTW_ = false;
    } else if (id.entityName() == kByTheWayEntity) {
      handleUpdatedByTheWay(id, changes);
    }
  }

  // The sections to insert and delete come from comparing the two states; the changes add what a
  // comparison of ids cannot show, such as an answer updated in place.
  lastBatch_ = ZubConversationBatch::between(before, model_, changes);
  // Cleared even when there is nothing to apply, so that the error stays that of the latest merge.
  lastUpdateError_.reset();
  if (!lastBatch_.empty()) {
    ZUB_LOG_DEBUG("Conversation Table: %s", lastBatch_.description().c_str());
    lastUpdateError_ = lastBatch_.applyTo(*table_);
    if (lastUpdateError_) {
      ZUB_LOG_ERROR("Conversation Table: %s", lastUpdateError_->toString().c_str());
    }
  }
  // The target is kept as an id and turned into an index path only here, since inserts and
  // removals in this batch shift the sections.
  if (auto path = indexPathOf(target)) {
    table_->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, true);
  }
}

// Drops what was worked out from the answer's old content: its text container, its list row
// heights and what the model holds for it. The next request for the row builds the container
// again. Call it whenever an answer changes or leaves, or its row keeps showing the old text at
// the old height.
void ZubConversationViewController::forgetShownAnswer(const platform::ObjectID& id) {
  texts_.forget(id);
  listRowHeights_.forget(id);
  model_.answerChanged(id);
}

void ZubConversationViewController::handleDeletes(const std::vector<platform::ObjectID>& ids) {
  for (const platform::ObjectID& id : ids) {
    if (id.entityName() != kAnswerEntity) continue;
    // Erased even for an answer that is not in the table, so that the set does not collect ids of
    // deleted answers.
    pageLikelyAnswers_.erase(id);
    // The index is looked up for each id in turn, because a removal moves the later answers down
    // by one.
    if (auto index = model_.indexOfAnswer(id)) {
      model_.removeAnswerAt(*index);
      forgetShownAnswer(id);
    }
  }
}

// Adds a new answer at the end and returns its id as the scroll target, or an empty target when
// the object cannot be read. It also trims the conversation to its maximum and clears out the
// loose by-the-way items.
ZubConversationViewController::ScrollTarget ZubConversationViewController::handleInsertedAnswer(
    const platform::ObjectID& id, ZubConversationBatch::Changes& changes) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  // The merge runs later than the save that caused it, so the object may be unavailable by now.
  if (!answer || answer->isUnavailable()) return {};
  if (model_.indexOfAnswer(id)) {
    // Already fetched: show it as it is now, in its own section.
    changes.updatedAnswers.insert(id);
    forgetShownAnswer(id);
  } else {
    model_.appendAnswer(answer);
  }
  auto manager = persistantStoreManager();
  // A loop rather than a single test, so that the count is within the limit afterwards however far
  // it was over. With no store manager, the oldest answer leaves the table but stays in the store.
  while (model_.answers().size() > ZubConversationModel::kMaximumAnswers) {
    // Holding the pointer keeps the object alive after the model lets it go, for its id and its
    // deletion are still needed below.
    std::shared_ptr<ZubAnswer> oldest = model_.removeOldestAnswer();
    forgetShownAnswer(oldest->objectID());
    if (manager) manager->deleteAnswer(oldest);
  }
  // handleInsertedByTheWay reads this to tell whether the newest answer shown is one that arrived
  // through a notification.
  lastAddedAnswer_ = id;
  mascot_->answerInserted(*answer, model_.answers().size());
  // An answer whose feedback has been sent leaves the loose items standing; another one removes
  // them.
  pruneUnsolicitedByTheWays(answer->isFeedbackSentValue());
  return platform::ObjectID(id);
}

// Deletes the by-the-way items that belong to no answer, unless `reparent` is true. The save is
// made only when there was something to delete.
void ZubConversationViewController::pruneUnsolicitedByTheWays(bool reparent) {
  if (model_.unsolicitedByTheWays().empty() || reparent) return;
  // This walks the model's own list, so the model is emptied only after the loop.
  for (const auto& item : model_.unsolicitedByTheWays()) context_->deleteObject(item);
  model_.removeAllByTheWays();
  // If the save fails, the items are still gone from the model; the failure is only logged.
  if (auto error = context_->save()) {
    ZUB_LOG_DEBUG("Conversation Table: saving the pruned items failed: %s",
                  error->toString().c_str());
  }
}

// Takes in an item that belongs to no answer; one with an answer is ignored, as it is not part of
// the loose row. The result says where to scroll: the items' row, the newest answer or nowhere.
ZubConversationViewController::ScrollTarget ZubConversationViewController::handleInsertedByTheWay(
    const platform::ObjectID& id, ZubConversationBatch::Changes& changes) {
  auto item = std::dynamic_pointer_cast<ZubByTheWay>(context_->objectWithID(id));
  if (!item || item->isUnavailable() || item->answer()) return {};
  // An item the fetch or an earlier batch brought is not added twice, and by itself does not mark
  // the row as changed.
  if (!model_.holdsByTheWay(id)) {
    model_.appendByTheWay(item);
    changes.byTheWaysChanged = true;
  }
  // After the user has selected a row, or with no answers at all, the new item itself is brought
  // into view. Otherwise the newest answer stays at the top, provided it is the one last added.
  if (shouldScrollUnsolicitedBTW_ || model_.answers().empty()) return ScrollToByTheWays{};
  if (model_.answers().back()->objectID() == lastAddedAnswer_) {
    return platform::ObjectID(lastAddedAnswer_);
  }
  return {};
}

void ZubConversationViewController::handleUpdatedByTheWay(const platform::ObjectID& id,
                                                          ZubConversationBatch::Changes& changes) {
  // Only an item on show needs its row redrawn, but its cached form is dropped in both cases.
  if (model_.holdsByTheWay(id)) changes.byTheWaysChanged = true;
  byTheWayRow_.forget(id);
}

// Returns no target for an answer that is not in the table, so that the merge leaves its current
// target alone. An answer in the table has its caches dropped and is marked for redrawing.
std::optional<ZubConversationViewController::ScrollTarget>
ZubConversationViewController::handleUpdatedAnswer(const platform::ObjectID& id,
                                                   ZubConversationBatch::Changes& changes) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  if (answer && !answer->isUnavailable()) {
    // Spoken and passed to the mascot before the check for a section, so this happens even for an
    // answer the table does not hold.
    ui::Accessibility::announce(answer->speechText());
    mascot_->answerUpdated(*answer);
  }
  if (!model_.indexOfAnswer(id)) return std::nullopt;
  forgetShownAnswer(id);
  changes.updatedAnswers.insert(id);
  return ScrollTarget(platform::ObjectID(id));
}

// An answer is scrolled to by row 0, its header. An empty target, or an answer trimmed from the
// model in the meantime, gives nothing and the table stays where it is.
std::optional<ui::IndexPath> ZubConversationViewController::indexPathOf(
    const ScrollTarget& target) const {
  if (const auto* id = std::get_if<platform::ObjectID>(&target)) {
    if (auto index = model_.indexOfAnswer(*id)) return ui::IndexPath{*index, 0};
  } else if (std::holds_alternative<ScrollToByTheWays>(target)) {
    return model_.byTheWayRow();
  }
  return std::nullopt;
}

std::shared_ptr<ui::ImageLoader> ZubConversationViewController::imageLoader() const {
  // A loader set on this controller goes before the shared one.
  return imageLoader_ ? imageLoader_ : ui::ImageLoader::shared();
}

// Returns the answer's text container, made on first use and then cached by id. The height of the
// header row and its cell both come through here, so the view that is measured is the view that is
// shown. A section without an answer gets a new container of height 0, which is not cached.
std::shared_ptr<ZubAnswerContentView> ZubConversationViewController::contentViewForIndexPath(
    ui::IndexPath indexPath) {
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  if (!answer) {
    auto empty = std::make_shared<ZubAnswerContentView>();
    empty->setFrame(ui::Rect(kContentViewX, kContentViewY, ZubAnswerContentView::kWidth, 0));
    return empty;
  }
  const platform::ObjectID& id = answer->objectID();
  if (auto content = texts_.find(id)) {
    // A container shown in a cell stays where the cell placed it: asking for a row's height
    // must not move the text of a row on screen.
    if (!content->superview()) {
      ui::Rect frame = content->frame();
      content->setFrame(ui::Rect(kContentViewX, kContentViewY, frame.width(), frame.height()));
    }
    return content;
  }
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  std::shared_ptr<ZubAnswerContentView> content =
      ZubAnswerContentView::forAnswer(*answer, weak, imageLoader());
  texts_.keep(id, content);
  if (content->showsWaitingText()) {
    // Checked only when the container is first made, so a cached one does not report again. A
    // result here means the answer has already failed, and the owner is told at once if it has set
    // a handler.
    if (auto failed = texts_.waitingTextShown(*answer, *content, doneInitialScroll_)) {
      if (queryTimedOut_) queryTimedOut_(*failed);
    }
  }
  ui::Rect frame = content->frame();
  content->setFrame(ui::Rect(kContentViewX, kContentViewY, frame.width(), frame.height()));
  return content;
}

// Runs when the waiting time of a text view is over. The timer knows only the view, so the answer
// is found through the container around it. Much may have happened since the timer started, so the
// view, the context, the answer and its section are each checked before anything is changed.
void ZubConversationViewController::handleTimeout(
    const std::weak_ptr<ZubAnswerTextView>& textView) {
  auto text = textView.lock();
  if (!text || !context_ || model_.answers().empty()) return;
  std::shared_ptr<ui::View> container = text->superview();
  if (!container) return;
  std::optional<platform::ObjectID> shown = texts_.answerShownIn(container);
  if (!shown) return;
  platform::ObjectID id = *shown;
  // The timer is marked as fired before the checks below, which may return early.
  texts_.timerFired(id);
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  // An answer that has its text by now is not late, and nothing is reported.
  if (!answer || answer->isUnavailable() || answer->displayAnswer()) return;
  std::optional<size_t> section = model_.indexOfAnswer(id);
  if (!section) return;
  // The cached container still shows the waiting text. It must go before the reload, or the row
  // would get it back.
  texts_.forget(id);
  // The model can be ahead of the table between a change and its update, so the row is reloaded
  // only if the table knows it.
  if (*section < table_->numberOfSections() && table_->numberOfRowsInSection(*section) > 0) {
    table_->reloadRowsAtIndexPaths({ui::IndexPath{*section, 0}}, ui::TableViewRowAnimation::None);
  }
  waitingQuestionTimedOut(*answer);
}

size_t ZubConversationViewController::waitingTimerCount() const { return texts_.timerCount(); }

std::shared_ptr<ui::View> ZubConversationViewController::viewForAttachment(
    ui::StyledTextView& /*view*/, const ui::TextAttachment& attachment, const ui::Rect& frame) {
  // Other kinds of attachment get no view from here.
  if (attachment.contentType != ui::TextAttachment::ContentType::Image) return nullptr;
  auto image = std::make_shared<ui::ImageView>(frame);
  image->setContentMode(ui::ContentMode::ScaleAspectFit);
  image->setClipsToBounds(true);
  if (auto loader = imageLoader()) {
    // The frame is already fixed by the text's layout, so a picture that loads late changes no
    // height; aspect fit keeps it inside that frame.
    loader->setImageWithURL(image, attachment.contentUrl,
                            ui::Image::named(ZubAnswerContentView::kPlaceholderImage));
  }
  return image;
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForLink(ui::StyledTextView& view,
                                                                     const platform::Url& url,
                                                                     const std::string& identifier,
                                                                     const ui::Rect& frame) {
  (void)view;
  auto button = std::make_shared<ui::LinkButton>(frame);
  button->setUrl(url);
  // linkPushed hands this identifier to the link flash, to mark the link that was pressed.
  button->setGuid(identifier);
  // A link of a few letters would be hard to hit, so its touch area has a minimum size that does
  // not depend on its frame.
  button->setMinimumHitSize({kLinkMinimumHitSide, kLinkMinimumHitSide});
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  button->addTarget(weak, &ZubConversationViewController::linkPushed,
                    ui::ControlEventTouchUpInside);
  return button;
}

// Finds the answer a pressed link belongs to, lights up its row and the link, then opens the
// address. It gives up quietly if the container is no longer cached or the answer has left the
// table.
void ZubConversationViewController::linkPushed(ui::Control& sender) {
  auto* link = dynamic_cast<ui::LinkButton*>(&sender);
  if (!link || !context_) return;
  // The answer whose text container holds the link: directly, or through its text view.
  std::shared_ptr<ui::View> holder = link->superview();
  std::shared_ptr<ui::View> outer = holder ? holder->superview() : nullptr;
  std::optional<platform::ObjectID> id = texts_.answerShownIn(holder);
  if (!id) id = texts_.answerShownIn(outer);
  if (!id) return;
  std::optional<size_t> section = model_.indexOfAnswer(*id);
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(*id));
  if (!section || !answer) return;
  platform::Url url = link->url();
  ui::IndexPath path{*section, 0};
  // The table is asked, not just the model, because selecting a row it does not have yet would be
  // invalid.
  bool shown = *section < table_->numberOfSections() && table_->numberOfRowsInSection(*section) > 0;
  // Selected without animation and deselected with it, so that the row lights up at once and then
  // fades.
  if (shown) table_->selectRowAtIndexPath(path, false, ui::TableViewScrollPosition::None);
  linkFlash_->flash(texts_.find(*id), link->guid());
  if (shown) table_->deselectRowAtIndexPath(path, true);
  // This scheme leads to an entity and not to a page, so the link must not go to openURL.
  if (url.scheme() == "obid") {
    handleOBIDLink(url, *answer);
  } else {
    ZubConversationLinkRouter::openURL(url);
  }
}

void ZubConversationViewController::handleOBIDLink(const platform::Url& url,
                                                   ZubAnswer& /*answer*/) {
  ZubConversationLinkRouter::openEntityLink(url);
}

void ZubConversationViewController::showActiveLinkAtIndexPath(
    ui::IndexPath indexPath, const std::optional<std::string>& identifier) {
  auto answer = model_.answerInSection(indexPath.section);
  // Looks only in the cache: a container that was never made has no link to colour, and none is
  // built for it.
  auto container = answer ? texts_.find(answer->objectID()) : nullptr;
  if (container) ZubLinkColours::showActiveLink(*container, identifier);
}

void ZubConversationViewController::restoreAttributesAtIndexPath(ui::IndexPath indexPath) {
  auto answer = model_.answerInSection(indexPath.section);
  auto container = answer ? texts_.find(answer->objectID()) : nullptr;
  // The counterpart of showActiveLinkAtIndexPath: the same container gets its colours back, if it
  // is still cached.
  if (container) ZubLinkColours::restore(*container);
}

// The height depends on the real text container, so asking for it builds the container if needed.
// The table can therefore size a row before it has a cell.
double ZubConversationViewController::heightForAnswerHeaderInSection(size_t section) {
  auto answer = model_.answerInSection(section);
  if (!answer) return 0;
  return ZubConversationRowLayout::headerHeight(
      *answer, contentViewForIndexPath(ui::IndexPath{section, 0})->frame().height());
}

double ZubConversationViewController::heightForAnswerFooterInSection(size_t section) {
  auto answer = model_.answerInSection(section);
  if (!answer) return 0;
  // Room for the buttons depends on the model's offer alone, while showsFeedbackInSection also
  // wants the answer to have been received.
  return ZubConversationRowLayout::footerHeight(*answer, model_.offersFeedbackInSection(section));
}

double ZubConversationViewController::heightForUnsolicitedByTheWays() {
  return byTheWayRow_.height(model_.unsolicitedByTheWays());
}

// Fills a new or reused header cell from the top down: the text container, then the parts under
// it, then the bubble's extent. The cached container is moved into the cell, not copied, so it can
// be in one cell at a time.
void ZubConversationViewController::configureAnswerHeaderCell(
    const std::shared_ptr<ZubConversationAnswerHeaderCell>& cell, ui::IndexPath indexPath) {
  const auto& content = cell->contentView();
  // Walks a copy of the list, since removing a view changes the original. Without this step, a
  // reused cell would keep the parts of its previous answer.
  for (const auto& view : std::vector(content->subviews())) view->removeFromSuperview();
  auto answer = model_.answerInSection(indexPath.section);
  if (!answer) return;
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());

  auto text = contentViewForIndexPath(indexPath);
  text->removeFromSuperview();
  ui::Rect frame = text->frame();
  text->setFrame(ui::Rect(ZubConversationRowLayout::kTextLeft, ZubConversationRowLayout::kTextTop,
                          frame.width(), frame.height()));
  content->addSubview(text);
  // With text 60 high, the parts start at 24 + 60 + 5 = 89.
  double y =
      ZubConversationRowLayout::kTextTop + frame.height() + ZubConversationRowLayout::kPartGap;

  ZubConversationRowLayout::addHeaderParts(
      cell, *answer, y, *imageLoader(),
      [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->handleImageLink(sender);
      },
      [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->showMap(sender);
      });

  cell->setAccessibilityLabel(answer->speechText());
  cell->setAccessibilityTraits(ui::AccessibilityTraitStaticText);
  // Worked out last, from the heights of the section's other rows; the cell uses it to draw its
  // own slice of the bubble.
  auto [above, below] = bubbleAroundRow(indexPath);
  cell->setBubbleAbove(above);
  cell->setBubbleBelow(below);
  cell->setNeedsDisplay();
}

void ZubConversationViewController::configureAnswerFooterCell(
    const std::shared_ptr<ZubConversationAnswerFooterCell>& cell, ui::IndexPath indexPath) {
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  // Given weakly, so that a cell waiting to be reused does not keep the controller alive.
  cell->setConversationViewController(weak);
  auto answer = model_.answerInSection(indexPath.section);
  if (!answer) return;
  // The returned y lies under whatever addFooterParts has put in the cell; the search button below
  // starts there.
  double baseY =
      ZubConversationRowLayout::addFooterParts(cell, *answer, [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->toggleExpandedList(sender);
      });
  cell->setHasFeedback(showsFeedbackInSection(indexPath.section));
  cell->setBubbleAbove(bubbleAroundRow(indexPath).first);
  // A rating on its way takes no second press.
  cell->setRatingOnItsWay(feedback_->isPending(answer->objectID()));
  ZubConversationRowLayout::addSearchButton(cell, *answer, baseY, [weak](ui::Control& sender) {
    if (auto self = weak.lock()) self->handleSearchLink(sender);
  });
  cell->setNeedsDisplay();
}

// Whether the buttons are really shown: the model must offer feedback for the section, and the
// answer must have been received.
bool ZubConversationViewController::showsFeedbackInSection(size_t section) {
  auto answer = model_.answerInSection(section);
  return answer && model_.offersFeedbackInSection(section) && answer->received().has_value();
}

// Measures how much of the answer's bubble lies above and below one row, so that neighbouring
// cells can draw matching slices. With 40 points of bubble in the question, a header row of 100,
// two list rows of 40 and a footer of 30, the first list row gets 40 + 100 = 140 above and 40 + 30
// = 70 below. The row's own height is in neither sum.
std::pair<double, double> ZubConversationViewController::bubbleAroundRow(ui::IndexPath indexPath) {
  double above = 0, below = 0;
  // A header only 2 points high shows no question.
  double question = heightForHeaderInSection(*table_, indexPath.section);
  if (question > 2) {
    // The part of the question header over the bubble's top edge is left out.
    above += question - ZubConversationRepeaterView::bubbleTopInSection(indexPath.section);
  }
  size_t rows = model_.numberOfRowsInSection(indexPath.section);
  for (size_t row = 0; row < rows; ++row) {
    ui::IndexPath path{indexPath.section, row};
    ZubConversationRowKind kind = model_.kindOfRow(path);
    if (kind == ZubConversationRowKind::ByTheWay) continue;
    double height = heightForRowAtIndexPath(*table_, path);
    // The feedback buttons stand outside the bubble, so their room is taken off the footer's
    // height, but never to below 0.
    if (kind == ZubConversationRowKind::Footer && showsFeedbackInSection(indexPath.section)) {
      height = std::max(0.0, height - ZubConversationAnswerFooterCell::kFeedbackRoom);
    }
    if (row < indexPath.row) above += height;
    if (row > indexPath.row) below += height;
  }
  return {above, below};
}

void ZubConversationViewController::configureByTheWayCell(
    const std::shared_ptr<ui::TableViewCell>& cell, ui::IndexPath indexPath) {
  (void)indexPath;
  byTheWayRow_.fill(cell, model_.unsolicitedByTheWays());
}

void ZubConversationViewController::setQuestionSender(ZubByTheWayButton::QuestionSender sender) {
  // Copied here and moved on the next line. In the other order, the row would get a function that
  // has been moved from.
  byTheWayRow_.setQuestionSender(sender);
  feedback_->setQuestionSender(std::move(sender));
}

void ZubConversationViewController::handleFeedback(ZubConversationAnswerFooterCell& cell,
                                                   bool isGoodFeedback) {
  // The section is looked up from the cell at the time of the press, since a cell is reused and
  // sections shift. A cell no longer in the table gives no path, and the press is dropped.
  std::optional<ui::IndexPath> path = table_->indexPathForCell(&cell);
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  // The buttons are blocked only if the rating was really sent off. A cell made later for the same
  // answer asks isPending instead.
  if (feedback_->sendFeedback(*answer, isGoodFeedback)) cell.setRatingOnItsWay(true);
}

// The result can come long after the press, so the section is found by the answer's id. If the
// answer has been deleted, or the table does not have its section yet, nothing is reloaded.
void ZubConversationViewController::feedbackFinished(const platform::ObjectID& answer) {
  // Accepted: the footer and the gap under it shrink with the buttons gone; refused: the buttons
  // take presses again.
  std::optional<size_t> section = model_.indexOfAnswer(answer);
  if (section && *section < table_->numberOfSections()) {
    table_->reloadSections({*section}, ui::TableViewRowAnimation::None);
  }
}

// Goes from the button to its cell and from there to the section's answer, so the button need not
// carry the answer itself. If any link in that chain is missing, no map is made.
void ZubConversationViewController::showMap(ui::Control& sender) {
  auto* button = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = button ? button->tableCell() : nullptr;
  if (!cell) return;
  auto path = table_->indexPathForCell(cell.get());
  auto answer = path ? model_.answerInSection(path->section) : nullptr;
  auto navigation = navigationController();
  if (!answer || !navigation || !makeMap_) return;
  MapPlaces places;
  // All the answer's entities go to the map, including those a collapsed list hides.
  for (auto& entity : answer->answerEntities()) places.push_back(entity);
  if (auto map = makeMap_(std::move(places))) navigation->pushViewController(map, true);
}

void ZubConversationViewController::handleSearchLink(ui::Control& sender) {
  auto* button = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = button ? button->tableCell() : nullptr;
  // The button's cell gives the section, as in showMap, and the answer's question becomes the
  // search. An answer without input text is searched for as empty text.
  std::optional<ui::IndexPath> path = cell ? table_->indexPathForCell(cell.get()) : std::nullopt;
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  ZubConversationLinkRouter::openURL(
      ZubConversationLinkRouter::searchURLForInputText(answer->inputText().value_or("")));
}

void ZubConversationViewController::handleImageLink(ui::Control& sender) { (void)sender; }

// Expands or collapses a long list in place. The answer and the model change first, because the
// table compares its row counts with the model's when the updates end; the inserted or deleted
// rows must account for exactly that difference.
void ZubConversationViewController::toggleExpandedList(ui::Control& sender) {
  auto* toggle = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = toggle ? toggle->tableCell() : nullptr;
  if (!cell) return;
  auto path = table_->indexPathForCell(cell.get());
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  // The count has to be read before the flag is turned over, and again after it.
  size_t before = ZubConversationModel::visibleListItemsForAnswer(*answer);
  bool expanded = !answer->isExpanded();
  answer->setIsExpanded(expanded);
  model_.answerChanged(answer->objectID());
  toggle->setSelected(expanded);
  size_t after = ZubConversationModel::visibleListItemsForAnswer(*answer);
  std::vector<ui::IndexPath> rows;
  // List item n is at row n, after the header at row 0. Going from 5 visible items to 8 inserts
  // rows 6, 7 and 8; going back deletes the same three.
  for (size_t row = std::min(before, after) + 1; row <= std::max(before, after); ++row) {
    rows.push_back({path->section, row});
  }
  table_->beginUpdates();
  // The place card in the header row shows the places the list shows: it is filled again.
  table_->reloadRowsAtIndexPaths({{path->section, 0}}, ui::TableViewRowAnimation::None);
  if (after > before) {
    table_->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Automatic);
  } else if (after < before) {
    table_->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Automatic);
  }
  if (auto error = table_->endUpdates()) {
    ZUB_LOG_ERROR("Conversation Table: %s", error->toString().c_str());
    // After a failed update the table's rows cannot be relied on, so no scroll is tried.
    return;
  }
  if (before == after) return;
  // Expanding from 5 items brings row 5, the last one seen before, to the top with the new rows
  // after it. Collapsing goes back to the first list row.
  table_->scrollToRowAtIndexPath(
      {path->section, expanded ? ZubConversationRowLayout::kCollapsedListItems : 1},
      ui::TableViewScrollPosition::Top, true);
}

size_t ZubConversationViewController::numberOfSectionsInTableView(ui::TableView& /*tableView*/) {
  // The answers are fetched the first time the table asks, not when the controller is made, and
  // only if a context is set by then.
  if (!model_.isLoaded() && context_) fetchExistingAnswers();
  return model_.numberOfSections();
}

size_t ZubConversationViewController::numberOfRowsInSection(ui::TableView& tableView,
                                                            size_t section) {
  (void)tableView;
  return model_.numberOfRowsInSection(section);
}

// Tells the owner that a web page may soon be opened, once per answer. It is called as a cell is
// requested, which can be before the row is on screen, as the table prepares rows ahead.
void ZubConversationViewController::rowCameIntoView(ui::IndexPath indexPath) {
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  if (!webPageLikely_ || !answer || pageLikelyAnswers_.count(answer->objectID()) > 0) return;
  // The row shows a way to a web page: a web link in the answer's text, a list row that opens a
  // page, the offer to search the web.
  bool leadsToPage = false;
  switch (model_.kindOfRow(indexPath)) {
    case ZubConversationRowKind::Header:
      leadsToPage = contentViewForIndexPath(indexPath)->carriesWebLink();
      break;
    case ZubConversationRowKind::List:
      leadsToPage = ZubConversationRowSelection::listOpensWebPage(*answer);
      break;
    case ZubConversationRowKind::Footer:
      leadsToPage = ZubConversationRowLayout::offersWebSearch(*answer);
      break;
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  if (!leadsToPage) return;
  // Recorded only when a row does lead to a page, so an answer whose header has no link is still
  // tested when its list and footer rows come.
  pageLikelyAnswers_.insert(answer->objectID());
  webPageLikely_();
}

// Makes or reuses the cell for a row by its kind. The cast gives null when the queue has no cell
// to offer, and a new one is made. A section with loose by-the-way items has no answer, so the
// pointer is used only for list rows, or behind a check.
std::shared_ptr<ui::TableViewCell> ZubConversationViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  rowCameIntoView(indexPath);
  switch (model_.kindOfRow(indexPath)) {
    case ZubConversationRowKind::Header: {
      auto cell = std::dynamic_pointer_cast<ZubConversationAnswerHeaderCell>(
          tableView.dequeueReusableCellWithIdentifier(
              ZubConversationAnswerHeaderCell::kReuseIdentifier));
      if (!cell) cell = std::make_shared<ZubConversationAnswerHeaderCell>();
      configureAnswerHeaderCell(cell, indexPath);
      return cell;
    }
    case ZubConversationRowKind::List: {
      auto cell = std::dynamic_pointer_cast<ZubListCell>(
          tableView.dequeueReusableCellWithIdentifier(ZubListCell::kReuseIdentifier));
      if (!cell) cell = std::make_shared<ZubListCell>();
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
      auto entities = answer->answerEntities();
      // Row 1 shows entity 0. The test keeps a row beyond the end of the list from reading past
      // it.
      if (indexPath.row - 1 < entities.size()) cell->setEntity(*entities[indexPath.row - 1]);
      return cell;
    }
    case ZubConversationRowKind::Footer: {
      auto cell = std::dynamic_pointer_cast<ZubConversationAnswerFooterCell>(
          tableView.dequeueReusableCellWithIdentifier(
              ZubConversationAnswerFooterCell::kReuseIdentifier));
      if (!cell) cell = std::make_shared<ZubConversationAnswerFooterCell>();
      configureAnswerFooterCell(cell, indexPath);
      return cell;
    }
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  // The by-the-way row leaves the switch by its break, and its cell is made here.
  auto cell = std::dynamic_pointer_cast<ZubConversationByTheWayCell>(
      tableView.dequeueReusableCellWithIdentifier(ZubConversationByTheWayCell::kReuseIdentifier));
  if (!cell) cell = std::make_shared<ZubConversationByTheWayCell>();
  configureByTheWayCell(cell, indexPath);
  return cell;
}

double ZubConversationViewController::heightForRowAtIndexPath(ui::TableView& tableView,
                                                              ui::IndexPath indexPath) {
  (void)tableView;
  // This also serves bubbleAroundRow, which adds up the heights of a whole section for each header
  // and footer cell, so it relies on the text and list height caches to stay cheap.
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  switch (model_.kindOfRow(indexPath)) {
    case ZubConversationRowKind::Header:
      return heightForAnswerHeaderInSection(indexPath.section);
    case ZubConversationRowKind::List:
      return listRowHeights_.heightOfRow(*answer, indexPath.row - 1);
    case ZubConversationRowKind::Footer:
      return heightForAnswerFooterInSection(indexPath.section);
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  return heightForUnsolicitedByTheWays();
}

double ZubConversationViewController::heightForHeaderInSection(ui::TableView& tableView,
                                                               size_t section) {
  (void)tableView;
  // A section may have no question to show; this test also comes before the answer is used below.
  if (!model_.showsQuestionInSection(section)) return 0;
  auto answer = model_.answerInSection(section);
  // An answer without input text gets a thin strip of 2 points, the value bubbleAroundRow takes to
  // mean that there is no question.
  if (answer->inputText().value_or("").empty()) return 2;
  return ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(*answer, section);
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForHeaderInSection(
    ui::TableView& tableView, size_t section) {
  (void)tableView;
  if (!model_.showsQuestionInSection(section)) return nullptr;
  auto repeater = ZubConversationRepeaterView::conversationRepeaterViewForAnswer(
      *model_.answerInSection(section), section, imageLoader());
  // The field is asked for when the view is made, so the repeater gets the one in use at that
  // moment.
  if (repeater && queryField_) repeater->setQueryTextField(queryField_());
  return repeater;
}

double ZubConversationViewController::heightForFooterInSection(ui::TableView& tableView,
                                                               size_t section) {
  (void)tableView;
  return model_.offersFeedbackInSection(section) ? kFeedbackSectionGap : kSectionGap;
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForFooterInSection(
    ui::TableView& tableView, size_t section) {
  // An empty view as high as the section's gap, hidden from accessibility so that it is not read
  // out as an element.
  auto spacer =
      std::make_shared<ui::View>(ui::Rect(0, 0, 320, heightForFooterInSection(tableView, section)));
  spacer->setIsAccessibilityElement(false);
  return spacer;
}

std::optional<ui::IndexPath> ZubConversationViewController::willSelectRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  (void)tableView;
  auto answer = model_.answerInSection(indexPath.section);
  // Returning nothing refuses the selection. Rows of a section without an answer are not tested
  // and can be selected.
  if (answer && !ZubConversationRowSelection::maySelect(*answer, model_.kindOfRow(indexPath),
                                                        indexPath.row)) {
    return std::nullopt;
  }
  return indexPath;
}

void ZubConversationViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                            ui::IndexPath indexPath) {
  (void)tableView;
  // From now until the next answer update, a new by-the-way item is scrolled into view.
  shouldScrollUnsolicitedBTW_ = true;
  auto answer = model_.answerInSection(indexPath.section);
  if (answer && model_.kindOfRow(indexPath) == ZubConversationRowKind::List) {
    if (std::optional<std::string> link =
            ZubConversationRowSelection::linkOfListRow(*answer, indexPath.row)) {
      // A link that does not parse opens nothing.
      platform::Result<platform::Url> url = platform::Url::parse(*link);
      if (url) ZubConversationLinkRouter::openURL(url.value());
      return;
    }
  }
  table_->deselectRowAtIndexPath(indexPath, true);
}
