/*
 * Shows a web page drawn by the engine inside a view and turns the engine's callbacks into the
 * delegate's load events. The page is made when a load first needs it, and a client object
 * forwards its callbacks until the view detaches it. pending_, failed_, committed_ and painted_
 * record how far a load has come. generation_ rises with new loads and stops, so work posted to
 * the main loop can tell that it is stale. Touches, keys and text go to the page; its dialogs and
 * menus come back as popups whose answers carry the page's id.
 */
#include "ui/web/EngineWebView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "platform/WeakCall.h"
#include "ui/AlertView.h"
#include "ui/ChoiceList.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/text/TextExcerpt.h"
#include "ui/web/GdkKeyTranslator.h"
#include "ui/web/WebEngineLoader.h"
#include "ui/web/WebLoadError.h"

namespace ui {
namespace {

WebNavigationType navigationType(const WebEngineNavigation& navigation) {
  // A redirect, or a link or form that a script followed without the user, counts as Other:
  // nothing the user tapped.
  if (navigation.redirect) return WebNavigationType::Other;
  switch (navigation.type) {
    case WebEngineNavigationType::LinkClicked:
      // A click that a script made has no user gesture, so it is reported as Other and, in
      // pageShouldNavigate, does not give the page a fresh dialog allowance.
      return navigation.userGesture ? WebNavigationType::LinkClicked : WebNavigationType::Other;
    case WebEngineNavigationType::FormSubmitted:
      return navigation.userGesture ? WebNavigationType::FormSubmitted : WebNavigationType::Other;
    case WebEngineNavigationType::BackForward:
      return WebNavigationType::BackForward;
    case WebEngineNavigationType::Reload:
      return WebNavigationType::Reload;
    case WebEngineNavigationType::FormResubmitted:
      return WebNavigationType::FormResubmitted;
    case WebEngineNavigationType::Other:
      break;
  }
  return WebNavigationType::Other;
}

}  // namespace

// Hears the engine's page for the view. It outlives neither: the view detaches it first.
class EngineWebView::Client : public WebEnginePageClient {
 public:
  explicit Client(EngineWebView* owner) : owner_(owner) {}
  void detach() { owner_ = nullptr; }

  bool pageShouldNavigate(const WebEngineNavigation& navigation) override {
    if (owner_ == nullptr) return false;
    // The delegate may drop the last reference to the view during the call, so the view is held
    // until this method returns. The other callbacks that reach the delegate do the same.
    auto keep = owner_->shared_from_this();
    auto url = platform::Url::parse(navigation.url);
    if (!url.ok() || !url->isAbsolute()) return false;
    WebNavigationType type = navigationType(navigation);
    // The delegate runs its own code here, which may detach this client. That is why owner_ is
    // tested again in each step that follows.
    if (!owner_->askDelegate(*url, type)) return false;
    // A page the user goes to starts with its dialogs allowed; one the page goes to by itself
    // keeps them as they were.
    if (type != WebNavigationType::Other && owner_) owner_->pageDialogs_ = PageDialogs();
    if (navigation.newWindow && owner_) {
      // The page wanted another window: the load happens here instead, once the engine is done
      // with this decision.
      uint64_t generation = owner_->generation_;
      // The posted load is dropped when a load or a stop has raised generation_ in the meantime,
      // or when the page is gone. Returning false keeps the engine from going on with the new
      // window itself.
      platform::RunLoop::main().post(
          platform::weakCall(owner_->weakSelf(), [generation, target = *url](EngineWebView& view) {
            if (view.generation_ != generation || !view.page_) return;
            view.pending_ = target;
            view.page_->loadUrl(target.absoluteString());
          }));
      return false;
    }
    // A move within the document is noted before the engine is allowed to make it.
    // pageStateChanged then compares the page's address with the noted one and reports the load,
    // since the delegate is to hear a start and a finish for it too.
    if (!navigation.redirect && owner_ &&
        SameDocumentNavigation::staysInDocument(owner_->shownAddress(), url->absoluteString(),
                                                type)) {
      owner_->beginSameDocument(url->absoluteString());
    }
    return true;
  }

