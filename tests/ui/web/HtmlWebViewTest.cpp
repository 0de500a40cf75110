/*
 * Drives HtmlWebView through whole page loads against a scripted HTTP server and checks what its
 * delegate hears, what its document shows and what its history holds. A test queues replies,
 * starts a navigation and runs the main run loop until the Recorder counts one more finish or
 * failure; then it compares the recorded events, errors and text. The replies carry no path of
 * their own, so they are queued in the order the view will ask for them. Two tests at the end need
 * no view: they check how HTTP client errors become web errors and when a plain http request is
 * accepted.
 */
#include "ui/web/HtmlWebView.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/HttpRequest.h"
#include "platform/RunLoop.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/ImageView.h"
#include "ui/text/LinkButton.h"
#include "ui/web/WebLoadError.h"

namespace ui {
namespace {

using platform::RunLoop;
using platform::Url;
using testsupport::ScriptedReply;

ScriptedReply html(std::string body, int status = 200) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = "text/html; charset=utf-8";
  return reply;
}

// The location goes into the header exactly as given, so a test can hand in a path, a full URL or
// a scheme the view cannot fetch.
ScriptedReply redirectTo(const std::string& location) {
  ScriptedReply reply;
  reply.status = 302;
  reply.headers = {{"Location", location}};
  return reply;
}

// Everything the delegate heard, in order.
class Recorder : public WebViewDelegate {
 public:
  // The question is recorded before it is answered, so a refused navigation still shows up in
  // asked and events. An empty refuse lets everything through; otherwise it holds one scheme
  // without its colon, such as "tel".
  bool shouldStartLoad(WebView&, const Url& url, WebNavigationType type) override {
    asked.push_back({url.absoluteString(), type});
    events.push_back("should " + url.absoluteString());
    return refuse.empty() || url.scheme() != refuse;
  }
  void didStartLoad(WebView&) override { events.push_back("start"); }
  void didFinishLoad(WebView&) override {
    events.push_back("finish");
    ++ends;
  }
  void didFailLoad(WebView&, const platform::Error& error) override {
    events.push_back("fail");
    errors.push_back(error);
    ++ends;
  }

  std::vector<std::pair<std::string, WebNavigationType>> asked;
  std::vector<std::string> events;
  std::vector<platform::Error> errors;
  std::string refuse;
  // Counts finishes and failures alike. The fixture waits for this number to grow, so a load that
  // ends in neither way, such as a refused one, can't be awaited through it.
  int ends = 0;
};

class HtmlWebViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = platform::HttpClient::create({"", nullptr});
    ImageLoader::Configuration images;
    images.client = client;
    images.diskDirectory = std::filesystem::path(dir.path()) / "images";
    HtmlWebView::Configuration configuration;
    configuration.client = client;
    configuration.imageLoader = ImageLoader::create(images);
    // These three limits are low so that tests can pass them quickly, and the replies below depend
    // on them: a 5000-byte page must exceed 4096, a 30-second delay must outlast 1 second while a
    // 0.3-second one must not, and five redirects must exceed 3.
    configuration.maxPageBytes = 4096;
    configuration.timeoutSeconds = 1;
    configuration.maxRedirects = 3;
    web = std::make_shared<HtmlWebView>(Rect(0, 0, 320, 480), configuration);
    web->setDelegate(recorder);
  }
  // The view is let go before the client it loads through, and both while the server and the
  // temporary directory still exist.
  void TearDown() override {
    web.reset();
    client.reset();
  }

  // The count is read before the load starts, so an end reported from within loadRequest itself is
  // not missed.
  void load(const std::string& url) {
    int before = recorder->ends;
    web->loadRequest(*Url::parse(url));
    waitForEnd(before);
  }
  void waitForEnd(int before) {
    // The ASSERT leaves only this helper when the ten seconds run out. The calling test goes on
    // with its own checks, which then see the state of a load that has not ended.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->ends > before; }, 10));
  }
  // Gives 0 when nothing has failed, since back() on an empty vector is undefined.
  long lastErrorCode() const { return recorder->errors.empty() ? 0 : recorder->errors.back().code; }
  std::string shownText() const { return web->documentView()->styledText().string(); }

  testsupport::TempDir dir;
  testsupport::TestHttpServer server;
  std::shared_ptr<platform::HttpClient> client;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<HtmlWebView> web;
};

