#include "app/conversation/ZubConversationViewController.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "app/ZubColors.h"
#include "app/cells/ZubTableCellImageView.h"
#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubAnswerFeedback.h"
#include "app/conversation/ZubAnswerTextView.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "app/conversation/ZubConversationByTheWayButton.h"
#include "app/conversation/ZubConversationByTheWayCell.h"
#include "app/conversation/ZubConversationLinkRouter.h"
#include "app/conversation/ZubConversationLocalSubview.h"
#include "app/conversation/ZubConversationRepeaterView.h"
#include "app/conversation/ZubConversationRowSelection.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/conversation/ZubLinkColours.h"
#include "app/conversation/ZubLinkFlash.h"
#include "app/conversation/ZubListCell.h"
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/main/ZubNavigationBar.h"
#include "app/map/ZubMapController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/service/ZubClient.h"
#include "app/store/ZubPersistantStoreManager.h"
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

constexpr const char* kAnswerEntity = "Answer";
constexpr const char* kByTheWayEntity = "ByTheWay";
// Section footers: the gap under an answer, shorter under the newest one while it waits for
// feedback.
constexpr double kSectionGap = 20;
constexpr double kFeedbackSectionGap = 14;
// The header row: the text container's top, and the gap under each part.
constexpr double kTextTop = 24;
constexpr double kTextLeft = 11;
constexpr double kPartGap = 5;
// The image grid: rows of 4 buttons of 60 points, 74 apart across and 68 down, at most 12.
constexpr size_t kImagesPerRow = 4;
constexpr size_t kMaximumImages = 12;
constexpr double kImageSize = 60;
constexpr double kImageColumnStep = 74;
constexpr double kImageRowStep = 68;
// The map button of a located answer, and the room it takes.
constexpr double kMapButtonX = 229;
constexpr double kMapButtonWidth = 63;
constexpr double kMapButtonHeight = 44;
constexpr double kMapRoom = 53;
// The card's gap above it.
constexpr double kCardGap = 9;
// The gap under each unsolicited by-the-way button, and above the first.
constexpr double kUnsolicitedGap = 13;
constexpr double kUnsolicitedFirstY = 6;
// Extra buttons.
constexpr double kExtraButtonWidth = 304;
constexpr double kExtraButtonHeight = 51;
constexpr double kExtraTitleWidth = 255;
// The expand toggle of a long local list.
constexpr size_t kCollapsedListItems = 5;
constexpr const char* kCommandTemplatePrefix = "command-";

uint32_t random32() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

bool hasCard(ZubWidgetType widget) {
  return widget == ZubWidgetTime || widget == ZubWidgetPerson || widget == ZubWidgetLocal;
}

// Whether any of the answer's entities has both a latitude and a longitude.
bool isLocated(ZubAnswer& answer) {
  for (const auto& entity : answer.answerEntities()) {
    if (entity && entity->latitude() && entity->longitude()) return true;
  }
  return false;
}

bool offersWebSearch(ZubAnswer& answer) {
  std::string templateName = answer.template_().value_or("");
  return templateName == "not-understood" || templateName == "understood";
}

// The height an image list reserves for `count` images: one row of 68 more than whole rows
// of 4, and three rows from 8 images on (no more than 12 are shown).
double imageGridHeight(size_t count) {
  if (count >= 8) return 3 * kImageRowStep;
  return kImageRowStep * static_cast<double>(count / kImagesPerRow) + kImageRowStep;
}

std::vector<platform::ObjectID> idsOf(const platform::UserInfo& info, const char* key) {
  if (auto list = info.object<const std::vector<platform::ObjectID>>(key)) return *list;
  return {};
}

}  // namespace

std::shared_ptr<ZubConversationViewController> ZubConversationViewController::create(
    ui::TableViewStyle style) {
  auto controller = std::make_shared<ZubConversationViewController>(Private{}, style);
  controller->observe();
  std::weak_ptr<ZubConversationViewController> weak = controller;
  controller->feedback_->setFinishedHandler(
      [weak](const platform::ObjectID& answer, bool accepted) {
        (void)accepted;
        if (auto self = weak.lock()) self->feedbackFinished(answer);
      });
  return controller;
}

ZubConversationViewController::ZubConversationViewController(Private, ui::TableViewStyle style)
    : table_(std::make_shared<ui::TableView>(ui::Rect(0, 20, 320, 372), style)),
      feedback_(ZubAnswerFeedback::create()),
      linkFlash_(ZubLinkFlash::create()) {}

ZubConversationViewController::~ZubConversationViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(token_);
  if (blinkTimer_) blinkTimer_->invalidate();
  for (const auto& [key, call] : delayedMascotAnimations_) call->cancel();
  cancelWaitingTimers();
}

void ZubConversationViewController::observe() {
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  token_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [weak](const platform::Notification& notification) {
        platform::RunLoop::main().post([weak, info = notification.userInfo] {
          if (auto self = weak.lock()) self->mergeBackgroundChanges(info);
        });
      });
}

void ZubConversationViewController::setManagedObjectContext(
    std::shared_ptr<platform::ManagedObjectContext> context) {
  if (context == context_) return;
  context_ = std::move(context);
  model_.clear();
  contentViewCache_.clear();
  changedAnswers_.clear();
  listRowHeights_.clear();
  cancelWaitingTimers();
  byTheWayButtons_.clear();
  table_->reloadData();
}

void ZubConversationViewController::setPersistantStoreManager(
    std::weak_ptr<ZubPersistantStoreManager> manager) {
  storeManager_ = std::move(manager);
  hasStoreManager_ = true;
}