  void pageLoadStarted() override {
    if (owner_ == nullptr) return;
    auto keep = owner_->shared_from_this();
    // A real load reports its own start and finish, so a noted move within the document must not
    // report a second pair. With failed_ and pending_ cleared, request() answers from the page's
    // own address from here on.
    owner_->sameDocument_.cancel();
    owner_->failed_.reset();
    owner_->pending_.reset();
    owner_->committed_ = false;
    owner_->painted_ = false;
    if (auto delegate = owner_->delegate()) delegate->didStartLoad(*owner_);
  }

  void pageLoadCommitted() override {
    if (owner_ != nullptr) owner_->committed_ = true;
  }

  void pageLoadFinished() override {
    if (owner_ == nullptr) return;
    auto keep = owner_->shared_from_this();
    if (auto delegate = owner_->delegate()) delegate->didFinishLoad(*owner_);
  }

  void pageLoadFailed(const WebEngineError& error) override {
    if (owner_ == nullptr) return;
    auto keep = owner_->shared_from_this();
    owner_->pending_.reset();
    owner_->committed_ = false;
    platform::Error failure =
        webErrorForEngineError(error.domain, error.code, error.tlsFlags, error.message);
    // A load that was stopped or refused leaves the page shown as the one to reload.
    bool cancelled = failure.domain == kWebUrlLoadingErrorDomain &&
                     failure.code == static_cast<long>(WebUrlLoadingCode::Cancelled);
    auto failedUrl = platform::Url::parse(error.url);
    // Only a real failure with an absolute address replaces failed_. After a cancelled load,
    // request() falls back to the page's address once pending_ is cleared above.
    if (!cancelled && failedUrl.ok() && failedUrl->isAbsolute()) owner_->failed_ = *failedUrl;
    if (auto delegate = owner_->delegate()) delegate->didFailLoad(*owner_, failure);
  }

  void pageStateChanged() override {
    // The engine may say it loads while it moves through the history within the document.
    if (owner_ != nullptr && owner_->page_ && !owner_->page_->isLoading() &&
        owner_->sameDocument_.arrivedAt(owner_->shownAddress())) {
      owner_->finishSameDocument();
    }
  }

  void pageDamaged(int x, int y, int width, int height) override {
    if (owner_ == nullptr) return;
    // Damage counts as painting only after the commit. Damage between the start of a load and its
    // commit therefore does not end isLoadingContent().
    if (owner_->committed_) owner_->painted_ = true;
    Window* window = owner_->window();
    if (window == nullptr) return;
    window->setNeedsRedrawInRect(owner_->convertRectToView(Rect(x, y, width, height), nullptr));
  }

  void pageShowsDialog(int id, WebEngineDialogKind kind, const std::string& message,
                       const std::string& defaultText) override {
    if (owner_ != nullptr) owner_->showDialog(id, kind, message, defaultText);
  }

  void pageShowsOptionMenu(int id, const std::vector<WebEngineOption>& options) override {
    if (owner_ != nullptr) owner_->showOptionMenu(id, options);
  }

  void pageRefusedDownload(const std::string& url) override {
    (void)url;
    if (owner_ != nullptr) owner_->showDownloadRefused();
  }

  void pageProcessEnded(WebEngineProcessEnd why) override {
    if (owner_ == nullptr) return;
    // retirePage() detaches this client and so clears owner_; the local pointer and keep carry the
    // rest of the method.
    EngineWebView* owner = owner_;
    auto keep = owner->shared_from_this();
    // The page cannot show anything again: the next load or reload makes a new one, for the
    // address shown now.
    std::optional<platform::Url> shown = owner->request();
    owner->retirePage();
    owner->failed_ = shown;
    if (auto delegate = owner->delegate()) {
      delegate->didFailLoad(*owner, webFrameError(why == WebEngineProcessEnd::OverMemoryBudget
                                                      ? WebFrameCode::PageOverMemoryBudget
                                                      : WebFrameCode::PageProcessEnded));
    }
  }