TEST_F(HtmlWebViewTest, ShowsAPageWithItsLinksAndImages) {
  server.enqueue(
      html("<h1>Lighthouses</h1><ul><li>Tall</li><li>Bright</li></ul>"
           "<p><a href='/next'>Next page</a> <img src='" +
           server.url("/tower.png") + "' width='20' height='10'></p>"));
  ScriptedReply picture;
  picture.body = testsupport::solidPng(20, 10, 1, 0, 0);
  picture.contentType = "image/png";
  // Queued after the page because the view can only ask for the picture once it has read the page
  // that names it.
  server.enqueue(picture);

  load(server.url("/page"));

  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"should " + server.url("/page"), "start", "finish"}));
  EXPECT_EQ(recorder->asked[0].second, WebNavigationType::Other);
  EXPECT_NE(shownText().find("Lighthouses"), std::string::npos);
  EXPECT_NE(shownText().find("Bright"), std::string::npos);
  EXPECT_EQ(web->request()->absoluteString(), server.url("/page"));
  EXPECT_FALSE(web->isLoading());

  std::shared_ptr<LinkButton> link;
  std::shared_ptr<ImageView> image;
  for (const auto& view : web->documentView()->customViews()) {
    if (auto button = std::dynamic_pointer_cast<LinkButton>(view)) link = button;
    if (auto picture = std::dynamic_pointer_cast<ImageView>(view)) image = picture;
  }
  ASSERT_TRUE(link);
  ASSERT_TRUE(image);
  // The picture has to arrive before the next page is queued and the link tapped; otherwise the
  // two requests could take each other's replies.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return image->image() != nullptr; }, 10));

  // A tap on the relative link loads it against the page, as a clicked link.
  server.enqueue(html("<p>Second</p>"));
  int before = recorder->ends;
  link->sendActionsForControlEvents(ControlEventTouchUpInside);
  waitForEnd(before);
  EXPECT_EQ(recorder->asked.back(),
            std::make_pair(server.url("/next"), WebNavigationType::LinkClicked));
  EXPECT_NE(shownText().find("Second"), std::string::npos);
  EXPECT_TRUE(web->canGoBack());
}

TEST_F(HtmlWebViewTest, RelativeImagesAndLinksLoadAgainstThePageTheyCameFromAfterRedirects) {
  // Host and port without a scheme, for the image address that starts with "//" and takes its
  // scheme from the page.
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The redirect moves the page from the root into /docs/guide/, so an address resolved against
  // the one first asked for would come out differently: img/a.png would become /img/a.png instead
  // of /docs/guide/img/a.png.
  server.enqueue(redirectTo("/docs/guide/page.html"));
  server.enqueue(
      html("<h2>Guide</h2><p><img src='img/a.png' width='10' height='10'>"
           "<img src='/b.png' width='10' height='10'>"
           "<img src='//" +
           host +
           "/c.png' width='10' height='10'> "
           "<a href='../index.html'>Up</a></p>"));
  ScriptedReply picture;
  picture.body = testsupport::solidPng(10, 10, 0, 0, 1);
  picture.contentType = "image/png";
  // The three replies are identical, so it doesn't matter in which order the images are requested.
  for (int i = 0; i < 3; ++i) server.enqueue(picture);

  load(server.url("/start"));
  ASSERT_EQ(recorder->events.back(), "finish");

  std::vector<std::string> sources;
  const StyledText& text = web->documentView()->styledText();
  // An image sits in the styled text as an attachment on a run, and its contentUrl already holds
  // the resolved address. The runs follow the order of the page.
  for (const auto& run : text.runs()) {
    if (run.attributes.attachment) sources.push_back(run.attributes.attachment->contentUrl);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{server.url("/docs/guide/img/a.png"),
                                               server.url("/b.png"), server.url("/c.png")}));
  ASSERT_EQ(text.linkRanges().size(), 1u);
  // From /docs/guide/page.html, ".." climbs out of guide, which leaves /docs/index.html.
  EXPECT_EQ(text.linkRanges()[0].url.absoluteString(), server.url("/docs/index.html"));

  // Each picture is fetched through the image loader and shown.
  std::vector<std::shared_ptr<ImageView>> images;
  for (const auto& view : web->documentView()->customViews()) {
    if (auto picture = std::dynamic_pointer_cast<ImageView>(view)) images.push_back(picture);
  }
  ASSERT_EQ(images.size(), 3u);
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] {
        for (const auto& image : images) {
          if (!image->image()) return false;
        }
        return true;
      },
      10));
  std::vector<std::string> fetched;
  for (const auto& request : server.requests()) fetched.push_back(request.path);
  // The first two requests come one after the other, the redirect and then the page, so their
  // order is checked as it happened. The images may be fetched in any order and are sorted:
  // "/b.png", "/c.png", then "/docs/guide/img/a.png".
  std::sort(fetched.begin() + 2, fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/start", "/docs/guide/page.html", "/b.png",
                                               "/c.png", "/docs/guide/img/a.png"}));
}

