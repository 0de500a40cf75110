#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/Url.h"
#include "ui/ImageLoader.h"
#include "ui/ScrollView.h"
#include "ui/text/HtmlRenderOptions.h"
#include "ui/text/StyledTextView.h"
#include "ui/web/WebView.h"

namespace ui {

// Our web engine: fetches pages with the HTTP client and shows them with the HTML renderer in a
// scrolling text view (text, headings, lists, links, images through the image loader; no
// scripts, no forms). http and https pages load (TLS always verified; this is the one place in
// the program where plain http reaches any host), and "about:blank" is built in.
//
// Redirects are followed one hop at a time, each asked of the delegate as a load of type Other;
// more than maxRedirects hops fail with TooManyRedirects. A reply longer than maxPageBytes is cut
// off as it arrives (never held whole) and fails with DataLengthExceedsMaximum. An HTTP error
// status shows the server's page, as any browser does. Failures are URL-loading errors
// (WebLoadError.h). A page joins the history when it has arrived; going back and forward loads
// the page again. The delegate is asked shouldStartLoad at once; every other call is posted.
// Main loop only.
class HtmlWebView : public WebView {
 public:
  static constexpr size_t kDefaultMaxPageBytes = 1024 * 1024;
  static constexpr double kMargin = 10;

  struct Configuration {
    // nullptr: HttpClient::shared() / ImageLoader::shared().
    std::shared_ptr<platform::HttpClient> client;
    std::shared_ptr<ImageLoader> imageLoader;
    size_t maxPageBytes = kDefaultMaxPageBytes;
    double timeoutSeconds = 30;
    int maxRedirects = 10;
    // Nothing: defaultRenderOptions().
    std::optional<HtmlRenderOptions> renderOptions;
  };
  // Sans-serif body text of 15 points, blue links, headings spaced as in a web browser.
  static HtmlRenderOptions defaultRenderOptions();

  explicit HtmlWebView(const Rect& frame = Rect());
  HtmlWebView(const Rect& frame, Configuration configuration);
  // Cancels the load under way; nothing reaches the delegate afterwards.
  ~HtmlWebView() override;

  void loadRequest(const platform::Url& url) override;
  std::optional<platform::Url> request() const override;
  void reload() override;
  void stopLoading() override;
  bool isLoading() const override { return pending_.has_value(); }
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override { return !history_.empty() && index_ > 0; }
  bool canGoForward() const override { return index_ + 1 < history_.size(); }

  // Follows a link of the page shown as a tap on it does: `url` is resolved against the page.
  void followLink(const platform::Url& url);

  // The views of the page: the scroller and the laid-out document inside it.
  const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<StyledTextView>& documentView() const { return documentView_; }

  void layoutSubviews() override;

 private:
  class PageViews;
  class FetchListener;
  friend class FetchListener;

  struct Pending {
    platform::Url url;
    // The history entry this load shows, when it goes back or forward or reloads.
    std::optional<size_t> historyIndex;
    bool replacesCurrent = false;
    int redirects = 0;
    platform::HttpResponse response;
    std::string body;
  };

  void navigate(const platform::Url& url, WebNavigationType type,
                std::optional<size_t> historyIndex, bool replacesCurrent);
  void begin(uint64_t generation);
  void fetch();
  void received(uint64_t generation, const platform::HttpResponse& response);
  void receivedData(uint64_t generation, const std::string& data);
  void finished(uint64_t generation);
  void failed(uint64_t generation, const platform::Error& error);
  void redirect(const std::string& location);
  void commit(const std::string& html);
  void fail(const platform::Error& error);
  void cancelTask();
  void showDocument(StyledText text);
  std::weak_ptr<HtmlWebView> weakSelf();

  Configuration configuration_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<StyledTextView> documentView_;
  std::shared_ptr<PageViews> pageViews_;
  std::optional<Pending> pending_;
  std::shared_ptr<platform::HttpTask> task_;
  // Bumped by every new load and every stop: callbacks of an older one are dropped.
  uint64_t generation_ = 0;
  std::vector<platform::Url> history_;
  size_t index_ = 0;
};

}  // namespace ui