std::shared_ptr<ZubPersistantStoreManager> ZubConversationViewController::persistantStoreManager()
    const {
  if (hasStoreManager_) return storeManager_.lock();
  auto delegate = ZubAppDelegate::shared();
  return delegate ? delegate->persistantStoreManager() : nullptr;
}

void ZubConversationViewController::clearConversation() {
  model_.clear();
  contentViewCache_.clear();
  listRowHeights_.clear();
  cancelWaitingTimers();
  byTheWayButtons_.clear();
  table_->reloadData();
}

void ZubConversationViewController::setVocalizeButton(std::shared_ptr<ui::Button> button) {
  vocalizeButton_ = std::move(button);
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
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 1));
  footer->setBackgroundColor(ui::Color::white());
  table_->setTableFooterView(footer);
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  table_->setDataSource(weak);
  table_->setTableDelegate(
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this()));

  const auto& item = navigationItem();
  makeMascot();
  item->setTitleView(mascotButton_);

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
  // A tap on a place card opens the full map of the card's places on this navigation stack.
  ZubConversationLocalSubview::setMapOpener([weak](
                                                const ZubConversationLocalSubview::Places& places) {
    auto self = weak.lock();
    auto navigation = self ? self->navigationController() : nullptr;
    if (!navigation) return;
    navigation->pushViewController(
        ZubMapController::create(ZubMapController::EntityList(places.begin(), places.end())), true);
  });
  handleBlink(nullptr);
}

void ZubConversationViewController::makeMascot() {
  mascotButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  mascotButton_->setFrame(ui::Rect(0, 0, kMascotSize, kMascotSize));
  mascotButton_->setImage(ui::Image::named(kRestingFaceImage), ui::ControlStateNormal);
  mascotButton_->setUserInteractionEnabled(false);
  mascotButton_->layoutIfNeeded();
  mascot_ = mascotButton_->imageView();
}

void ZubConversationViewController::handleBlink(platform::Timer* timer) {
  if (timer) ZubMascotAnimations::setZubTimePassingAnimation(mascot_);
  if (blinkTimer_) blinkTimer_->invalidate();
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  blinkTimer_ = platform::RunLoop::main().scheduleTimer(
      ZubMascotAnimations::blinkIntervalForRandom(random32()), false,
      [weak](platform::Timer& fired) {
        if (auto self = weak.lock()) self->handleBlink(&fired);
      },
      kBlinkTolerance);
}

void ZubConversationViewController::mascotAnswerInserted(ZubAnswer& answer) {
  if (answer.received() || model_.answers().size() <= 1) return;
  if (answer.template_().value_or("").starts_with(kCommandTemplatePrefix)) return;
  ++thinkingCount_;
  ZubMascotAnimations::setZubThinkingAnimation(mascot_);
}

void ZubConversationViewController::mascotAnswerUpdated(ZubAnswer& answer) {
  std::string templateName = answer.template_().value_or("");
  bool received = answer.received().has_value();
  if (templateName == "true") {
    playMascotAnimationLater(&ZubMascotAnimations::setZubYesAnimation);
  } else if (templateName == "false") {
    playMascotAnimationLater(&ZubMascotAnimations::setZubNoAnimation);
  } else if (received && mascot_) {
    mascot_->stopAnimating();
  }
  if (received && thinkingCount_ > 0) --thinkingCount_;
}

void ZubConversationViewController::playMascotAnimationLater(
    void (*animation)(const std::shared_ptr<ui::ImageView>&)) {
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  uint64_t key = ++lastDelayedMascotAnimation_;
  delayedMascotAnimations_[key] =
      platform::RunLoop::main().postAfter(kYesNoDelay, [weak, animation, key] {
        auto self = weak.lock();
        if (!self) return;
        self->delayedMascotAnimations_.erase(key);
        animation(self->mascot_);
      });
}

void ZubConversationViewController::waitingQuestionTimedOut(ZubAnswer& answer) {
  if (answer.received()) return;
  std::optional<double> sent = answer.sent();
  if (!sent) return;
  double elapsed = static_cast<double>(platform::nowMillis()) / 1000.0 - *sent;
  if (!(elapsed > ZubAnswer::failureTime())) return;
  if (thinkingCount_ == 1) ZubMascotAnimations::setZubBoredAnimation(mascot_);
  if (thinkingCount_ > 0) --thinkingCount_;
}

void ZubConversationViewController::showAbout(ui::Control& sender) {
  (void)sender;
  if (showAbout_) showAbout_();
}

void ZubConversationViewController::viewWillAppear(bool animated) {
  (void)animated;
  if (doneInitialScroll_) return;
  size_t sections = table_->numberOfSections();
  if (sections == 0) {
    table_->layoutIfNeeded();
    sections = table_->numberOfSections();
  }
  if (sections == 0) return;
  table_->scrollToRowAtIndexPath({sections - 1, 0}, ui::TableViewScrollPosition::Top, false);
  doneInitialScroll_ = true;
}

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
  model_.setLoadedAnswers(std::move(answers));
}