TEST_F(HtmlWebViewTest, HistoryGoesBackAndForwardAndANewPageDropsTheForwardPages) {
  for (const char* name : {"one", "two", "three"}) {
    server.enqueue(html(std::string("<p>") + name + "</p>"));
    load(server.url(std::string("/") + name));
  }
  EXPECT_TRUE(web->canGoBack());
  EXPECT_FALSE(web->canGoForward());

  // Going back fetches the page again instead of showing a kept copy, so it needs a reply of its
  // own.
  server.enqueue(html("<p>two again</p>"));
  int before = recorder->ends;
  web->goBack();
  waitForEnd(before);
  EXPECT_EQ(recorder->asked.back().second, WebNavigationType::BackForward);
  EXPECT_EQ(web->request()->absoluteString(), server.url("/two"));
  EXPECT_TRUE(web->canGoForward());

  // The history now stands at two with three ahead of it. Loading four from here replaces three,
  // which leaves one, two, four.
  server.enqueue(html("<p>four</p>"));
  load(server.url("/four"));
  EXPECT_FALSE(web->canGoForward());
  EXPECT_TRUE(web->canGoBack());

  server.enqueue(html("<p>four again</p>"));
  before = recorder->ends;
  // A reload asks the server again and stays at the same place in the history, so still nothing
  // lies ahead.
  web->reload();
  waitForEnd(before);
  EXPECT_EQ(recorder->asked.back().second, WebNavigationType::Reload);
  EXPECT_NE(shownText().find("four again"), std::string::npos);
  EXPECT_FALSE(web->canGoForward());
}

// The delegate is asked about the first address and then about each redirect target, already
// resolved to a full URL: "/b" arrives as the server's address followed by /b.
TEST_F(HtmlWebViewTest, FollowsRedirectsOneHopAtATimeAskingEachAsOther) {
  server.enqueue(redirectTo("/b"));
  server.enqueue(redirectTo(server.url("/c")));
  server.enqueue(html("<p>arrived</p>"));

  load(server.url("/a"));

  ASSERT_EQ(recorder->asked.size(), 3u);
  EXPECT_EQ(recorder->asked[1], std::make_pair(server.url("/b"), WebNavigationType::Other));
  EXPECT_EQ(recorder->asked[2], std::make_pair(server.url("/c"), WebNavigationType::Other));
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_EQ(web->request()->absoluteString(), server.url("/c"));
  EXPECT_FALSE(web->canGoBack());  // one page, however many hops
}

TEST_F(HtmlWebViewTest, ARedirectChainPastTheLimitFails) {
  // Five redirects are more than the limit of 3 lets the view follow, so the chain is ended by the
  // limit and not by the queue running empty.
  for (int i = 0; i < 5; ++i) server.enqueue(redirectTo("/again" + std::to_string(i)));
  load(server.url("/loop"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::TooManyRedirects));
  EXPECT_EQ(recorder->errors.back().domain, kWebUrlLoadingErrorDomain);
}

