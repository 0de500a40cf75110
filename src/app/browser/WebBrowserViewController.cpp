/*
 * Runs the in-app browser: a web view, a loading overlay and an error page, with the main screen's
 * toolbar kept in step. loadUrl stores the address and displayWebview builds the view, starts the
 * first load and fades the page in. From then on the web view's callbacks drive the rest:
 * shouldStartLoad keeps web schemes here and hands other links to linkOpener_, and didFinishLoad
 * or didFailLoad ends the loading state. Two fields tie calls together: stopping_ mutes the
 * failure that follows a user's stop, and overlayGeneration_ keeps an old fade from removing an
 * overlay shown since.
 */
#include "app/browser/WebBrowserViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/main/ZubLoadingView.h"
#include "platform/StringTable.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ViewAnimator.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebLoadError.h"

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The error page, in points.
constexpr double kErrorX = 43, kErrorWidth = 234, kErrorHeight = 100;
// The error block sits 30 points higher when an address has been given to the screen than when
// url_ is empty.
constexpr double kErrorYWithUrl = 110, kErrorYWithoutUrl = 140;
// The mascot is centred in the block: 78 + 78 + 78 makes the 234 points of its width, as 18 + 198
// + 18 does for the label.
constexpr double kMascotX = 78, kMascotSide = 78, kMascotHeight = 77;
constexpr double kLabelX = 18, kLabelY = 97, kLabelWidth = 198, kLabelMaxHeight = 400;
// The label starts 15 points below the bubble's top (97 - 82), and 6 more remain beneath it. A
// text 40 points high gets a bubble of 61, from 82 to 143, around text from 97 to 137.
constexpr double kBubbleY = 82, kBubbleExtra = 15 + 6;

// A text that does not parse is no application link, so it falls to the check for outside links.
bool isApplicationLink(const std::string& url) {
  auto parsed = platform::Url::parse(url);
  return parsed.ok() && parsed->scheme() == "zub";
}

}  // namespace

// Maps a load error to a string table key and a flag that picks the mascot's picture. An empty
// result means that the user is told nothing. The domain is tested first, because the same number
// can mean different things in different domains.
std::optional<WebBrowserViewController::ErrorMessage> WebBrowserViewController::messageForError(
    const platform::Error& error) {
  using C = ui::WebUrlLoadingCode;
  if (error.domain == ui::kWebFrameErrorDomain) {
    switch (static_cast<ui::WebFrameCode>(error.code)) {
      // The content is being handled by a plug-in, so the ended page load is no failure to tell.
      case ui::WebFrameCode::PlugInWillHandleLoad:
        return std::nullopt;
      case ui::WebFrameCode::NoDisplay:
        return ErrorMessage{"WEB_NO_DISPLAY", false};
      case ui::WebFrameCode::EngineMissing:
        return ErrorMessage{"WEB_NO_ENGINE", false};
      case ui::WebFrameCode::PageOverMemoryBudget:
        return ErrorMessage{"WEB_OVER_MEMORY_BUDGET", true};
      case ui::WebFrameCode::AddressNotAllowed:
        return ErrorMessage{"WEB_ADDRESS_NOT_ALLOWED", false};
      case ui::WebFrameCode::PortNotAllowed:
        return ErrorMessage{"WEB_PORT_NOT_ALLOWED", false};
      // Codes without a case of their own still get a general message, so a failure in this domain
      // does not pass unseen.
      default:
        return ErrorMessage{"WEB_GENERIC_ERROR", false};
    }
  }
  // Errors from any other domain are not shown.
  if (error.domain != ui::kWebUrlLoadingErrorDomain) return std::nullopt;
  switch (static_cast<C>(error.code)) {
    // A load that was stopped or replaced by another ends with this code, which is no fault of the
    // page.
    case C::Cancelled:
      return std::nullopt;
    case C::SecureConnectionFailed:
    case C::ServerCertificateHasBadDate:
    case C::ServerCertificateUntrusted:
    case C::ServerCertificateHasUnknownRoot:
    case C::ServerCertificateNotYetValid:
    case C::ClientCertificateRejected:
      return ErrorMessage{"WEB_INSECURE", false};
    case C::DataLengthExceedsMaximum:
      return ErrorMessage{"WEB_MAX_SIZE", true};
    case C::FileDoesNotExist:
    case C::RedirectToNonExistentLocation:
      return ErrorMessage{"WEB_NOT_EXIST", false};
    case C::CannotParseResponse:
    case C::CannotDecodeContentData:
    case C::CannotDecodeRawData:
      return ErrorMessage{"WEB_DECODE", false};
    case C::ZeroByteResource:
      return ErrorMessage{"WEB_EMPTY", false};
    case C::BadServerResponse:
      return ErrorMessage{"WEB_BUSY", false};
    case C::NotConnectedToInternet:
      return ErrorMessage{"WEB_NO_NET", true};
    case C::ResourceUnavailable:
    case C::UnsupportedURL:
    case C::BadURL:
      return ErrorMessage{"WEB_UNAVAILABLE", false};
    case C::TooManyRedirects:
      return ErrorMessage{"WEB_MAX_REDIRECTS", false};
    case C::DNSLookupFailed:
    case C::CannotFindHost:
      return ErrorMessage{"WEB_HOST_NOT_FOUND", false};
    case C::NetworkConnectionLost:
      return ErrorMessage{"WEB_LOST_CONNECTION", true};
    case C::CannotConnectToHost:
      return ErrorMessage{"WEB_UNREACHABLE", false};
    default:
      return ErrorMessage{"WEB_GENERIC_ERROR", false};
  }
}