void ZubConversationViewController::mergeBackgroundChanges(const platform::UserInfo& info) {
  if (!context_) return;
  if (!model_.isLoaded()) {
    // The table has not shown anything yet: it asks again below, from the fetched answers.
    fetchExistingAnswers();
    table_->reloadData();
  }
  ZubConversationModel::Snapshot before = model_.snapshot();
  ZubConversationBatch::Changes changes;
  ScrollTarget target;

  handleDeletes(idsOf(info, "deleted"));
  for (const platform::ObjectID& id : idsOf(info, "inserted")) {
    if (id.entityName() == kAnswerEntity) {
      changedAnswers_.insert(id);
      target = handleInsertedAnswer(id, changes);
    } else if (id.entityName() == kByTheWayEntity) {
      target = handleInsertedByTheWay(id, changes);
    }
  }
  for (const platform::ObjectID& id : idsOf(info, "updated")) {
    if (id.entityName() == kAnswerEntity) {
      changedAnswers_.insert(id);
      if (auto updated = handleUpdatedAnswer(id, changes)) target = *updated;
      shouldScrollUnsolicitedBTW_ = false;
    } else if (id.entityName() == kByTheWayEntity) {
      handleUpdatedByTheWay(id, changes);
    }
  }

  lastBatch_ = ZubConversationBatch::between(before, model_, changes);
  lastUpdateError_.reset();
  if (!lastBatch_.empty()) {
    ZUB_LOG_DEBUG("Conversation Table: %s", lastBatch_.description().c_str());
    lastUpdateError_ = lastBatch_.applyTo(*table_);
    if (lastUpdateError_) {
      ZUB_LOG_ERROR("Conversation Table: %s", lastUpdateError_->toString().c_str());
    }
  }
  if (auto path = indexPathOf(target)) {
    table_->scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, true);
  }
}

void ZubConversationViewController::forgetShownAnswer(const platform::ObjectID& id) {
  contentViewCache_.erase(id);
  listRowHeights_.forget(id);
  model_.answerChanged(id);
}

void ZubConversationViewController::handleDeletes(const std::vector<platform::ObjectID>& ids) {
  for (const platform::ObjectID& id : ids) {
    if (id.entityName() != kAnswerEntity) continue;
    changedAnswers_.erase(id);
    if (auto index = model_.indexOfAnswer(id)) {
      model_.removeAnswerAt(*index);
      forgetShownAnswer(id);
    }
  }
}

ZubConversationViewController::ScrollTarget ZubConversationViewController::handleInsertedAnswer(
    const platform::ObjectID& id, ZubConversationBatch::Changes& changes) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  if (!answer || answer->isUnavailable()) return {};
  if (model_.indexOfAnswer(id)) {
    // Already fetched: show it as it is now, in its own section.
    changes.updatedAnswers.insert(id);
    forgetShownAnswer(id);
  } else {
    model_.appendAnswer(answer);
  }
  auto manager = persistantStoreManager();
  while (model_.answers().size() > ZubConversationModel::kMaximumAnswers) {
    std::shared_ptr<ZubAnswer> oldest = model_.removeOldestAnswer();
    forgetShownAnswer(oldest->objectID());
    if (manager) manager->deleteAnswer(oldest);
  }
  lastAddedAnswer_ = id;
  mascotAnswerInserted(*answer);
  pruneUnsolicitedByTheWays(answer->isFeedbackSentValue());
  return platform::ObjectID(id);
}

void ZubConversationViewController::pruneUnsolicitedByTheWays(bool reparent) {
  if (model_.unsolicitedByTheWays().empty() || reparent) return;
  for (const auto& item : model_.unsolicitedByTheWays()) context_->deleteObject(item);
  model_.removeAllByTheWays();
  if (auto error = context_->save()) {
    ZUB_LOG_DEBUG("Conversation Table: saving the pruned items failed: %s",
                  error->toString().c_str());
  }
}

ZubConversationViewController::ScrollTarget ZubConversationViewController::handleInsertedByTheWay(
    const platform::ObjectID& id, ZubConversationBatch::Changes& changes) {
  auto item = std::dynamic_pointer_cast<ZubByTheWay>(context_->objectWithID(id));
  if (!item || item->isUnavailable() || item->answer()) return {};
  if (!model_.holdsByTheWay(id)) {
    model_.appendByTheWay(item);
    changes.byTheWaysChanged = true;
  }
  if (shouldScrollUnsolicitedBTW_ || model_.answers().empty()) return ScrollToByTheWays{};
  if (model_.answers().back()->objectID() == lastAddedAnswer_) {
    return platform::ObjectID(lastAddedAnswer_);
  }
  return {};
}

void ZubConversationViewController::handleUpdatedByTheWay(const platform::ObjectID& id,
                                                          ZubConversationBatch::Changes& changes) {
  if (model_.holdsByTheWay(id)) changes.byTheWaysChanged = true;
  byTheWayButtons_.erase(id);
}

std::optional<ZubConversationViewController::ScrollTarget>
ZubConversationViewController::handleUpdatedAnswer(const platform::ObjectID& id,
                                                   ZubConversationBatch::Changes& changes) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  if (answer && !answer->isUnavailable()) {
    ui::Accessibility::announce(answer->speechText());
    mascotAnswerUpdated(*answer);
  }
  if (!model_.indexOfAnswer(id)) return std::nullopt;
  forgetShownAnswer(id);
  changes.updatedAnswers.insert(id);
  return ScrollTarget(platform::ObjectID(id));
}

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
  return imageLoader_ ? imageLoader_ : ui::ImageLoader::shared();
}

