#include "app/conversation/ZubConversationViewController.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "app/conversation/ZubAnswerContentView.h"
#include "app/conversation/ZubAnswerTextView.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "app/conversation/ZubConversationByTheWayCell.h"
#include "app/conversation/ZubListCell.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/main/ZubMascotAnimations.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/service/ZubClient.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/text/LinkButton.h"

namespace {

constexpr const char* kAnswerEntity = "Answer";
constexpr const char* kByTheWayEntity = "ByTheWay";
constexpr double kSectionGap = 12;
constexpr const char* kCommandTemplatePrefix = "command-";
constexpr int kShortestBlinkInterval = 20;
constexpr double kBlinkIntervalRange = 20;

uint32_t random32() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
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
  return controller;
}

ZubConversationViewController::ZubConversationViewController(Private, ui::TableViewStyle style)
    : table_(std::make_shared<ui::TableView>(ui::Rect(0, 20, 320, 372), style)) {}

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
  cancelWaitingTimers();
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
  cancelWaitingTimers();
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

int ZubConversationViewController::blinkIntervalForRandom(uint32_t random) {
  // In single precision the largest numbers round up to a whole 20 and would give 40 s.
  double scaled = random / 4294967296.0 * kBlinkIntervalRange;
  return kShortestBlinkInterval + static_cast<int>(std::floor(scaled));
}

void ZubConversationViewController::handleBlink(platform::Timer* timer) {
  if (timer) ZubMascotAnimations::setZubTimePassingAnimation(mascot_);
  if (blinkTimer_) blinkTimer_->invalidate();
  std::weak_ptr<ZubConversationViewController> weak =
      std::static_pointer_cast<ZubConversationViewController>(shared_from_this());
  blinkTimer_ = platform::RunLoop::main().scheduleTimer(
      blinkIntervalForRandom(random32()), false,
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
      target = handleInsertedAnswer(id, changes);
    } else if (id.entityName() == kByTheWayEntity) {
      target = handleInsertedByTheWay(id, changes);
    }
  }
  for (const platform::ObjectID& id : idsOf(info, "updated")) {
    if (id.entityName() == kAnswerEntity) {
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

void ZubConversationViewController::handleDeletes(const std::vector<platform::ObjectID>& ids) {
  for (const platform::ObjectID& id : ids) {
    if (id.entityName() != kAnswerEntity) continue;
    if (auto index = model_.indexOfAnswer(id)) {
      model_.removeAnswerAt(*index);
      contentViewCache_.erase(id);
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
    contentViewCache_.erase(id);
  } else {
    model_.appendAnswer(answer);
  }
  auto manager = persistantStoreManager();
  while (model_.answers().size() > ZubConversationModel::kMaximumAnswers) {
    std::shared_ptr<ZubAnswer> oldest = model_.removeOldestAnswer();
    contentViewCache_.erase(oldest->objectID());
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
}

std::optional<ZubConversationViewController::ScrollTarget>
ZubConversationViewController::handleUpdatedAnswer(const platform::ObjectID& id,
                                                   ZubConversationBatch::Changes& changes) {
  auto answer = std::dynamic_pointer_cast<ZubAnswer>(context_->objectWithID(id));
  if (answer && !answer->isUnavailable()) mascotAnswerUpdated(*answer);
  if (!model_.indexOfAnswer(id)) return std::nullopt;
  contentViewCache_.erase(id);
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

void ZubConversationViewController::linkPushed(ui::Control& sender) { (void)sender; }

bool ZubConversationViewController::showsQuestionInSection(size_t section) const {
  auto answer = model_.answerInSection(section);
  if (!answer) return false;
  return !(section == 0 && answer->inputText().value_or("") ==
                               platform::StringTable::localizedString("WELCOME_REQUEST"));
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
      cell->configure(*answer, contentViewForIndexPath(indexPath),
                      showsQuestionInSection(indexPath.section));
      return cell;
    }
    case ZubConversationRowKind::List: {
      auto cell = std::dynamic_pointer_cast<ZubListCell>(
          tableView.dequeueReusableCellWithIdentifier(ZubListCell::kReuseIdentifier));
      if (!cell) cell = std::make_shared<ZubListCell>();
      auto entities = answer->answerEntities();
      if (indexPath.row - 1 < entities.size()) cell->setEntity(*entities[indexPath.row - 1]);
      return cell;
    }
    case ZubConversationRowKind::Footer: {
      auto cell = std::dynamic_pointer_cast<ZubConversationAnswerFooterCell>(
          tableView.dequeueReusableCellWithIdentifier(
              ZubConversationAnswerFooterCell::kReuseIdentifier));
      if (!cell) cell = std::make_shared<ZubConversationAnswerFooterCell>();
      return cell;
    }
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  auto cell = std::dynamic_pointer_cast<ZubConversationByTheWayCell>(
      tableView.dequeueReusableCellWithIdentifier(ZubConversationByTheWayCell::kReuseIdentifier));
  if (!cell) cell = std::make_shared<ZubConversationByTheWayCell>();
  cell->configure(model_.unsolicitedByTheWays());
  return cell;
}

double ZubConversationViewController::heightForRowAtIndexPath(ui::TableView& tableView,
                                                              ui::IndexPath indexPath) {
  (void)tableView;
  std::shared_ptr<ZubAnswer> answer = model_.answerInSection(indexPath.section);
  switch (model_.kindOfRow(indexPath)) {
    case ZubConversationRowKind::Header:
      return ZubConversationAnswerHeaderCell::heightForAnswer(
          *answer, contentViewForIndexPath(indexPath)->frame().height(),
          showsQuestionInSection(indexPath.section));
    case ZubConversationRowKind::List: {
      auto entities = answer->answerEntities();
      return indexPath.row - 1 < entities.size()
                 ? ZubListCell::cellHeightForEntity(*entities[indexPath.row - 1])
                 : 0;
    }
    case ZubConversationRowKind::Footer:
      return ZubConversationAnswerFooterCell::heightForAnswer(*answer);
    case ZubConversationRowKind::ByTheWay:
      break;
  }
  return ZubConversationByTheWayCell::heightForByTheWays(model_.unsolicitedByTheWays());
}

double ZubConversationViewController::heightForHeaderInSection(ui::TableView& tableView,
                                                               size_t section) {
  (void)tableView;
  (void)section;
  return 0;
}

double ZubConversationViewController::heightForFooterInSection(ui::TableView& tableView,
                                                               size_t section) {
  (void)tableView;
  (void)section;
  return kSectionGap;
}

std::optional<ui::IndexPath> ZubConversationViewController::willSelectRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  (void)tableView;
  (void)indexPath;
  return std::nullopt;
}