 private:
  EngineWebView* owner_;
};

EngineWebView::EngineWebView(const Rect& frame) : EngineWebView(frame, EngineProvider()) {}

EngineWebView::EngineWebView(const Rect& frame, EngineProvider engine)
    : WebView(frame), engine_(std::move(engine)), client_(std::make_unique<Client>(this)) {
  if (!engine_) engine_ = [](int scale) { return WebEngineLoader::engine(scale); };
  setFocusPolicy(FocusPolicy::Both);
  setBackgroundColor(Color::white());
}

EngineWebView::~EngineWebView() { retirePage(); }

// Gives up the page and leaves the view ready to make another. The client is detached first, so
// whatever the page reports while it stops no longer reaches the view. failed_ is left alone, and
// the destructor uses this method too, so nothing here may call shared_from_this().
void EngineWebView::retirePage() {
  client_->detach();
  if (page_) {
    page_->stopLoading();
    // The page may be going away inside one of its own signals: it ends on the main loop, after
    // the engine has finished with it.
    std::shared_ptr<WebEnginePage> page(std::move(page_));
    std::shared_ptr<Client> client(std::move(client_));
    platform::RunLoop::main().post([page, client]() mutable {
      // The page was created with a reference to the client, so the page has to go first.
      page.reset();
      client.reset();
    });
  }
  // A detached client stays deaf for good, so the next page needs a new one.
  client_ = std::make_unique<Client>(this);
  sameDocument_.cancel();
  pending_.reset();
  committed_ = false;
  painted_ = false;
}

std::weak_ptr<EngineWebView> EngineWebView::weakSelf() {
  return std::static_pointer_cast<EngineWebView>(shared_from_this());
}

bool EngineWebView::askDelegate(const platform::Url& url, WebNavigationType type) {
  auto delegate = this->delegate();
  // Without a delegate every navigation is allowed.
  return !delegate || delegate->shouldStartLoad(*this, url, type);
}

// Makes the page if there is none and returns whether there is one afterwards. A failure is kept
// in engineError_, and later calls return false at once without asking for the engine again.
bool EngineWebView::ensurePage() {
  if (page_) return true;
  if (engineError_) return false;
  Window* shownIn = window();
  // The scale is rounded up to a whole number of at least 1: a window at 1.25 gives 2. A view in
  // no window yet uses 2.
  int scale = static_cast<int>(std::ceil(shownIn ? shownIn->scale() : 2));
  platform::Result<WebEngine*> engine = engine_(std::max(1, scale));
  if (engine.ok()) {
    pageSize_ = Size{std::round(bounds().width()), std::round(bounds().height())};
    page_ = (*engine)->createPage(*client_, static_cast<int>(pageSize_.width),
                                  static_cast<int>(pageSize_.height));
  }
  if (page_) return true;
  // An engine that came up but made no page is EngineFailed. When the engine itself is absent, a
  // missing display is told apart from the other causes, and the engine's description is passed
  // on.
  engineError_ = engine.ok() ? webFrameError(WebFrameCode::EngineFailed)
                 : engine.error().code == static_cast<long>(WebEngineErrorCode::NoDisplay)
                     ? webFrameError(WebFrameCode::NoDisplay, engine.error().description)
                     : webFrameError(WebFrameCode::EngineMissing, engine.error().description);
  return false;
}

// Reports a start and then a failure for a load that no engine can carry out. Both are posted, so
// the delegate hears them after the call that asked for the load has returned, as it would with a
// real page. Until then failingWithoutEngine_ makes isLoading() true.
void EngineWebView::failWithoutEngine() {
  failingWithoutEngine_ = true;
  uint64_t generation = generation_;
  platform::RunLoop::main().post(platform::weakCall(weakSelf(), [generation](EngineWebView& view) {
    if (view.generation_ != generation || !view.failingWithoutEngine_) return;
    if (auto delegate = view.delegate()) delegate->didStartLoad(view);
    // The delegate may have stopped this load or begun another from didStartLoad; the failure then
    // no longer applies.
    if (view.generation_ != generation || !view.failingWithoutEngine_) return;
    // Cleared before the delegate is told, so isLoading() is already false inside didFailLoad.
    view.failingWithoutEngine_ = false;
    if (auto delegate = view.delegate()) delegate->didFailLoad(view, *view.engineError_);
  }));
}

void EngineWebView::loadRequest(const platform::Url& url) { load(url, WebNavigationType::Other); }

std::optional<platform::Url> EngineWebView::request() const {
  // The order matters: an address asked for but not yet started comes before one that failed, and
  // both come before what the page shows. An empty or unparsable page address gives none.
  if (pending_) return pending_;
  if (failed_) return failed_;
  if (!page_) return std::nullopt;
  std::string shown = page_->url();
  if (shown.empty()) return std::nullopt;
  auto url = platform::Url::parse(shown);
  if (!url.ok()) return std::nullopt;
  return *url;
}

void EngineWebView::reload() {
  if (failed_) {
    // The engine would reload the page shown before the failure: the failed address is tried.
    load(*failed_, WebNavigationType::Reload);
    return;
  }
  if (page_) {
    sameDocument_.cancel();
    page_->reload();
    return;
  }
  // Without an engine the page asked for fails again, as a reload would.
  if (pending_ && askDelegate(*pending_, WebNavigationType::Reload)) {
    ++generation_;
    failWithoutEngine();
  }
}

void EngineWebView::load(const platform::Url& url, WebNavigationType type) {
  // A refusal returns before anything has changed, so the current load, its generation and the
  // page's dialog state go on as they were.
  if (!askDelegate(url, type)) return;
  ++generation_;
  pageDialogs_ = PageDialogs();
  sameDocument_.cancel();
  failed_.reset();
  pending_ = url;
  if (!ensurePage()) {
    failWithoutEngine();
    return;
  }
  page_->loadUrl(url.absoluteString());
}

// The page's address goes through Url so that it has the same form as the navigation targets it is
// compared with. No page, or an address that does not parse, gives an empty string.
std::string EngineWebView::shownAddress() const {
  if (!page_) return "";
  auto shown = platform::Url::parse(page_->url());
  return shown.ok() ? shown->absoluteString() : "";
}

void EngineWebView::beginSameDocument(const std::string& target) {
  if (shownAddress() == target) {
    // Already there: the engine only scrolls, and the address does not change.
    uint64_t generation = generation_;
    // Posted, because this runs inside pageShouldNavigate: the delegate hears of the move after
    // the engine has had its answer. A load or a stop before then cancels the report.
    platform::RunLoop::main().post(
        platform::weakCall(weakSelf(), [generation](EngineWebView& view) {
          if (view.generation_ == generation) view.finishSameDocument();
        }));
    return;
  }
  sameDocument_.begin(target);
}

void EngineWebView::finishSameDocument() {
  auto keep = shared_from_this();
  // The delegate is fetched again for the second call, because it may have been replaced or
  // released during the first.
  if (auto delegate = this->delegate()) delegate->didStartLoad(*this);
  if (auto delegate = this->delegate()) delegate->didFinishLoad(*this);
}

void EngineWebView::stopLoading() {
  // Makes the posted work stale: a load meant for a new window, a report of a move within the
  // document, or a failure without an engine.
  ++generation_;
  sameDocument_.cancel();
  failingWithoutEngine_ = false;
  if (page_) {
    // Only done with a page. Without one the address stays in pending_, so that reload() can still
    // fail for it again.
    pending_.reset();
    page_->stopLoading();
  }
}

bool EngineWebView::isLoading() const {
  if (failingWithoutEngine_) return true;
  // pending_ covers the time between asking the page to load and pageLoadStarted(). Without a page
  // it may outlast a failure, so it does not count as loading then.
  return page_ && (pending_.has_value() || page_->isLoading());
}

void EngineWebView::goBack() {
  if (!page_ || !page_->canGoBack()) return;
  // The address has to be read before the move, while the page still shows the entry it is
  // leaving.
  sameDocument_.beginHistoryMove(shownAddress());
  page_->goBack();
}

void EngineWebView::goForward() {
  if (!page_ || !page_->canGoForward()) return;
  sameDocument_.beginHistoryMove(shownAddress());
  page_->goForward();
}

bool EngineWebView::isLoadingContent() const {
  // Also true after the load has ended, as long as the committed page has not reported any damage
  // yet.
  return isLoading() || (page_ && committed_ && !painted_);
}

bool EngineWebView::canGoBack() const { return page_ && page_->canGoBack(); }
bool EngineWebView::canGoForward() const { return page_ && page_->canGoForward(); }

std::string EngineWebView::title() const { return page_ ? page_->title() : ""; }

std::shared_ptr<ModalChoice> EngineWebView::shownPopup() const {
  auto popup = popup_.lock();
  // popup_ is a weak reference, and a popup may live on after it is dismissed, so only a visible
  // one counts.
  return popup && popup->isVisible() ? popup : nullptr;
}

void EngineWebView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (page_) page_->draw(cr);
}