std::shared_ptr<ZubAnswerContentView> ZubConversationViewController::contentViewForIndexPath(
    ui::IndexPath indexPath) {
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  if (!answer) {
    auto empty = std::make_shared<ZubAnswerContentView>();
    empty->setFrame(ui::Rect(kContentViewX, kContentViewY, ZubAnswerContentView::kWidth, 0));
    return empty;
  }
  const platform::ObjectID& id = answer->objectID();
  if (auto cached = contentViewCache_.find(id); cached != contentViewCache_.end()) {
    if (auto content = std::dynamic_pointer_cast<ZubAnswerContentView>(cached->second)) {
      // A container shown in a cell stays where the cell placed it: asking for a row's height
      // must not move the text of a row on screen.
      if (!content->superview()) {
        ui::Rect frame = content->frame();
        content->setFrame(ui::Rect(kContentViewX, kContentViewY, frame.width(), frame.height()));
      }
      return content;
    }
  }
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  std::shared_ptr<ZubAnswerContentView> content =
      ZubAnswerContentView::forAnswer(*answer, weak, imageLoader());
  contentViewCache_[id] = content;
  if (changedAnswers_.erase(id) > 0 && webPageLikely_ && content->carriesWebLink()) {
    webPageLikely_();
  }
  if (content->showsWaitingText()) handleWaitingText(*answer, *content);
  ui::Rect frame = content->frame();
  content->setFrame(ui::Rect(kContentViewX, kContentViewY, frame.width(), frame.height()));
  return content;
}

void ZubConversationViewController::handleWaitingText(ZubAnswer& answer,
                                                      const ZubAnswerContentView& content) {
  double interval = answer.waitingTimeInterval();
  if (interval > 0) {
    if (content.textViews().empty()) return;
    std::weak_ptr<ZubConversationViewController> weak =
        std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
    std::weak_ptr<ZubAnswerTextView> textView = content.textViews().front();
    std::shared_ptr<platform::Timer>& slot = waitingTimers_[answer.objectID()];
    // The answer's earlier timer belongs to a container that is no longer shown.
    if (slot) slot->invalidate();
    slot = platform::RunLoop::main().scheduleTimer(
        interval, false,
        [weak, textView](platform::Timer&) {
          if (auto self = weak.lock()) self->handleTimeout(textView);
        },
        kWaitingTextTolerance);
    return;
  }
  if (auto earlier = waitingTimers_.find(answer.objectID()); earlier != waitingTimers_.end()) {
    earlier->second->invalidate();
    waitingTimers_.erase(earlier);
  }
  if (!doneInitialScroll_) return;
  std::optional<double> sent = answer.sent();
  std::optional<std::string> requestID = answer.requestID();
  if (!sent || !requestID) return;
  double elapsed = static_cast<double>(platform::nowMillis()) / 1000.0 - *sent;
  if (!(elapsed > ZubAnswer::failureTime())) return;
  if (queryTimedOut_) {
    queryTimedOut_(*requestID);
  } else if (auto client = ZubAppDelegate::sharedZubClient()) {
    client->setQueryTimedOut(*requestID);
  }
}

void ZubConversationViewController::handleTimeout(
    const std::weak_ptr<ZubAnswerTextView>& textView) {
  auto text = textView.lock();
  if (!text || !context_ || model_.answers().empty()) return;
  std::shared_ptr<ui::View> container = text->superview();
  if (!container) return;
  auto entry = std::find_if(contentViewCache_.begin(), contentViewCache_.end(),
                            [&](const auto& cached) { return cached.second == container; });
  if (entry == contentViewCache_.end()) return;
  platform::ObjectID id = entry->first;
  waitingTimers_.erase(id);
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  if (!answer || answer->isUnavailable() || answer->displayAnswer()) return;
  std::optional<size_t> section = model_.indexOfAnswer(id);
  if (!section) return;
  contentViewCache_.erase(entry);
  if (*section < table_->numberOfSections() && table_->numberOfRowsInSection(*section) > 0) {
    table_->reloadRowsAtIndexPaths({ui::IndexPath{*section, 0}}, ui::TableViewRowAnimation::None);
  }
  waitingQuestionTimedOut(*answer);
}

void ZubConversationViewController::cancelWaitingTimers() {
  for (const auto& [key, timer] : waitingTimers_) timer->invalidate();
  waitingTimers_.clear();
}

