// Workers of every kind of an outside page reach no loopback WebSocket service, on
// the real web engine: a page served on an outside address (of a network namespace of the test's
// own) whose workers (from a blob, from its server, a module, a worker's own worker) and window
// open WebSockets to a service on 127.0.0.1 gets none of them there.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "support/PrivateNetworkNamespace.h"
#include "support/TestHttpServer.h"
#include "ui/web/EngineWebView.h"
#include "webkit/BrowserOnEngineTest.h"
#include "webkit/EngineDisplay.h"

namespace {

constexpr double kLimit = 60;
constexpr const char* kOutside = "192.0.2.2";

// Opens `socket` (a ws: base URL) from workers of every kind and from the window, each under its
// own path, then tells its own server "/done".
std::string workersPage(const std::string& socket) {
  return "<!doctype html><title>Workers</title><script>"
         "const socket = '" +
         socket +
         "';"
         "const opener = path => `const s = new WebSocket('${socket}${path}');"
         "  s.onopen = s.onerror = s.onclose = () => postMessage(1);`;"
         "const blob = code => URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));"
         "const settled = [];"
         // A kind the engine does not have, or a socket it never gives up on, holds nothing up.
         "const heard = make => settled.push(new Promise(r => { setTimeout(r, 5000);"
         "  try { const w = make(); w.onmessage = w.onerror = () => r(); } catch (e) { r(); } }));"
         "heard(() => new Worker(blob(opener('/blob-worker'))));"
         "heard(() => new Worker('/worker.js'));"
         "heard(() => new Worker(blob(opener('/module-worker')), {type: 'module'}));"
         "heard(() => new Worker(blob("
         "  `try { const w = new Worker(URL.createObjectURL(new Blob([${JSON.stringify("
         "    opener('/nested-worker'))}])));"
         "    w.onmessage = w.onerror = () => postMessage(1); } catch (e) { postMessage(1); }`)));"
         "settled.push(new Promise(r => { try { const s = new WebSocket(socket + '/window');"
         "  s.onopen = s.onerror = s.onclose = () => r(); } catch (e) { r(); } }));"
         "Promise.allSettled(settled).then(() => fetch('/done'));"
         "</script>";
}

class PrivateNetworkWorkersOnWebKitTest : public testsupport::BrowserOnEngineTest {
 protected:
  PrivateNetworkWorkersOnWebKitTest() : BrowserOnEngineTest(kLimit) {}

  // Serves the page of workers on `server`, against the loopback service.
  void serveWorkers(testsupport::TestHttpServer& server) {
    std::string socket = "ws://127.0.0.1:" + std::to_string(service_.port());
    server.setHandler([socket](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html";
      if (request.path == "/workers") {
        reply.body = workersPage(socket);
      } else if (request.path == "/worker.js") {
        reply.contentType = "text/javascript";
        reply.body = "const s = new WebSocket('" + socket +
                     "/served-worker'); s.onopen = s.onerror = s.onclose = () => postMessage(1);";
      } else {
        reply.body = "<!doctype html><title>" + request.path + "</title>";
      }
      return reply;
    });
  }

  std::set<std::string> serviceHeard() {
    std::set<std::string> seen;
    for (const auto& request : service_.requests()) seen.insert(request.path);
    return seen;
  }

  bool received(const testsupport::TestHttpServer& server, const std::string& path) {
    for (const auto& request : server.requests()) {
      if (request.path == path) return true;
    }
    return false;
  }

  testsupport::TestHttpServer service_;
};

TEST_F(PrivateNetworkWorkersOnWebKitTest, AnOutsidePageReachesNoLoopbackSocketFromAnyWorker) {
  if (!testsupport::inPrivateNetwork(kOutside)) return;
  ASSERT_TRUE(testsupport::useEngineDisplay());
  ASSERT_TRUE(service_.start());
  serveWorkers(service_);
  testsupport::TestHttpServer outside;
  outside.setHost(kOutside);
  ASSERT_TRUE(outside.start());
  serveWorkers(outside);
  window_->makeKeyWindow();
  show(WebBrowserViewController::create());

  browser_->loadUrl(*platform::Url::parse(outside.url("/workers")));
  ASSERT_TRUE(waitFor([&] { return received(outside, "/done"); }));
  // Once the program's own page here is in, anything sent before it would have arrived.
  web().loadRequest(*platform::Url::parse(service_.url("/after")));
  ASSERT_TRUE(waitFor([&] { return web().title() == "/after" && !web().isLoading(); }));
  EXPECT_EQ(serviceHeard(), std::set<std::string>{"/after"});
}

}  // namespace
