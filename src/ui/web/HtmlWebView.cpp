/*
 * Loads pages over HTTP and shows them as styled text in a scroll view. A load passes from
 * navigate() through a posted begin() to fetch(), whose events come back through FetchListener,
 * and it ends in commit() or fail() unless it is stopped or replaced. The load under way lives in
 * pending_, and history changes when a page commits. A new load, a stop or a failure raises
 * generation_, so late callbacks of an older load are dropped. Delegate calls may start or stop
 * loads, so state is checked again after those that come midway.
 */
#include "ui/web/HtmlWebView.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "platform/HttpError.h"
#include "platform/HttpTaskDelegate.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/Color.h"
#include "ui/ImageView.h"
#include "ui/text/HtmlEscape.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/LinkButton.h"
#include "ui/web/WebLoadError.h"

namespace ui {
namespace {

std::string lowercased(std::string text) {
  // The character is taken as unsigned because tolower is undefined for negative values other than
  // EOF, which bytes above 127 can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isWebScheme(const platform::Url& url) {
  std::string scheme = lowercased(url.scheme());
  return scheme == "http" || scheme == "https";
}

bool isAboutBlank(const platform::Url& url) {
  return lowercased(url.absoluteString()) == "about:blank";
}

}  // namespace

// Makes the views laid over the document: a button per link, an image view per picture.
class HtmlWebView::PageViews : public StyledTextViewDelegate {
 public:
  PageViews(std::weak_ptr<HtmlWebView> owner, std::shared_ptr<ImageLoader> loader)
      : owner_(std::move(owner)), loader_(std::move(loader)) {}

  std::shared_ptr<View> viewForAttachment(StyledTextView&, const TextAttachment& attachment,
                                          const Rect& frame) override {
    auto image = std::make_shared<ImageView>(frame);
    image->setContentMode(ContentMode::ScaleAspectFit);
    loader_->setImageWithURL(image, attachment.contentUrl);
    return image;
  }

  std::shared_ptr<View> viewForLink(StyledTextView&, const platform::Url& url,
                                    const std::string& identifier, const Rect& frame) override {
    auto button = std::make_shared<LinkButton>(frame);
    button->setUrl(url);
    button->setGuid(identifier);
    button->setMinimumHitSize({25, 25});
    // The handler captures a weak copy and not this object, so a tap on a button that outlives the
    // page view does nothing.
    std::weak_ptr<HtmlWebView> owner = owner_;
    button->addTarget(
        [owner, url](Control&, const Event*) {
          if (auto view = owner.lock()) view->followLink(url);
        },
        ControlEventTouchUpInside);
    return button;
  }

 private:
  std::weak_ptr<HtmlWebView> owner_;
  std::shared_ptr<ImageLoader> loader_;
};

// Hears one fetch and hands it to the view while the view lives and the load is current.
class HtmlWebView::FetchListener : public platform::HttpTaskDelegate {
 public:
  // The generation is fixed when the fetch starts; the view compares it with its own at every
  // event. All hops of a redirected load share one generation.
  FetchListener(std::weak_ptr<HtmlWebView> owner, uint64_t generation)
      : owner_(std::move(owner)), generation_(generation) {}

  void didReceiveResponse(platform::HttpTask&, const platform::HttpResponse& response) override {
    if (auto view = owner_.lock()) view->received(generation_, response);
  }
  void didReceiveData(platform::HttpTask&, const std::string& data) override {
    if (auto view = owner_.lock()) view->receivedData(generation_, data);
  }
  void didFinish(platform::HttpTask&) override {
    if (auto view = owner_.lock()) view->finished(generation_);
  }
  void didFail(platform::HttpTask&, const platform::Error& error) override {
    if (auto view = owner_.lock()) view->failed(generation_, error);
  }