// The load had already started when the redirect was refused, so the delegate must hear an end to
// it, unlike a load refused at the first question, which stays silent. No page was shown before,
// so request() stays empty.
TEST_F(HtmlWebViewTest, ARedirectTheDelegateRefusesEndsAsCancelled) {
  server.enqueue(redirectTo("tel:5550100"));
  recorder->refuse = "tel";
  load(server.url("/call"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::Cancelled));
  EXPECT_FALSE(web->request().has_value());
}

TEST_F(HtmlWebViewTest, ARedirectWithoutALocationFails) {
  ScriptedReply reply;
  reply.status = 301;
  server.enqueue(reply);
  load(server.url("/nowhere"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::RedirectToNonExistentLocation));
}

// An error status is not a failed load: the body that came with the 404 is shown and the delegate
// hears a finish.
TEST_F(HtmlWebViewTest, ANotFoundPageShowsTheServersPage) {
  server.enqueue(html("<p>No such page here</p>", 404));
  load(server.url("/missing"));
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_NE(shownText().find("No such page here"), std::string::npos);
}

TEST_F(HtmlWebViewTest, ARefusedConnectionFailsWithCannotConnect) {
  // The port is read while the server still runs; after the stop nothing listens there and the
  // connection is refused.
  int port = server.port();
  server.stop();
  load("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::CannotConnectToHost));
}

TEST_F(HtmlWebViewTest, ASilentServerTimesOut) {
  ScriptedReply slow = html("<p>late</p>");
  // Far longer than the view's one-second timeout and than the ten seconds waitForEnd allows, so
  // only the timeout can end this load in time.
  slow.delay = 30;
  server.enqueue(slow);
  load(server.url("/slow"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::TimedOut));
  server.stop();
}

TEST_F(HtmlWebViewTest, APageOverTheCapIsCutOffAndTheShownPageStays) {
  server.enqueue(html("<p>small</p>"));
  load(server.url("/small"));

  // Announced too long, and streamed too long without a length: both stop at the cap.
  server.enqueue(html(std::string(5000, 'x')));
  load(server.url("/announced"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::DataLengthExceedsMaximum));

  ScriptedReply endless;
  endless.contentType = "text/html";
  // One chunk alone is well below the cap of 4096 bytes. Repeated, four make 4000 and the fifth
  // brings 5000, which is over it.
  endless.chunks = {std::string(1000, 'y')};
  endless.endless = true;
  server.enqueue(endless);
  load(server.url("/endless"));
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::DataLengthExceedsMaximum));

  // Neither failure replaced anything: text and address are still those of the last page that
  // finished.
  EXPECT_NE(shownText().find("small"), std::string::npos);
  EXPECT_EQ(web->request()->absoluteString(), server.url("/small"));
  server.stop();
}

TEST_F(HtmlWebViewTest, AboutBlankIsBuiltInAndOtherSchemesAreUnsupported) {
  load("about:blank");
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_EQ(shownText(), "");
  EXPECT_EQ(web->request()->absoluteString(), "about:blank");

  load("ftp://example.org/file");
  EXPECT_EQ(lastErrorCode(), static_cast<long>(WebUrlLoadingCode::UnsupportedURL));
  EXPECT_TRUE(server.requests().empty());
}

// A refusal at the first question brings no start, finish or failure, so load() would wait in
// vain. The run loop is run briefly instead, to give an unwanted event the chance to appear.
TEST_F(HtmlWebViewTest, ARefusedLoadChangesNothing) {
  recorder->refuse = "mailto";
  web->loadRequest(*Url::parse("mailto:someone@example.org"));
  RunLoop::main().runFor(0.1);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should mailto:someone@example.org"}));
  EXPECT_FALSE(web->isLoading());
  EXPECT_FALSE(web->request().has_value());
}

TEST_F(HtmlWebViewTest, StoppingAndDestroyingSilenceTheLoad) {
  ScriptedReply slow = html("<p>late</p>");
  // The reply is due after 0.3 seconds and the run loop runs for 0.6, so a load that was still
  // alive would have reported its end by then. Stopping must not be reported as a failure either.
  slow.delay = 0.3;
  server.enqueue(slow);
  web->loadRequest(*Url::parse(server.url("/slow")));
  EXPECT_TRUE(web->isLoading());
  web->stopLoading();
  EXPECT_FALSE(web->isLoading());
  RunLoop::main().runFor(0.6);
  EXPECT_EQ(recorder->ends, 0);

  server.enqueue(slow);
  web->loadRequest(*Url::parse(server.url("/slow")));
  // The view is dropped with its request still under way; the recorder outlives it and would hear
  // a late callback.
  web.reset();
  RunLoop::main().runFor(0.6);
  EXPECT_EQ(recorder->ends, 0);
}