// Compares without regard to case: "HTTPS" stays in the web view, "mailto" does not. "about" is
// included so that blank pages load here as well.
bool WebBrowserViewController::loadsInPlace(const platform::Url& url, ui::WebNavigationType type) {
  (void)type;  // every type, Other (redirects, program loads) included, stays on web schemes
  std::string scheme = lowercased(url.scheme());
  return scheme == "http" || scheme == "https" || scheme == "about";
}

std::shared_ptr<WebBrowserViewController> WebBrowserViewController::create(
    Dependencies dependencies) {
  return std::make_shared<WebBrowserViewController>(Private{}, std::move(dependencies));
}

WebBrowserViewController::WebBrowserViewController(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
  // The page starts below the navigation bar, never under it.
  setEdgesForExtendedLayout(ui::RectEdgeNone);
  // Each function left empty gets a default here, so later code can call it without a test. The
  // toolbar gets none, which is why it is tested wherever it is used.
  if (!dependencies_.makeWebView) {
    dependencies_.makeWebView = [](const ui::Rect& frame) {
      return std::make_shared<ui::EngineWebView>(frame);
    };
  }
  if (!dependencies_.canOpenURL) {
    dependencies_.canOpenURL = [](const std::string& url) {
      return ui::Application::shared().canOpenURL(url);
    };
  }
  if (!dependencies_.openURL) {
    dependencies_.openURL = [](const std::string& url, ui::UrlOpener::Outcome outcome) {
      return ui::Application::shared().openURL(url, std::move(outcome));
    };
  }
  if (!dependencies_.openApplicationURL)
    dependencies_.openApplicationURL = [](const std::string&) {};
  // "zub" links are the application's own; every other link goes by the desktop's allow-list.
  ui::ExternalLinkOpener::Dependencies links;
  // The closures copy the functions they need and do not capture this, so the link opener holds no
  // pointer back to the screen.
  links.canOpen = [canOpen = dependencies_.canOpenURL](const std::string& url) {
    return isApplicationLink(url) || canOpen(url);
  };
  links.open = [open = dependencies_.openURL, openApplication = dependencies_.openApplicationURL](
                   const std::string& url, ui::UrlOpener::Outcome outcome) {
    // Application links bypass the opener for outside links and count as opened.
    if (!isApplicationLink(url)) return open(url, std::move(outcome));
    openApplication(url);
    return true;
  };
  linkOpener_ = std::make_unique<ui::ExternalLinkOpener>(std::move(links));
}