 private:
  std::weak_ptr<HtmlWebView> owner_;
  uint64_t generation_;
};

HtmlRenderOptions HtmlWebView::defaultRenderOptions() {
  HtmlRenderOptions options;
  options.defaultFontFamily = "Helvetica Neue";
  options.textSizeMultiplier = 1.25;
  options.defaultLinkColor = "#1F6FB2";
  options.defaultTextColor = "#222222";
  options.maxInputBytes = kDefaultMaxPageBytes;
  options.headingMargins = true;
  return options;
}

HtmlWebView::HtmlWebView(const Rect& frame) : HtmlWebView(frame, Configuration()) {}

HtmlWebView::HtmlWebView(const Rect& frame, Configuration configuration)
    : WebView(frame), configuration_(std::move(configuration)) {
  if (!configuration_.client) configuration_.client = platform::HttpClient::shared();
  if (!configuration_.imageLoader) configuration_.imageLoader = ImageLoader::shared();
  if (!configuration_.renderOptions) configuration_.renderOptions = defaultRenderOptions();
  // Raises the renderer's input limit to at least the page limit, so that a body the fetch accepts
  // is not over it. A renderer limit of 2 MB with pages of up to 8 MB becomes 8 MB; a larger
  // renderer limit stays.
  configuration_.renderOptions->maxInputBytes =
      std::max(configuration_.renderOptions->maxInputBytes, configuration_.maxPageBytes);
  setBackgroundColor(Color::white());
  scrollView_ = std::make_shared<ScrollView>(bounds());
  scrollView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  scrollView_->setBackgroundColor(Color::white());
  // The height starts at 0 and is measured in layoutSubviews(). The width is held at 0 or more for
  // a frame narrower than its two margins.
  documentView_ = std::make_shared<StyledTextView>(
      Rect(kMargin, kMargin, std::max(0.0, frame.size.width - 2 * kMargin), 0));
  scrollView_->addSubview(documentView_);
  addSubview(scrollView_);
}

HtmlWebView::~HtmlWebView() { cancelTask(); }

// shared_from_this() needs a shared_ptr that already owns the view, so this cannot be called from
// the constructor, nor can a load be started on a view that no shared_ptr holds.
std::weak_ptr<HtmlWebView> HtmlWebView::weakSelf() {
  return std::static_pointer_cast<HtmlWebView>(shared_from_this());
}

void HtmlWebView::loadRequest(const platform::Url& url) {
  navigate(url, WebNavigationType::Other, std::nullopt, false);
}

// While a load is under way this is its address, which moves along with redirects. After a failure
// or a stop it is again the page in history.
std::optional<platform::Url> HtmlWebView::request() const {
  if (pending_) return pending_->url;
  if (history_.empty()) return std::nullopt;
  return history_[index_];
}

void HtmlWebView::reload() {
  if (history_.empty()) return;
  // Passing the current index makes commit() overwrite that entry, so a reload adds nothing to
  // history and keeps the entries ahead.
  navigate(history_[index_], WebNavigationType::Reload, index_, true);
}

void HtmlWebView::stopLoading() {
  if (!pending_) return;
  cancelTask();
  pending_.reset();
  // Makes a begin() already posted, and events of the cancelled fetch still to come, count as
  // stale.
  ++generation_;
}

void HtmlWebView::goBack() {
  if (!canGoBack()) return;
  // index_ stays as it is until the page commits. With A, B, C at index 2, going back asks for
  // index 1, and if B fails the view is still at C.
  navigate(history_[index_ - 1], WebNavigationType::BackForward, index_ - 1, false);
}

void HtmlWebView::goForward() {
  if (!canGoForward()) return;
  navigate(history_[index_ + 1], WebNavigationType::BackForward, index_ + 1, false);
}

void HtmlWebView::followLink(const platform::Url& url) {
  platform::Url target = url;
  if (!url.isAbsolute()) {
    if (history_.empty()) return;
    // Relative links are resolved against the committed page, not against a load under way, since
    // the link belongs to the document on show.
    auto resolved = history_[index_].resolve(url.absoluteString());
    if (!resolved) return;
    target = *resolved;
  }
  navigate(target, WebNavigationType::LinkClicked, std::nullopt, false);
}

void HtmlWebView::navigate(const platform::Url& url, WebNavigationType type,
                           std::optional<size_t> historyIndex, bool replacesCurrent) {
  // The delegate is asked before anything changes, so a refusal leaves a load already under way
  // running. Once allowed, the new load replaces the old one without a didFailLoad for it.
  if (auto delegate = this->delegate(); delegate && !delegate->shouldStartLoad(*this, url, type)) {
    return;
  }
  cancelTask();
  Pending pending;
  pending.url = url;
  pending.historyIndex = historyIndex;
  pending.replacesCurrent = replacesCurrent;
  pending_ = std::move(pending);
  uint64_t generation = ++generation_;
  // Starting from the run loop lets the caller return before didStartLoad is heard. If two loads
  // are asked for in a row, with generations 5 and 6, begin(5) finds 6 and returns, so the first
  // is never announced or fetched.
  platform::RunLoop::main().post(
      platform::weakCall(weakSelf(), [generation](HtmlWebView& view) { view.begin(generation); }));
}

void HtmlWebView::begin(uint64_t generation) {
  if (generation != generation_ || !pending_) return;
  if (auto delegate = this->delegate()) delegate->didStartLoad(*this);
  if (generation != generation_ || !pending_) return;  // the delegate stopped it
  if (isAboutBlank(pending_->url)) {
    commit("");
  } else if (!isWebScheme(pending_->url)) {
    fail(webLoadingError(WebUrlLoadingCode::UnsupportedURL));
  } else {
    fetch();
  }
}

void HtmlWebView::fetch() {
  platform::HttpRequest request;
  request.url = pending_->url.absoluteString();
  request.headers.set("Accept", "text/html, text/plain;q=0.9, image/*;q=0.8");
  request.timeoutSeconds = configuration_.timeoutSeconds;
  request.maxReplyBytes = configuration_.maxPageBytes;
  // Ordinary web pages are still served over plain http; the browser is the one client that
  // fetches them. Redirects are followed here, one hop at a time.
  request.allowsPlainHttpToAnyHost = true;
  request.followRedirects = false;
  // fetch() runs again for each redirect hop, so what the previous hop left is cleared; the
  // redirect count in pending_ is kept.
  pending_->response = {};
  pending_->body.clear();
  task_ = configuration_.client->start(request,
                                       std::make_shared<FetchListener>(weakSelf(), generation_));
}

void HtmlWebView::received(uint64_t generation, const platform::HttpResponse& response) {
  if (generation != generation_ || !pending_) return;
  pending_->response = response;
  // Refuses an oversized page before its body arrives. A length that is missing, does not parse or
  // overflows the number is passed over here, as receivedData() counts the bytes that really come.
  if (auto length = response.headers.value("Content-Length")) {
    unsigned long long bytes = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    if (error == std::errc() && bytes > configuration_.maxPageBytes) {
      fail(webLoadingError(WebUrlLoadingCode::DataLengthExceedsMaximum));
    }
  }
}

void HtmlWebView::receivedData(uint64_t generation, const std::string& data) {
  if (generation != generation_ || !pending_) return;
  // Tested before appending, so the body never grows past the limit. With a limit of 100 and 90
  // bytes held, 10 more are taken and 11 fail the load.
  if (pending_->body.size() + data.size() > configuration_.maxPageBytes) {
    fail(webLoadingError(WebUrlLoadingCode::DataLengthExceedsMaximum));
    return;
  }
  pending_->body += data;
}

void HtmlWebView::finished(uint64_t generation) {
  if (generation != generation_ || !pending_) return;
  task_.reset();
  const platform::HttpResponse& response = pending_->response;
  long status = response.statusCode;
  // Other statuses are not treated as failures: the body of a 404 is shown like any page.
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    redirect(response.headers.value("Location").value_or(""));
    return;
  }
  // A reply without a type is taken as HTML. Prefixes are compared so that parameters do not
  // matter, as in "text/html; charset=utf-8", and the HTML test must come before the general text
  // one.
  std::string type = lowercased(response.headers.value("Content-Type").value_or("text/html"));
  std::string body = std::move(pending_->body);
  if (type.starts_with("text/html") || type.starts_with("application/xhtml")) {
    commit(body);
  } else if (type.starts_with("text/")) {
    commit("<pre>" + ui::escapeHtml(body) + "</pre>");
  } else if (type.starts_with("image/")) {
    // The received bytes are not used: a small page naming the picture is committed instead, and
    // the address is escaped because it stands inside a quoted attribute.
    commit("<img src=\"" + ui::escapeHtml(pending_->url.absoluteString()) + "\">");
  } else {
    fail(webFrameError(WebFrameCode::CannotShowContent, type));
  }
}