void EngineWebView::layoutSubviews() {
  WebView::layoutSubviews();
  Size size{std::round(bounds().width()), std::round(bounds().height())};
  // Sizes are compared after rounding: going from a width of 281.2 to 281.4 keeps 281 and does not
  // make the page lay out again.
  if (page_ && size != pageSize_) {
    pageSize_ = size;
    page_->setSize(static_cast<int>(size.width), static_cast<int>(size.height));
  }
}

void EngineWebView::touchesBegan(const TouchSet& touches, const Event* event) {
  (void)event;
  if (touches.empty()) return;
  touchStart_ = touchLast_ = touches.front()->locationInView(this);
  dragging_ = false;
  // The user turned to the page: its next dialog is no longer one of a row.
  pageDialogs_.inRow = 0;
  if (!isFirstResponder()) becomeFirstResponder();
  if (page_) page_->pointerMove(touchStart_.x, touchStart_.y);
}

void EngineWebView::touchesMoved(const TouchSet& touches, const Event* event) {
  (void)event;
  if (touches.empty() || !page_) return;
  Point location = touches.front()->locationInView(this);
  if (!dragging_) {
    double moved = std::hypot(location.x - touchStart_.x, location.y - touchStart_.y);
    // touchLast_ is left alone within the slop, so no distance is lost. If the first move beyond
    // it goes from y 300 to 280, the page scrolls by the full 20.
    if (moved <= ScrollView::kScrollSlop) return;
    dragging_ = true;
  }
  // The page follows the finger: a finger moving up shows what lies further down.
  page_->scrollBy(location.x, location.y, touchLast_.x - location.x, touchLast_.y - location.y);
  touchLast_ = location;
}