size_t ZubConversationViewController::waitingTimerCount() const {
  return static_cast<size_t>(
      std::count_if(waitingTimers_.begin(), waitingTimers_.end(),
                    [](const auto& entry) { return entry.second && entry.second->isValid(); }));
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForAttachment(
    ui::StyledTextView& view, const ui::TextAttachment& attachment, const ui::Rect& frame) {
  (void)view;
  if (attachment.contentType != ui::TextAttachment::ContentType::Image) return nullptr;
  auto image = std::make_shared<ui::ImageView>(frame);
  image->setContentMode(ui::ContentMode::ScaleAspectFit);
  image->setClipsToBounds(true);
  if (auto loader = imageLoader()) {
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
  button->setGuid(identifier);
  button->setMinimumHitSize({kLinkMinimumHitSide, kLinkMinimumHitSide});
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  button->addTarget(weak, &ZubConversationViewController::linkPushed,
                    ui::ControlEventTouchUpInside);
  return button;
}

std::shared_ptr<ui::View> ZubConversationViewController::cachedContentView(
    const platform::ObjectID& answer) const {
  auto cached = contentViewCache_.find(answer);
  return cached == contentViewCache_.end() ? nullptr : cached->second;
}

void ZubConversationViewController::linkPushed(ui::Control& sender) {
  auto* link = dynamic_cast<ui::LinkButton*>(&sender);
  if (!link || !context_) return;
  // The answer whose text container holds the link: directly, or through its text view.
  std::shared_ptr<ui::View> holder = link->superview();
  std::shared_ptr<ui::View> outer = holder ? holder->superview() : nullptr;
  std::optional<platform::ObjectID> id;
  for (const auto& candidate : {holder, outer}) {
    if (!candidate || id) continue;
    for (const auto& [key, container] : contentViewCache_) {
      if (container == candidate) {
        id = key;
        break;
      }
    }
  }
  if (!id) return;
  std::optional<size_t> section = model_.indexOfAnswer(*id);
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(*id));
  if (!section || !answer) return;
  platform::Url url = link->url();
  ui::IndexPath path{*section, 0};
  bool shown = *section < table_->numberOfSections() && table_->numberOfRowsInSection(*section) > 0;
  if (shown) table_->selectRowAtIndexPath(path, false, ui::TableViewScrollPosition::None);
  linkFlash_->flash(cachedContentView(*id), link->guid());
  if (shown) table_->deselectRowAtIndexPath(path, true);
  if (url.scheme() == "obid") {
    handleOBIDLink(url, *answer);
  } else {
    ZubConversationLinkRouter::openURL(url);
  }
}

void ZubConversationViewController::handleOBIDLink(const platform::Url& url, ZubAnswer& answer) {
  (void)answer;
  ZubConversationLinkRouter::openEntityLink(url);
}

void ZubConversationViewController::showActiveLinkAtIndexPath(
    ui::IndexPath indexPath, const std::optional<std::string>& identifier) {
  auto answer = model_.answerInSection(indexPath.section);
  auto container = answer ? cachedContentView(answer->objectID()) : nullptr;
  if (container) ZubLinkColours::showActiveLink(*container, identifier);
}

void ZubConversationViewController::restoreAttributesAtIndexPath(ui::IndexPath indexPath) {
  auto answer = model_.answerInSection(indexPath.section);
  auto container = answer ? cachedContentView(answer->objectID()) : nullptr;
  if (container) ZubLinkColours::restore(*container);
}

bool ZubConversationViewController::showsQuestionInSection(size_t section) const {
  auto answer = model_.answerInSection(section);
  if (!answer) return false;
  bool isWelcome =
      section == 0 && model_.answers().size() <= ZubConversationModel::kMaximumAnswers &&
      answer->inputText().value_or("") == platform::StringTable::localizedString("WELCOME_REQUEST");
  return !isWelcome;
}

bool ZubConversationViewController::offersFeedbackInSection(size_t section) const {
  auto answer = model_.answerInSection(section);
  return answer && section + 1 == model_.answers().size() && !answer->isFeedbackSentValue() &&
         model_.answers().size() > 1;
}

size_t ZubConversationViewController::extraCountForAnswer(ZubAnswer& answer) {
  return answer.byTheWaysSet().count() + (offersWebSearch(answer) ? 1 : 0);
}

std::string ZubConversationViewController::searchTitleForInputText(const std::string& inputText) {
  // The label is the only format: the question goes in its placeholder as it is, and is never
  // read as a format itself.
  std::string label = platform::StringTable::localizedString("BING_SEARCH_LABEL");
  size_t placeholder = label.find("%@");
  if (placeholder == std::string::npos) return label;
  return label.substr(0, placeholder) + inputText + label.substr(placeholder + 2);
}

std::shared_ptr<ui::View> ZubConversationViewController::cardViewForAnswer(ZubAnswer& answer) {
  std::optional<ZubConversationSubview> card = ZubConversationSubview::forWidget(answer.widget());
  return card ? card->viewForAnswer(answer) : nullptr;
}

double ZubConversationViewController::cardHeightForAnswer(ZubAnswer& answer) {
  std::optional<ZubConversationSubview> card = ZubConversationSubview::forWidget(answer.widget());
  return card ? card->height() : 0;
}

std::shared_ptr<ZubUnsolicitedByTheWayButton>
ZubConversationViewController::buttonForUnsolicitedByTheWay(
    const std::shared_ptr<ZubByTheWay>& item) {
  auto& button = byTheWayButtons_[item->objectID()];
  if (!button) {
    button = ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(item);
    button->setQuestionSender(questionSender_);
  }
  return button;
}

double ZubConversationViewController::heightForAnswerHeaderInSection(size_t section) {
  auto answer = model_.answerInSection(section);
  if (!answer) return 0;
  double height = contentViewForIndexPath(ui::IndexPath{section, 0})->frame().height() + kTextTop;
  if (hasCard(answer->widget())) return height + kCardGap + cardHeightForAnswer(*answer);
  size_t entities = answer->answerEntitiesSet().count();
  std::string templateName = answer->template_().value_or("");
  if (templateName == "image-list") {
    height += imageGridHeight(entities);
  } else if (entities >= 2 && templateName == "answer") {
    height += kPartGap;
  }
  if (isLocated(*answer)) height += kMapRoom;
  return height;
}

double ZubConversationViewController::heightForAnswerFooterInSection(size_t section) {
  auto answer = model_.answerInSection(section);
  if (!answer) return 0;
  size_t extras = extraCountForAnswer(*answer);
  ZubWidgetType widget = answer->widget();
  bool cardFooter = widget == ZubWidgetTime || widget == ZubWidgetPerson;
  double height = static_cast<double>(extras) * ZubConversationByTheWayButton::byTheWayHeight();
  if (cardFooter ||
      (widget == ZubWidgetLocal && answer->answerEntitiesSet().count() > kCollapsedListItems)) {
    height += 20;
  }
  if (ZubConversationModel::hasListItemsForAnswer(*answer)) height += 2;
  if (extras > 0) {
    height += 16;
  } else {
    height += cardFooter ? 8 : 14;
  }
  height = std::max(height, 14.0);
  if (offersFeedbackInSection(section)) height += ZubConversationAnswerFooterCell::kFeedbackRoom;
  return height;
}

double ZubConversationViewController::heightForUnsolicitedByTheWays() {
  double height = 0;
  for (const auto& item : model_.unsolicitedByTheWays()) {
    height += buttonForUnsolicitedByTheWay(item)->height() + kUnsolicitedGap;
  }
  return height;
}

void ZubConversationViewController::configureAnswerHeaderCell(
    const std::shared_ptr<ZubConversationAnswerHeaderCell>& cell, ui::IndexPath indexPath) {
  const auto& content = cell->contentView();
  for (const auto& view : std::vector(content->subviews())) view->removeFromSuperview();
  auto answer = model_.answerInSection(indexPath.section);
  if (!answer) return;
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());

  auto text = contentViewForIndexPath(indexPath);
  text->removeFromSuperview();
  ui::Rect frame = text->frame();
  text->setFrame(ui::Rect(kTextLeft, kTextTop, frame.width(), frame.height()));
  content->addSubview(text);
  double y = kTextTop + frame.height() + kPartGap;

  if (answer->template_().value_or("") == "image-list") {
    auto entities = answer->answerEntities();
    auto placeholder = ui::Image::named("generic_detail");
    for (size_t i = 0; i < entities.size() && i < kMaximumImages; ++i) {
      auto button = std::make_shared<ZubTableCellButton>(ui::Rect(
          static_cast<double>(i % kImagesPerRow) * kImageColumnStep + kTextLeft,
          y + static_cast<double>(i / kImagesPerRow) * kImageRowStep, kImageSize, kImageSize));
      button->setTableCell(cell);
      button->setBackgroundColor(ui::Color(ZubColors::zubLightGreyColor()));
      button->setContentMode(ui::ContentMode::ScaleAspectFit);
      button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
      button->setClipsToBounds(true);
      button->setTag(static_cast<long>(i));
      button->addTarget(weak, &ZubConversationViewController::handleImageLink,
                        ui::ControlEventTouchUpInside);
      std::string url = entities[i] ? entities[i]->imageURL().value_or("") : "";
      if (url.empty()) {
        button->setImage(placeholder, ui::ControlStateNormal);
      } else {
        imageLoader()->setImageWithURL(std::static_pointer_cast<ui::Button>(button), url,
                                       placeholder);
      }
      content->addSubview(button);
    }
    y += imageGridHeight(entities.size());
  }

  if (hasCard(answer->widget())) {
    if (auto card = cardViewForAnswer(*answer)) {
      ui::Rect cardFrame = card->frame();
      card->setFrame(ui::Rect(cardFrame.x() + 1, cardFrame.y() + y + kPartGap, cardFrame.width(),
                              cardFrame.height()));
      content->addSubview(card);
    }
  } else if (isLocated(*answer)) {
    auto map = std::make_shared<ZubTableCellButton>(
        ui::Rect(kMapButtonX, y + kPartGap, kMapButtonWidth, kMapButtonHeight));
    map->setTableCell(cell);
    map->setBackgroundImage(ui::Image::named("map"), ui::ControlStateNormal);
    map->setBackgroundImage(ui::Image::named("map-highlight"), ui::ControlStateHighlighted);
    map->addTarget(weak, &ZubConversationViewController::showMap, ui::ControlEventTouchUpInside);
    content->addSubview(map);
  }

  cell->setAccessibilityLabel(answer->speechText());
  cell->setAccessibilityTraits(ui::AccessibilityTraitStaticText);
  cell->setNeedsDisplay();
}