void HtmlWebView::failed(uint64_t generation, const platform::Error& error) {
  if (generation != generation_ || !pending_) return;
  task_.reset();
  fail(webErrorForHttpError(error));
}

void HtmlWebView::redirect(const std::string& location) {
  // An empty location would resolve to the same page again, so it is turned into an error like one
  // that cannot be resolved.
  auto target = location.empty() ? platform::Result<platform::Url>(platform::Error())
                                 : pending_->url.resolve(location);
  if (!target) {
    fail(webLoadingError(WebUrlLoadingCode::RedirectToNonExistentLocation));
    return;
  }
  // Counts this hop first: with a limit of 3, the third redirect is followed and the fourth fails.
  if (++pending_->redirects > configuration_.maxRedirects) {
    fail(webLoadingError(WebUrlLoadingCode::TooManyRedirects));
    return;
  }
  uint64_t generation = generation_;
  if (auto delegate = this->delegate();
      delegate && !delegate->shouldStartLoad(*this, *target, WebNavigationType::Other)) {
    // The delegate may have stopped this load or started another while being asked; failing then
    // would end the wrong load.
    if (generation == generation_ && pending_) fail(webLoadingError(WebUrlLoadingCode::Cancelled));
    return;
  }
  if (generation != generation_ || !pending_) return;  // the delegate started another load
  // The new address becomes the base for the next relative redirect and for the page's own links.
  // Its scheme is tested here because begin() saw the first address only.
  pending_->url = *target;
  if (!isWebScheme(*target)) {
    fail(webLoadingError(WebUrlLoadingCode::UnsupportedURL));
    return;
  }
  fetch();
}