void EngineWebView::touchesEnded(const TouchSet& touches, const Event* event) {
  (void)event;
  if (touches.empty()) return;
  Point location = touches.front()->locationInView(this);
  // The page gets no press while the finger is down, since the touch may still become a scroll. A
  // tap arrives as a press and a release together when the finger lifts; a drag clicks nothing.
  if (!dragging_ && page_) {
    page_->pointerDown(location.x, location.y);
    page_->pointerUp(location.x, location.y);
  }
  dragging_ = false;
}

void EngineWebView::touchesCancelled(const TouchSet& touches, const Event* event) {
  (void)touches, (void)event;
  dragging_ = false;
}

bool EngineWebView::handleScrollWheel(Point location, double dx, double dy) {
  if (!page_) return false;
  page_->scrollBy(location.x, location.y, dx, dy);
  return true;
}

void EngineWebView::insertText(const std::string& text) {
  if (page_) page_->typeText(text);
}

void EngineWebView::deleteBackward() {
  if (!page_) return;
  KeyEvent backspace = KeyChord{Key::Backspace}.press();
  // The page gets a full key stroke, a press and then a release made from the same event.
  page_->sendKey(GdkKeyTranslator::translate(backspace));
  backspace.pressed = false;
  page_->sendKey(GdkKeyTranslator::translate(backspace));
}