std::shared_ptr<ZubTableCellButton> ZubConversationViewController::makeExpandToggle(
    ZubAnswer& answer) {
  size_t entities = answer.answerEntitiesSet().count();
  auto toggle = std::make_shared<ZubTableCellButton>(ui::Rect(0, 0, 304, 36));
  toggle->setAutoresizingMask(ui::AutoresizingNone);
  toggle->setTitleColor(ui::Color(ZubColors::zubBlackColor()), ui::ControlStateNormal);
  toggle->setImage(ui::Image::named("chevron-inverse"), ui::ControlStateNormal);
  toggle->setTitleFont(ui::Font::boldSystemFont(10));
  toggle->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  toggle->setImageEdgeInsets(ui::EdgeInsets{0, 273, 0, 9});
  toggle->setTitleEdgeInsets(ui::EdgeInsets{0, 53, 0, -53});
  toggle->setContentEdgeInsets(ui::EdgeInsets{});
  toggle->setAdjustsImageWhenHighlighted(false);
  size_t hidden = entities - kCollapsedListItems;
  toggle->setTitle(hidden == 1 ? std::string("Show 1 more result")
                               : "Show " + std::to_string(hidden) + " more results",
                   ui::ControlStateNormal);
  toggle->setTitle(std::string("Show fewer results"), ui::ControlStateSelected);
  toggle->setSelected(answer.isExpanded());
  return toggle;
}