// With text/plain the tags are shown as characters and not read as markup. An archive fails in the
// frame error domain, not the URL-loading one, because the transfer itself went well.
TEST_F(HtmlWebViewTest, PlainTextIsShownAsWrittenAndOtherContentIsRefused) {
  ScriptedReply text;
  text.body = "<b>not bold</b>";
  text.contentType = "text/plain";
  server.enqueue(text);
  load(server.url("/text"));
  EXPECT_EQ(shownText(), "<b>not bold</b>");

  ScriptedReply binary;
  binary.body = "PK\x03\x04";
  binary.contentType = "application/zip";
  server.enqueue(binary);
  load(server.url("/archive.zip"));
  EXPECT_EQ(recorder->errors.back().domain, kWebFrameErrorDomain);
}

// Every failure of the HTTP client has its URL-loading code.
TEST(WebLoadErrorTest, MapsEachHttpClientFailure) {
  using platform::HttpErrorCode;
  using C = WebUrlLoadingCode;
  // The pairs match by name except for RequestBodyStreamExhausted, which becomes Unknown. A new
  // client error needs a row here, as nothing in the loop notices one that is absent.
  const std::pair<HttpErrorCode, C> cases[] = {
      {HttpErrorCode::Cancelled, C::Cancelled},
      {HttpErrorCode::BadURL, C::BadURL},
      {HttpErrorCode::TimedOut, C::TimedOut},
      {HttpErrorCode::UnsupportedURL, C::UnsupportedURL},
      {HttpErrorCode::CannotFindHost, C::CannotFindHost},
      {HttpErrorCode::CannotConnectToHost, C::CannotConnectToHost},
      {HttpErrorCode::NetworkConnectionLost, C::NetworkConnectionLost},
      {HttpErrorCode::TooManyRedirects, C::TooManyRedirects},
      {HttpErrorCode::BadServerResponse, C::BadServerResponse},
      {HttpErrorCode::UserCancelledAuthentication, C::UserCancelledAuthentication},
      {HttpErrorCode::CannotDecodeContentData, C::CannotDecodeContentData},
      {HttpErrorCode::RequestBodyStreamExhausted, C::Unknown},
      {HttpErrorCode::InsecureConnectionRefused, C::InsecureConnectionRefused},
      {HttpErrorCode::SecureConnectionFailed, C::SecureConnectionFailed},
      {HttpErrorCode::ServerCertificateUntrusted, C::ServerCertificateUntrusted},
      {HttpErrorCode::Unknown, C::Unknown},
  };
  for (const auto& [http, loading] : cases) {
    platform::Error mapped = webErrorForHttpError(platform::httpError(http));
    EXPECT_EQ(mapped.domain, kWebUrlLoadingErrorDomain);
    EXPECT_EQ(mapped.code, static_cast<long>(loading)) << static_cast<long>(http);
  }
  // The domain is looked at before the code: a number from a foreign domain is not carried over
  // but becomes Unknown.
  EXPECT_EQ(webErrorForHttpError(platform::Error("elsewhere", -1009, "x")).code,
            static_cast<long>(C::Unknown));
}

// Only a request that says so may fetch plain http from a host that is not loopback.
TEST(WebLoadErrorTest, PlainHttpToOtherHostsOnlyWhenTheRequestAllowsIt) {
  // Validation alone is tested and nothing is sent: it gives an error when the request is refused
  // and no value when it may go. The same request passes once its flag is set.
  platform::HttpRequest request;
  request.url = "http://example.org/";
  auto refused = platform::validateHttpRequest(request);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, static_cast<long>(platform::HttpErrorCode::InsecureConnectionRefused));
  request.allowsPlainHttpToAnyHost = true;
  EXPECT_FALSE(platform::validateHttpRequest(request).has_value());
}

}  // namespace
}  // namespace ui