void HtmlWebView::commit(const std::string& html) {
  // Relative images and links of the page are taken from where the page came from, after any
  // redirects.
  HtmlRenderOptions options = *configuration_.renderOptions;
  options.baseUrl = pending_->url;
  // Rendering comes before any change to history or the view, so a page the renderer refuses
  // leaves the old one in place.
  auto text = HtmlRenderer(std::move(options)).render(html);
  if (!text) {
    fail(webLoadingError(WebUrlLoadingCode::DataLengthExceedsMaximum));
    return;
  }
  // The load is taken out before the delegate is told, so request() then answers from history and
  // a load started in didFinishLoad has pending_ to itself.
  Pending pending = std::move(*pending_);
  pending_.reset();
  // Back, forward and reload keep the entries around theirs, and the address is stored again
  // because a redirect may have changed it. A new page drops the entries ahead: A, B, C at index 1
  // followed by D gives A, B, D at index 2.
  if (pending.historyIndex) {
    index_ = *pending.historyIndex;
    history_[index_] = pending.url;
  } else {
    if (!history_.empty()) history_.resize(index_ + 1);
    history_.push_back(pending.url);
    index_ = history_.size() - 1;
  }
  showDocument(std::move(text).value());
  uint64_t generation = generation_;
  if (auto delegate = this->delegate(); delegate && generation == generation_) {
    delegate->didFinishLoad(*this);
  }
}

// All state is cleared before the delegate hears of the error, so it may start another load from
// didFailLoad; nothing may touch the load after that call. The shown document and history stay.
void HtmlWebView::fail(const platform::Error& error) {
  cancelTask();
  pending_.reset();
  ++generation_;
  if (auto delegate = this->delegate()) delegate->didFailLoad(*this, error);
}

void HtmlWebView::cancelTask() {
  if (task_) task_->cancel();
  task_.reset();
}

void HtmlWebView::showDocument(StyledText text) {
  // Made at the first document and not in the constructor, where weakSelf() cannot work yet.
  if (!pageViews_) {
    pageViews_ = std::make_shared<PageViews>(weakSelf(), configuration_.imageLoader);
    documentView_->setDelegate(pageViews_);
  }
  documentView_->setStyledText(std::move(text));
  // Laid out at once, so the content size fits the new text before the view scrolls to the top.
  layoutSubviews();
  scrollView_->setContentOffset({0, 0});
}

void HtmlWebView::layoutSubviews() {
  WebView::layoutSubviews();
  scrollView_->setFrame(bounds());
  double width = std::max(0.0, bounds().size.width - 2 * kMargin);
  Rect frame = documentView_->frame();
  // The width has to be set before the text is measured, because its height depends on where lines
  // wrap. The measured height then sizes the document view and, with both margins added, the
  // scrolled content.
  if (frame.size.width != width) {
    documentView_->setFrame(Rect(kMargin, kMargin, width, frame.size.height));
  }
  Rect text = documentView_->textFrame();
  documentView_->setFrame(Rect(kMargin, kMargin, width, text.size.height));
  scrollView_->setContentSize({bounds().size.width, text.size.height + 2 * kMargin});
}

}  // namespace ui