namespace {

// Whether the key is pressed is left out of the comparison, so that a release matches the press it
// belongs to.
bool sameKey(const KeyEvent& a, const KeyEvent& b) {
  return a.key == b.key && a.character == b.character && a.scancode == b.scancode &&
         a.location == b.location;
}

}  // namespace

bool EngineWebView::keyDown(const KeyEvent& event) {
  if (!page_) return false;
  // Its text comes as typed text (insertText): the press alone would type it twice.
  if (event.typesText()) return true;
  page_->sendKey(GdkKeyTranslator::translate(event));
  // A held key may repeat. Each press is sent on, but the key is recorded once, so that a single
  // release clears it.
  if (std::none_of(pressedKeys_.begin(), pressedKeys_.end(),
                   [&](const KeyEvent& held) { return sameKey(held, event); })) {
    pressedKeys_.push_back(event);
  }
  return true;
}

bool EngineWebView::keyUp(const KeyEvent& event) {
  auto held = std::find_if(pressedKeys_.begin(), pressedKeys_.end(),
                           [&](const KeyEvent& key) { return sameKey(key, event); });
  // The page was not sent a press for this key, so it gets no release, and the event is reported
  // as not handled.
  if (held == pressedKeys_.end()) return false;
  pressedKeys_.erase(held);
  if (page_) page_->sendKey(GdkKeyTranslator::translate(event));
  return true;
}

void EngineWebView::didBecomeFirstResponder() {
  if (page_) page_->setFocused(true);
}

void EngineWebView::didResignFirstResponder() {
  pressedKeys_.clear();
  if (page_) page_->setFocused(false);
}

// Shows one popup at a time. With no window, with another popup still visible, or when the popup
// cannot be shown, decline runs instead, so that a page waiting for an answer gets one. It is
// posted, because the engine may still be in the call that asked.
void EngineWebView::presentPopup(const std::shared_ptr<ModalChoice>& popup,
                                 std::function<void()> decline) {
  Window* shownIn = window();
  bool shown = false;
  if (shownIn != nullptr && !shownPopup()) {
    if (auto alert = std::dynamic_pointer_cast<AlertView>(popup)) {
      shown = alert->showInWindow(*shownIn);
    } else if (auto list = std::dynamic_pointer_cast<ChoiceList>(popup)) {
      shown = list->showInWindow(*shownIn);
    }
  }
  if (shown) {
    popup_ = popup;
  } else if (decline) {
    platform::RunLoop::main().post(std::move(decline));
  }
}

namespace {

// What a dialog answers when nobody answers it: an alert counts as read, a confirmation and a
// prompt as refused, and a page asking whether the user may leave lets the user leave.
bool acceptedByDefault(WebEngineDialogKind kind) {
  return kind == WebEngineDialogKind::Alert || kind == WebEngineDialogKind::LeaveConfirm;
}

}  // namespace