// The delegate is cleared before the load is stopped, so that the stop cannot call back into an
// object being destroyed. The web view may outlive this object for a while, since the fade in
// displayWebview holds it too.
WebBrowserViewController::~WebBrowserViewController() {
  if (webView_) {
    webView_->setDelegate({});
    webView_->stopLoading();
  }
}

// For animation callbacks: they must not keep the screen alive, and they check that it still
// exists when they run.
std::weak_ptr<WebBrowserViewController> WebBrowserViewController::weakSelf() {
  return std::static_pointer_cast<WebBrowserViewController>(shared_from_this());
}

void WebBrowserViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::white());
  setView(root);
  // The view starts below the navigation bar, so the top bars end at its top edge.
  auto shadow = ui::Image::named("subview-shadow");
  double shadowHeight = shadow ? shadow->size().height : 0;
  backgroundView_ = std::make_shared<ui::ImageView>(shadow);
  backgroundView_->setFrame(ui::Rect(0, 0, root->bounds().width(), shadowHeight));
  backgroundView_->setAutoresizingMask(ui::FlexibleWidth);
  root->addSubview(backgroundView_);
  webView_ = dependencies_.makeWebView(root->bounds());
  webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  root->addSubview(webView_);
}

void WebBrowserViewController::viewDidLoad() {
  ZubWebBrowserScreen::viewDidLoad();
  stopping_ = false;
}

void WebBrowserViewController::loadUrl(const platform::Url& url) {
  url_ = url;
  displayWebview();
}

// Does nothing when no error page is up, so callers need not check.
void WebBrowserViewController::removeErrorPage() {
  if (errorView_) errorView_->removeFromSuperview();
  if (errorBackdrop_) errorBackdrop_->removeFromSuperview();
  errorView_.reset();
  errorBackdrop_.reset();
}

void WebBrowserViewController::displayWebview() {
  removeErrorPage();
  view();  // loads the view and the web view on first use
  if (!webView_) return;
  webView_->setAlpha(0);
  // Set before the load starts, so that its first callbacks already reach this object.
  webView_->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(
      std::static_pointer_cast<WebBrowserViewController>(shared_from_this())));
  // Only a web view without a request is given url_. When viewWillAppear comes through here again,
  // the page the user had reached stays and is merely faded in once more.
  if (!webView_->request() && url_) {
    webView_->loadRequest(*url_);
    showProgressOverlay();
  }
  // The fade holds the web view itself, but the screen only weakly: if the screen goes away
  // meanwhile, the completion returns at once.
  std::weak_ptr<WebBrowserViewController> weak = weakSelf();
  auto web = webView_;
  ui::View::animateWithDuration(
      kFadeDuration, [web] { web->setAlpha(1); },
      [weak](bool) {
        auto self = weak.lock();
        if (!self || !self->webView_) return;
        self->view()->setBackgroundColor(self->webView_->backgroundColor());
        self->setupNavigation();
      });
}

// Copies the web view's history state to the toolbar. With navigationHidden_ set, the browser box
// appears only while there is a page to go back to: hidden on the first page, shown after a
// followed link, hidden again on return.
void WebBrowserViewController::setupNavigation() {
  auto toolbar = dependencies_.toolbar;
  if (!toolbar || !webView_) return;
  toolbar->setBackEnabled(webView_->canGoBack());
  toolbar->setForwardEnabled(webView_->canGoForward());
  if (navigationHidden_) {
    if (toolbar->backEnabled()) {
      toolbar->showBrowserControls(true);
    } else {
      toolbar->hideBrowserControls(true);
    }
  }
}

void WebBrowserViewController::showProgressOverlay() {
  if (!progressOverlay_) {
    progressOverlay_ =
        std::make_shared<ZubLoadingView>(webView_ ? webView_->frame() : view()->bounds());
  }
  // The new number marks fades already running as outdated. Opacity is reset and the view added
  // again because an earlier fade may have made it transparent or taken it out.
  ++overlayGeneration_;
  progressOverlay_->setAlpha(1);
  view()->addSubview(progressOverlay_);
}