std::shared_ptr<ZubTableCellButton> ZubConversationViewController::makeExtraButton(
    size_t position, size_t total, const std::string& title) {
  auto button =
      std::make_shared<ZubTableCellButton>(ui::Rect(0, 0, kExtraButtonWidth, kExtraButtonHeight));
  button->setAdjustsImageWhenHighlighted(false);
  std::string art = total <= 1              ? "btw-only"
                    : position == 0         ? "btw-first"
                    : position + 1 == total ? "btw-last"
                                            : "btw-middle";
  auto stretched = [](const std::string& name) {
    auto image = ui::Image::named(name);
    return image ? image->stretchable(12, 12) : nullptr;
  };
  button->setBackgroundImage(stretched(art), ui::ControlStateNormal);
  button->setBackgroundImage(stretched(art + "-highlight"), ui::ControlStateHighlighted);

  auto label = std::make_shared<ui::Label>();
  label->setText(title);
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setTextColor(ui::Color::white());
  label->setBackgroundColor(ui::Color::clear());
  label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  ui::Size measured = ui::TextMeasurer::current()->sizeOfText(title, ui::Font::systemFont(13),
                                                              {kExtraTitleWidth, 400});
  if (measured.height < 22) {
    label->setNumberOfLines(1);
    label->setFont(ui::Font::systemFont(15));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(13);
    label->setFrame(ui::Rect(11, position > 0 ? 18 : 19, kExtraTitleWidth, 21));
  } else {
    label->setNumberOfLines(2);
    label->setFont(ui::Font::systemFont(13));
    label->setFrame(ui::Rect(11, position > 0 ? 13 : 11, kExtraTitleWidth, 36));
  }
  button->addSubview(label);
  button->setAccessibilityLabel(title);

  auto chevronArt = ui::Image::named("chevron");
  auto chevron = std::make_shared<ZubTableCellImageView>(chevronArt);
  chevron->setHighlightedImage(ui::Image::named("chevron-highlight"));
  ui::Size size = chevronArt ? chevronArt->size() : ui::Size{0, 0};
  chevron->setFrame(ui::Rect(271, 20, size.width, size.height));
  chevron->setParentCellButton(button);
  button->addSubview(chevron);
  return button;
}

void ZubConversationViewController::configureAnswerFooterCell(
    const std::shared_ptr<ZubConversationAnswerFooterCell>& cell, ui::IndexPath indexPath) {
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  cell->setConversationViewController(weak);
  auto answer = model_.answerInSection(indexPath.section);
  if (!answer) return;
  const auto& content = cell->contentView();
  double baseY = 5;
  if (ZubConversationModel::hasListItemsForAnswer(*answer)) {
    auto background =
        std::make_shared<ui::ImageView>(ui::Image::named("conversation-list-background"));
    ui::Rect frame = background->frame();
    background->setFrame(ui::Rect(frame.x(), 0, frame.width(), frame.height()));
    content->insertSubview(background, 0);
    baseY = 7;
  }
  ZubWidgetType widget = answer->widget();
  if (widget == ZubWidgetTime || widget == ZubWidgetPerson) {
    cell->setIsSubviewFooter(true);
    baseY += 4;
  } else {
    cell->setIsSubviewFooter(false);
    if (widget == ZubWidgetLocal && answer->answerEntitiesSet().count() > kCollapsedListItems) {
      auto toggle = makeExpandToggle(*answer);
      toggle->setTableCell(cell);
      toggle->addTarget(weak, &ZubConversationViewController::toggleExpandedList,
                        ui::ControlEventTouchUpInside);
      content->addSubview(toggle);
    }
  }
  cell->setHasFeedback(offersFeedbackInSection(indexPath.section) &&
                       answer->received().has_value());
  // A rating on its way takes no second press.
  bool rating = feedback_->isPending(answer->objectID());
  cell->goodAnswerButton()->setEnabled(!rating);
  cell->badAnswerButton()->setEnabled(!rating);
  if (offersWebSearch(*answer)) {
    auto search = extraButtonForPosition(0, extraCountForAnswer(*answer), weak,
                                         &ZubConversationViewController::handleSearchLink,
                                         searchTitleForInputText(answer->inputText().value_or("")));
    search->setTableCell(cell);
    ui::Rect frame = search->frame();
    search->setFrame(ui::Rect(frame.x(), baseY, frame.width(), frame.height()));
    content->addSubview(search);
  }
  cell->setNeedsDisplay();
}

void ZubConversationViewController::configureByTheWayCell(
    const std::shared_ptr<ui::TableViewCell>& cell, ui::IndexPath indexPath) {
  (void)indexPath;
  const auto& content = cell->contentView();
  for (const auto& view : std::vector(content->subviews())) view->removeFromSuperview();
  double y = kUnsolicitedFirstY;
  std::string spoken;
  std::map<platform::ObjectID, std::shared_ptr<ZubUnsolicitedByTheWayButton>> shown;
  for (const auto& item : model_.unsolicitedByTheWays()) {
    auto button = buttonForUnsolicitedByTheWay(item);
    shown[item->objectID()] = button;
    button->removeFromSuperview();
    button->setFrame(ui::Rect(8, y, button->frame().width(), button->height()));
    button->setTableCell(cell);
    content->addSubview(button);
    y += button->height() + kUnsolicitedGap;
    if (!spoken.empty()) spoken += "\n";
    spoken += button->accessibilityLabel();
  }
  // Buttons of items that have gone are not kept.
  byTheWayButtons_ = std::move(shown);
  cell->setAccessibilityLabel(spoken);
  cell->setNeedsDisplay();
}

void ZubConversationViewController::setQuestionSender(ZubByTheWayButton::QuestionSender sender) {
  questionSender_ = sender;
  feedback_->setQuestionSender(std::move(sender));
}

void ZubConversationViewController::handleFeedback(ZubConversationAnswerFooterCell& cell,
                                                   bool isGoodFeedback) {
  std::optional<ui::IndexPath> path = table_->indexPathForCell(&cell);
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  if (feedback_->sendFeedback(*answer, isGoodFeedback)) {
    cell.goodAnswerButton()->setEnabled(false);
    cell.badAnswerButton()->setEnabled(false);
  }
}

void ZubConversationViewController::feedbackFinished(const platform::ObjectID& answer) {
  // Accepted: the footer and the gap under it shrink with the buttons gone; refused: the buttons
  // take presses again.
  std::optional<size_t> section = model_.indexOfAnswer(answer);
  if (section && *section < table_->numberOfSections()) {
    table_->reloadSections({*section}, ui::TableViewRowAnimation::None);
  }
}