void EngineWebView::showDialog(int id, WebEngineDialogKind kind, const std::string& message,
                               const std::string& defaultText) {
  if (pageDialogs_.stopped) {
    // The user stopped this page's dialogs: the page gets the default answer, after the engine
    // is done asking.
    platform::RunLoop::main().post(platform::weakCall(weakSelf(), [id, kind](EngineWebView& view) {
      if (view.page_) view.page_->closeDialog(id, acceptedByDefault(kind), "");
    }));
    return;
  }
  std::string ok = platform::StringTable::localizedString("BUTTON_OK");
  std::string cancel = platform::StringTable::localizedString("BUTTON_CANCEL");
  std::string title;
  if (auto shown = request()) title = shown->host();
  std::shared_ptr<AlertView> alert;
  if (kind == WebEngineDialogKind::Alert) {
    alert = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(),
                                        std::nullopt, std::vector<std::string>{ok});
  } else {
    alert = std::make_shared<AlertView>(title, message, std::weak_ptr<AlertViewDelegate>(), cancel,
                                        std::vector<std::string>{ok});
  }
  // From the page's second dialog in a row on, the user may stop them all.
  long stopIndex = -1;
  // The first dialog makes inRow 1 and gets no extra button; the second makes it 2 and does. A
  // touch on the page sets it back to 0, and a load the view starts resets the whole state.
  if (++pageDialogs_.inRow >= 2) {
    stopIndex =
        alert->addButtonWithTitle(platform::StringTable::localizedString("WEB_DIALOGS_STOP"));
  }
  if (kind == WebEngineDialogKind::Prompt) {
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setText(
        textExcerpt(defaultText, AlertView::kMaxMessageCharacters, 1));
  }
  // The alert keeps its dismiss handler, so a strong reference in the handler would make the alert
  // own itself and never go away.
  std::weak_ptr<AlertView> weakAlert = alert;
  alert->setDismissHandler(platform::weakCallback(
      weakSelf(), [id, kind, weakAlert, stopIndex](EngineWebView& view, long index) {
        // Tested first, because an alert accepts any index below. The stop button gives this
        // dialog its default answer and silences the later ones.
        if (stopIndex >= 0 && index == stopIndex) {
          view.pageDialogs_.stopped = true;
          if (view.page_) view.page_->closeDialog(id, acceptedByDefault(kind), "");
          return;
        }
        auto shown = weakAlert.lock();
        // A plain alert has nothing to refuse, so any way of closing it counts as read. The other
        // kinds are accepted only by the OK button; Cancel or a negative index refuses.
        bool accepted = kind == WebEngineDialogKind::Alert ||
                        (shown && index >= 0 && index == shown->firstOtherButtonIndex());
        std::string text;
        if (shown && shown->textFieldAtIndex(0)) text = shown->textFieldAtIndex(0)->text();
        if (view.page_) view.page_->closeDialog(id, accepted, text);
      }));
  // Nobody to ask: an alert counts as read, anything else as refused.
  presentPopup(alert, platform::weakCall(weakSelf(), [id, kind](EngineWebView& view) {
                 if (view.page_)
                   view.page_->closeDialog(id, kind == WebEngineDialogKind::Alert, "");
               }));
}

void EngineWebView::showOptionMenu(int id, const std::vector<WebEngineOption>& options) {
  std::vector<ChoiceList::Entry> entries;
  entries.reserve(options.size());
  for (const WebEngineOption& option : options) {
    // Entries stay one for one with the page's options, disabled ones included, because the chosen
    // index goes back to the page unchanged.
    entries.push_back({option.label, option.enabled, option.selected, option.groupLabel});
  }
  auto list = std::make_shared<ChoiceList>(std::move(entries),
                                           platform::StringTable::localizedString("BUTTON_CANCEL"));
  list->setChosenHandler(
      platform::weakCallback(weakSelf(), [id](EngineWebView& view, std::optional<long> chosen) {
        if (!view.page_) return;
        view.page_->closeOptionMenu(
            id, chosen ? std::optional<int>(static_cast<int>(*chosen)) : std::nullopt);
      }));
  presentPopup(list, platform::weakCall(weakSelf(), [id](EngineWebView& view) {
                 if (view.page_) view.page_->closeOptionMenu(id, std::nullopt);
               }));
}

void EngineWebView::showDownloadRefused() {
  auto alert = std::make_shared<AlertView>(
      "", platform::StringTable::localizedString("WEB_DOWNLOAD_REFUSED"),
      std::weak_ptr<AlertViewDelegate>(), std::nullopt,
      std::vector<std::string>{platform::StringTable::localizedString("BUTTON_OK")});
  // The page waits for no answer here, so there is nothing to decline: if another popup is
  // showing, this notice is dropped.
  presentPopup(alert, nullptr);
}

}  // namespace ui