// The fade remembers the generation it began with. If it starts at 1 and refresh shows the overlay
// again, the count is 2 when the fade ends, and the overlay is left alone. If the screen itself is
// gone by then, the overlay is still removed.
void WebBrowserViewController::fadeOutProgressOverlay() {
  if (!progressOverlay_) return;
  auto overlay = progressOverlay_;
  uint64_t generation = overlayGeneration_;
  std::weak_ptr<WebBrowserViewController> weak = weakSelf();
  ui::View::animateWithDuration(
      kFadeDuration, 0, ui::AnimationOptionCurveEaseIn, [overlay] { overlay->setAlpha(0); },
      [weak, overlay, generation](bool) {
        auto self = weak.lock();
        // Shown again while it faded: it is the new load's now, shown or fading as that load
        // left it.
        if (self && self->overlayGeneration_ != generation) return;
        overlay->removeFromSuperview();
        overlay->setAlpha(1);
      });
}

// Builds the page from back to front: a tiled backdrop over the web view, then the container with
// mascot, bubble and text. The fatal flag only chooses the mascot's picture.
void WebBrowserViewController::showErrorMessage(const std::string& message, ui::WebView& webView,
                                                bool fatal) {
  ui::Color tiled = ui::Color::patternImage(ui::Image::named("error_background"));
  webView.setBackgroundColor(tiled);
  view()->setBackgroundColor(tiled);
  // An error page replaces the one shown before it, and covers what the page had drawn.
  removeErrorPage();
  errorBackdrop_ = std::make_shared<ui::View>(webView.frame());
  errorBackdrop_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  errorBackdrop_->setBackgroundColor(tiled);
  view()->addSubview(errorBackdrop_);

  double y = url_ ? kErrorYWithUrl : kErrorYWithoutUrl;
  auto container = std::make_shared<ui::View>(ui::Rect(kErrorX, y, kErrorWidth, kErrorHeight));
  container->setOpaque(false);
  container->setBackgroundColor(ui::Color());
  errorView_ = container;
  view()->addSubview(container);

  auto mascot =
      std::make_shared<ui::ImageView>(ui::Image::named(fatal ? "error_shock" : "error_unhappy"));
  mascot->setFrame(ui::Rect(kMascotX, 0, kMascotSide, kMascotHeight));
  container->addSubview(mascot);

  auto label =
      std::make_shared<ui::Label>(ui::Rect(kLabelX, kLabelY, kLabelWidth, kLabelMaxHeight));
  label->setFont(ui::Font::systemFont(15));
  label->setTextColor(ui::Color::black());
  label->setBackgroundColor(ui::Color::rgba(0.8, 0.91, 0.95, 1));
  label->setTextAlignment(ui::TextAlignment::Center);
  // Zero lines means no limit, so a long message wraps instead of being cut.
  label->setNumberOfLines(0);
  label->setText(message);
  // Fitting may also narrow the label, so only the height is kept and the full width is set again;
  // otherwise a short text would not be centred in the bubble.
  label->sizeToFit();
  double height = label->frame().size.height;
  label->setFrame(ui::Rect(kLabelX, kLabelY, kLabelWidth, height));

  auto bubbleImage = ui::Image::named("error_bubble");
  auto bubble =
      std::make_shared<ui::ImageView>(bubbleImage ? bubbleImage->stretchable(9, 15) : nullptr);
  bubble->setFrame(ui::Rect(0, kBubbleY, kErrorWidth, height + kBubbleExtra));
  // The bubble goes in first so that the text lies over it.
  container->addSubview(bubble);
  container->addSubview(label);
}

void WebBrowserViewController::goBack() {
  if (webView_) webView_->goBack();
}

void WebBrowserViewController::goForward() {
  if (webView_) webView_->goForward();
}

// The flag stopping_ is set only while a load runs; with nothing to stop, it could swallow a later
// failure that the user should see.
void WebBrowserViewController::stopLoading() {
  if (!webView_) return;
  // The load the user stopped may still report its end as a failure; that is no error to show.
  if (webView_->isLoading()) stopping_ = true;
  // Called after the flag is set, because the failure may be reported during this very call.
  webView_->stopLoading();
  // Overlay and buttons are put right here, without waiting for a callback from the web view.
  fadeOutProgressOverlay();
  if (dependencies_.toolbar) dependencies_.toolbar->setLoading(false);
}