void ZubConversationViewController::showMap(ui::Control& sender) {
  auto* button = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = button ? button->tableCell() : nullptr;
  if (!cell) return;
  auto path = table_->indexPathForCell(cell.get());
  auto answer = path ? model_.answerInSection(path->section) : nullptr;
  auto navigation = navigationController();
  if (!answer || !navigation) return;
  navigation->pushViewController(ZubMapController::create(*answer), true);
}

void ZubConversationViewController::handleSearchLink(ui::Control& sender) {
  auto* button = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = button ? button->tableCell() : nullptr;
  std::optional<ui::IndexPath> path = cell ? table_->indexPathForCell(cell.get()) : std::nullopt;
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  ZubConversationLinkRouter::openURL(
      ZubConversationLinkRouter::searchURLForInputText(answer->inputText().value_or("")));
}

void ZubConversationViewController::handleImageLink(ui::Control& sender) { (void)sender; }

void ZubConversationViewController::toggleExpandedList(ui::Control& sender) {
  auto* toggle = dynamic_cast<ZubTableCellButton*>(&sender);
  auto cell = toggle ? toggle->tableCell() : nullptr;
  if (!cell) return;
  auto path = table_->indexPathForCell(cell.get());
  if (!path) return;
  auto answer = model_.answerInSection(path->section);
  if (!answer) return;
  size_t before = ZubConversationModel::visibleListItemsForAnswer(*answer);
  bool expanded = !answer->isExpanded();
  answer->setIsExpanded(expanded);
  model_.answerChanged(answer->objectID());
  toggle->setSelected(expanded);
  size_t after = ZubConversationModel::visibleListItemsForAnswer(*answer);
  if (before == after) return;
  std::vector<ui::IndexPath> rows;
  for (size_t row = std::min(before, after) + 1; row <= std::max(before, after); ++row) {
    rows.push_back({path->section, row});
  }
  table_->beginUpdates();
  if (after > before) {
    table_->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Automatic);
  } else {
    table_->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Automatic);
  }
  if (auto error = table_->endUpdates()) {
    ZUB_LOG_ERROR("Conversation Table: %s", error->toString().c_str());
    return;
  }
  table_->scrollToRowAtIndexPath({path->section, expanded ? kCollapsedListItems : 1},
                                 ui::TableViewScrollPosition::Top, true);
}

size_t ZubConversationViewController::numberOfSectionsInTableView(ui::TableView& tableView) {
  (void)tableView;
  if (!model_.isLoaded() && context_) fetchExistingAnswers();
  return model_.numberOfSections();
}

size_t ZubConversationViewController::numberOfRowsInSection(ui::TableView& tableView,
                                                            size_t section) {
  (void)tableView;
  return model_.numberOfRowsInSection(section);
}

std::shared_ptr<ui::TableViewCell> ZubConversationViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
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
  auto cell = std::dynamic_pointer_cast<ZubConversationByTheWayCell>(
      tableView.dequeueReusableCellWithIdentifier(ZubConversationByTheWayCell::kReuseIdentifier));
  if (!cell) cell = std::make_shared<ZubConversationByTheWayCell>();
  configureByTheWayCell(cell, indexPath);
  return cell;
}

double ZubConversationViewController::heightForRowAtIndexPath(ui::TableView& tableView,
                                                              ui::IndexPath indexPath) {
  (void)tableView;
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
  if (!showsQuestionInSection(section)) return 0;
  auto answer = model_.answerInSection(section);
  if (answer->inputText().value_or("").empty()) return 2;
  return ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(*answer, section);
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForHeaderInSection(
    ui::TableView& tableView, size_t section) {
  (void)tableView;
  if (!showsQuestionInSection(section)) return nullptr;
  return ZubConversationRepeaterView::conversationRepeaterViewForAnswer(
      *model_.answerInSection(section), section, imageLoader());
}

double ZubConversationViewController::heightForFooterInSection(ui::TableView& tableView,
                                                               size_t section) {
  (void)tableView;
  return offersFeedbackInSection(section) ? kFeedbackSectionGap : kSectionGap;
}

std::shared_ptr<ui::View> ZubConversationViewController::viewForFooterInSection(
    ui::TableView& tableView, size_t section) {
  auto spacer =
      std::make_shared<ui::View>(ui::Rect(0, 0, 320, heightForFooterInSection(tableView, section)));
  spacer->setIsAccessibilityElement(false);
  return spacer;
}

std::optional<ui::IndexPath> ZubConversationViewController::willSelectRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  (void)tableView;
  auto answer = model_.answerInSection(indexPath.section);
  if (answer && !ZubConversationRowSelection::maySelect(*answer, model_.kindOfRow(indexPath),
                                                        indexPath.row)) {
    return std::nullopt;
  }
  return indexPath;
}

void ZubConversationViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                            ui::IndexPath indexPath) {
  (void)tableView;
  shouldScrollUnsolicitedBTW_ = true;
  auto answer = model_.answerInSection(indexPath.section);
  if (answer && model_.kindOfRow(indexPath) == ZubConversationRowKind::List) {
    if (std::optional<std::string> link =
            ZubConversationRowSelection::linkOfListRow(*answer, indexPath.row)) {
      platform::Result<platform::Url> url = platform::Url::parse(*link);
      if (url) ZubConversationLinkRouter::openURL(url.value());
      return;
    }
  }
  table_->deselectRowAtIndexPath(indexPath, true);
}
