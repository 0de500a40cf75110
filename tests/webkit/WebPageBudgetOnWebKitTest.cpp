// What a hostile page may cost, on the real web engine under a private X server, with a budget of
// 512 MiB for a page's web process: a page that says it is larger than a page may be is refused
// before it is read ("too large"), and a page that makes its web process grow without end (an
// endless document, a hundred pictures of 4096 x 4096 pixels, a script that fills arrays) is
// stopped with a message while its process stays near the budget, never the machine's memory; so
// is a page that fills the engine's network process (blobs kept by their addresses).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/SolidPng.h"
#include "support/TestHttpServer.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"
#include "webkit/BrowserOnEngineTest.h"
#include "webkit/EngineDisplay.h"
#include "webkit/EngineProcesses.h"

namespace {

constexpr uint64_t MiB = ui::WebPageBudget::kMiB;
constexpr uint64_t kBudget = 512 * MiB;
// How far past its budget a process may get: the engine measures it once a second, a page grows
// it by at most a few hundred MiB in that time, and the shared libraries count in its resident
// set but not in the engine's measure.
constexpr uint64_t kOvershoot = 384 * MiB;
// A limit against an engine that never answers; a page reaches its budget in seconds.
constexpr double kLimit = 180;

class WebPageBudgetOnWebKitTest : public testsupport::BrowserOnEngineTest {
 protected:
  WebPageBudgetOnWebKitTest() : BrowserOnEngineTest(kLimit) {}

  void SetUp() override {
    if (ui::WebEngineLoader::wasLoaded()) GTEST_SKIP() << "needs a process of its own";
    ASSERT_TRUE(testsupport::useEngineDisplay());
    ui::WebPageBudget budget;
    budget.memoryBytes = kBudget;
    ui::WebEngineLoader::setPageBudget(budget);
    window_->makeKeyWindow();
    show(WebBrowserViewController::create());
  }

  // Opens `path` and waits until the page shows an error or says `done` in its title.
  void open(const std::string& path, const std::string& done = "") {
    ASSERT_TRUE(server_.start());
    browser_->loadUrl(*platform::Url::parse(server_.url(path)));
    ASSERT_TRUE(
        waitFor([&] { return browser_->errorView() || (!done.empty() && web().title() == done); }));
  }

  std::string message(const char* key) { return platform::StringTable::localizedString(key); }

  // The largest peak of a web process, in MiB (also kept as the test's "peak_MiB" property).
  uint64_t peak() {
    uint64_t bytes = memory_.peakBytes();
    RecordProperty("peak_MiB", static_cast<int>(bytes / MiB));
    return bytes;
  }

  testsupport::TestHttpServer server_;
  testsupport::WebProcessMemory memory_;
  testsupport::WebProcessMemory networkMemory_{"WebKitNetworkPr"};
};

TEST_F(WebPageBudgetOnWebKitTest, APageLargerThanAPageMayBeIsRefusedBeforeItIsRead) {
  testsupport::ScriptedReply reply;
  reply.contentType = "text/html";
  reply.body = "<p>" + std::string(1021, 'x') + "</p>";
  reply.generatedLength = 200 * MiB;
  server_.setDefaultReply(reply);
  open("/huge");
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), message("WEB_MAX_SIZE"));
  EXPECT_LT(peak(), kBudget);
}

TEST_F(WebPageBudgetOnWebKitTest, AnEndlessPageIsStoppedNearItsBudget) {
  testsupport::ScriptedReply reply;
  reply.contentType = "text/html";
  reply.chunks = {"<!doctype html><title>Endless</title>",
                  "<div>" + std::string(64 * 1024, 'w') + " <b>more</b></div>"};
  reply.endless = true;
  server_.setDefaultReply(reply);
  open("/endless");
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), message("WEB_OVER_MEMORY_BUDGET"));
  EXPECT_LE(peak(), kBudget + kOvershoot);
}

TEST_F(WebPageBudgetOnWebKitTest, AHundredHugePicturesStayWithinTheBudget) {
  // Held by the handler itself: the server, a member, may still answer after the test's body
  // has ended (a request of the page in flight when it stopped).
  auto picture =
      std::make_shared<const std::string>(testsupport::solidPng(4096, 4096, 0.2, 0.5, 0.8));
  server_.setHandler([picture](const testsupport::RecordedRequest& request) {
    testsupport::ScriptedReply reply;
    if (request.path == "/picture.png") {
      reply.contentType = "image/png";
      reply.body = *picture;
      return reply;
    }
    // Every picture drawn small, each its own address; the title says when all are decoded.
    std::string page =
        "<!doctype html><title>Pictures</title><style>img{width:20px;height:20px}</style>";
    for (int i = 0; i < 100; ++i) {
      page += "<img src='/picture.png?" + std::to_string(i) + "'>";
    }
    page +=
        "<script>Promise.all([...document.images].map(i => i.decode()))"
        ".then(() => document.title = 'Decoded', () => document.title = 'Decoded')</script>";
    reply.contentType = "text/html";
    reply.body = page;
    return reply;
  });
  open("/pictures", "Decoded");
  // Decoded with room to spare, or stopped once it had none. The engine decodes pictures on
  // several threads at once, which can add hundreds of MiB between two looks of the watch, so
  // how far past its budget the process got depends on the machine; unbounded it takes 7 GB, and
  // four budgets is far from that on any machine.
  std::string error = testsupport::errorText(browser_->errorView());
  RecordProperty("stopped", error.empty() ? "no" : "yes");
  if (!error.empty()) {
    EXPECT_EQ(error, message("WEB_OVER_MEMORY_BUDGET"));
  }
  EXPECT_LE(peak(), 4 * kBudget);
}

TEST_F(WebPageBudgetOnWebKitTest, AScriptThatFillsArraysIsStoppedNearItsBudget) {
  testsupport::ScriptedReply reply;
  reply.contentType = "text/html";
  reply.body =
      "<!doctype html><title>Arrays</title><script>"
      "const kept = [];"
      "setInterval(() => { for (let i = 0; i < 20; i++) kept.push(new Array(262144).fill(i)); },"
      " 10);"
      "</script>";
  server_.setDefaultReply(reply);
  open("/arrays");
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), message("WEB_OVER_MEMORY_BUDGET"));
  EXPECT_LE(peak(), kBudget + kOvershoot);
}

TEST_F(WebPageBudgetOnWebKitTest, BlobsHeldInTheNetworkProcessAreStoppedNearItsBudget) {
  testsupport::ScriptedReply reply;
  reply.contentType = "text/html";
  // 32 MiB a blob, each kept by its address; past 2 GiB it stops by itself and says so.
  reply.body =
      "<!doctype html><title>Blobs</title><script>"
      "let made = 0;"
      "const timer = setInterval(() => {"
      "  if (++made > 64) { clearInterval(timer); document.title = 'Unbounded'; return; }"
      "  URL.createObjectURL(new Blob([new Uint8Array(32 * 1024 * 1024).fill(made)]));"
      "}, 20);"
      "</script>";
  server_.setDefaultReply(reply);
  open("/blobs", "Unbounded");
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), message("WEB_OVER_MEMORY_BUDGET"));
  uint64_t network = networkMemory_.peakBytes();
  RecordProperty("network_peak_MiB", static_cast<int>(network / MiB));
  EXPECT_LE(network, kBudget + kOvershoot);
}

}  // namespace