// Reloads the page now shown, which may differ from url_ after following links. If the web view
// has no absolute address to reload, it starts from url_ instead.
void WebBrowserViewController::refresh() {
  view();
  if (!webView_) return;
  showProgressOverlay();
  std::optional<platform::Url> current = webView_->request();
  if (current && current->isAbsolute()) {
    webView_->reload();
  } else if (url_) {
    webView_->loadRequest(*url_);
  }
}

bool WebBrowserViewController::shouldStartLoad(ui::WebView& webView, const platform::Url& url,
                                               ui::WebNavigationType type) {
  // Every load, the one after a stop included, is routed by its scheme alone.
  if (loadsInPlace(url, type)) {
    // A new load: a failure from now on is its own, never the stopped one's.
    stopping_ = false;
    if (dependencies_.toolbar) dependencies_.toolbar->setLoading(true);
    return true;
  }
  // The page stays as it is. What the user tapped (a link, a form) goes where it leads; what
  // came without a tap waits for the user's word.
  (void)webView;
  // A tapped "mailto" link is passed on as the user's own choice; the same address reached by a
  // redirect is passed with false.
  bool tapped =
      type == ui::WebNavigationType::LinkClicked || type == ui::WebNavigationType::FormSubmitted;
  linkOpener_->open(url, tapped);
  // The refused load may have been the one the overlay was shown for, so it is taken down here.
  fadeOutProgressOverlay();
  return false;
}

void WebBrowserViewController::didStartLoad(ui::WebView& webView) {
  (void)webView;
  // Done here and not in shouldStartLoad, so a link that is handed elsewhere leaves an error page
  // standing.
  removeErrorPage();
  // A load that follows one that failed (the engine reports the one it replaced as cancelled).
  if (dependencies_.toolbar) dependencies_.toolbar->setLoading(true);
}

void WebBrowserViewController::didFinishLoad(ui::WebView& webView) {
  fadeOutProgressOverlay();
  if (dependencies_.toolbar) dependencies_.toolbar->setLoading(false);
  // The page's own colour replaces the tiles that an error page may have left behind.
  view()->setBackgroundColor(webView.backgroundColor());
  setupNavigation();
}

// The web view's parent is this screen's root view, so the test is whether that root view itself
// sits in another view.
bool WebBrowserViewController::isShown() const {
  if (!webView_) return false;
  auto root = webView_->superview();
  return root && root->superview();
}

void WebBrowserViewController::didFailLoad(ui::WebView& webView, const platform::Error& error) {
  fadeOutProgressOverlay();
  // Whatever failed, and whether or not it is told, nothing loads any more.
  if (dependencies_.toolbar) dependencies_.toolbar->setLoading(false);
  // One stop mutes one failure: the flag is cleared as it is used, so the next failure is shown. A
  // new load clears it as well, in shouldStartLoad.
  if (stopping_) {
    stopping_ = false;
    return;
  }
  std::optional<ErrorMessage> message = messageForError(error);
  // With the screen out of the view tree there is nobody to tell, so no error page is built.
  if (!message || !isShown()) return;
  showErrorMessage(platform::StringTable::localizedString(message->key), webView, message->fatal);
  // Goes to the web view directly and not through this class's stopLoading, so stopping_ is not
  // set for a load that has already failed.
  webView.stopLoading();
  setupNavigation();
}

void WebBrowserViewController::viewWillAppear(bool animated) {
  // Goes through displayWebview again, which removes an error page and sets the delegate anew;
  // without an address there is nothing to show yet.
  if (url_) loadUrl(*url_);
  ZubWebBrowserScreen::viewWillAppear(animated);
}

void WebBrowserViewController::viewDidAppear(bool animated) {
  // The toolbar belongs to the main screen, so its buttons are set from this web view's history
  // whenever the screen appears.
  setupNavigation();
  ZubWebBrowserScreen::viewDidAppear(animated);
}
