// A page reaches only addresses at least as public as its own, on the real web engine under a
// private X server: a page served on this machine's outside address sends none of its requests
// (pictures, style sheets, fetches, posts, frames, forms, beacons, WebSockets, event streams, a
// worker's fetch, a shared worker's, a name that resolves to this machine) to a server on
// 127.0.0.1, and can neither go there itself nor be redirected there, while the same page served
// on 127.0.0.1 reaches it (but for the shared worker, which no page has), and the program may
// still open any page; a navigation refused ends the browser's loading state and its error page
// says why.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "support/TestHttpServer.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/NetworkAddressSpace.h"
#include "webkit/BrowserOnEngineTest.h"
#include "webkit/EngineDisplay.h"

namespace {

// A limit against an engine that never answers; passing steps take milliseconds.
constexpr double kLimit = 60;

// An address of this machine that is not loopback (an IPv4 one first), or nothing.
std::optional<std::string> outsideAddress() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::string> four, six;
  for (ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[NI_MAXHOST] = {};
    socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(entry->ifa_addr, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
      continue;
    }
    std::string address = text;
    if (address.find('%') != std::string::npos) continue;  // link-local: needs its interface
    if (family == AF_INET && !four) four = address;
    if (family == AF_INET6 && !six) six = address;
  }
  freeifaddrs(all);
  return four ? four : six;
}

// This machine's name when it resolves to a loopback address (as /etc/hosts often has it).
std::optional<std::string> loopbackName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  ui::HostLookup lookup = ui::NetworkAddressSpace::resolve(name);
  if (lookup.outcome != ui::HostLookup::Outcome::Found ||
      ui::NetworkAddressSpace::mostPrivate(lookup.addresses) != ui::AddressSpace::Loopback) {
    return std::nullopt;
  }
  return std::string(name);
}

// A page that asks `target` (a server's base URL) for something in every way a page can, each
// under its own path, and `named` too when given, then tells its own server "/done".
std::string requestingPage(const std::string& target, const std::string& named) {
  std::string ws = "ws" + target.substr(4);
  return "<!doctype html><title>Requests</title>"
         "<link rel=stylesheet href='" +
         target +
         "/style.css'>"
         "<div style='width:10px;height:10px;background:url(" +
         target +
         "/background.png)'></div>"
         "<iframe src='" +
         target +
         "/frame'></iframe><iframe name=sink></iframe>"
         "<form id=form method=post action='" +
         target +
         "/form' target=sink>"
         "<input name=a value=1></form>"
         "<script>"
         "const target = '" +
         target + "', named = '" + named +
         "';"
         "const settled = [];"
         "const picture = u => new Promise(r => { const i = new Image();"
         "  i.onload = i.onerror = r; i.src = u; });"
         "settled.push(picture(target + '/picture'));"
         "settled.push(fetch(target + '/fetch').catch(() => {}));"
         "settled.push(fetch(target + '/post', {method: 'POST', mode: 'no-cors', body: 'x'})"
         "  .catch(() => {}));"
         "settled.push(fetch(target + '/keepalive', {method: 'POST', mode: 'no-cors',"
         "  keepalive: true, body: 'x'}).catch(() => {}));"
         "settled.push(new Promise(r => { const x = new XMLHttpRequest(); x.onloadend = r;"
         "  x.open('GET', target + '/xhr'); x.send(); }));"
         "settled.push(new Promise(r => { try { const w = new WebSocket('" +
         ws +
         "/socket');"
         "  w.onerror = w.onclose = w.onopen = () => r(); } catch (e) { r(); } }));"
         "settled.push(new Promise(r => { const e = new EventSource(target + '/events');"
         "  e.onerror = e.onopen = () => { e.close(); r(); }; }));"
         "try { navigator.sendBeacon(target + '/beacon', 'x'); } catch (e) {}"
         // A worker of the page's own, and a worker shared.
         "const blob = code => URL.createObjectURL(new Blob([code]));"
         "settled.push(new Promise(r => { const w = new Worker(blob(`"
         "  fetch('${target}/worker-fetch').catch(() => {}).then(() => postMessage(1));`));"
         "  w.onmessage = w.onerror = () => r(); }));"
         "settled.push(new Promise(r => { try { const w = new SharedWorker(blob(`"
         "  onconnect = e => fetch('${target}/shared-fetch').catch(() => {})"
         "    .then(() => e.ports[0].postMessage(1));`));"
         "  w.port.onmessage = () => r(); w.onerror = () => r(); } catch (e) { r(); } }));"
         "document.getElementById('form').submit();"
         "if (named) settled.push(picture(named + '/named'));"
         "Promise.allSettled(settled).then(() => fetch('/done'));"
         "</script>";
}

// Remembers the loading state the browser last showed.
class LoadingToolbar : public WebBrowserToolbar {
 public:
  bool backEnabled() const override { return false; }
  void setBackEnabled(bool) override {}
  void setForwardEnabled(bool) override {}
  void setLoading(bool value) override { loading = value; }
  void showBrowserControls(bool) override {}
  void hideBrowserControls(bool) override {}

  bool loading = false;
};

class PrivateNetworkOnWebKitTest : public testsupport::BrowserOnEngineTest {
 protected:
  PrivateNetworkOnWebKitTest() : BrowserOnEngineTest(kLimit) {}

  void SetUp() override {
    std::optional<std::string> outside = outsideAddress();
    if (!outside) GTEST_SKIP() << "this machine has no address but loopback";
    ASSERT_TRUE(testsupport::useEngineDisplay());
    ASSERT_TRUE(local_.start());
    outside_.setHost(*outside);
    ASSERT_TRUE(outside_.start()) << "cannot serve on " << *outside;
    named_ = loopbackName();
    std::string target = local_.url("");
    std::string namedTarget =
        named_ ? "http://" + *named_ + ":" + std::to_string(local_.port()) : "";
    auto serve = [this, target, namedTarget](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "text/html";
      if (request.path == "/requests") {
        reply.body = requestingPage(target, namedTarget);
      } else if (request.path == "/leave") {
        // A link at the top to tap, and a script that tries to leave by itself and says
        // "/stayed" when it is still there a while later.
        reply.body =
            "<!doctype html><title>Leaving</title><body style='margin:0'>"
            "<a href='" +
            target +
            "/tapped' style='display:block;height:50px'>Here</a>"
            "<script>location = '" +
            target +
            "/navigated';"
            "setTimeout(() => fetch('/stayed'), 300);</script>";
      } else if (request.path == "/redirect") {
        reply.status = 302;
        reply.headers = {{"Location", target + "/redirected"}};
      } else {
        reply.body = "<!doctype html><title>" + request.path + "</title>";
      }
      return reply;
    };
    local_.setHandler(serve);
    outside_.setHandler(serve);
    window_->makeKeyWindow();
    WebBrowserViewController::Dependencies dependencies;
    dependencies.toolbar = toolbar_;
    show(WebBrowserViewController::create(std::move(dependencies)));
  }

  static bool received(const testsupport::TestHttpServer& server, const std::string& path) {
    for (const auto& request : server.requests()) {
      if (request.path == path) return true;
    }
    return false;
  }

  static std::set<std::string> paths(const testsupport::TestHttpServer& server) {
    std::set<std::string> seen;
    for (const auto& request : server.requests()) seen.insert(request.path);
    return seen;
  }

  std::string notAllowed() {
    return platform::StringTable::localizedString("WEB_ADDRESS_NOT_ALLOWED");
  }

  testsupport::TestHttpServer local_;
  testsupport::TestHttpServer outside_;
  std::shared_ptr<LoadingToolbar> toolbar_ = std::make_shared<LoadingToolbar>();
  std::optional<std::string> named_;
};

TEST_F(PrivateNetworkOnWebKitTest, APageOfThisMachineReachesItsServer) {
  browser_->loadUrl(*platform::Url::parse(local_.url("/requests")));
  ASSERT_TRUE(waitFor([&] { return received(local_, "/done"); }));
  // The page's requests arrive in no set order: a frame may be asked for after the page's script
  // has said it is done.
  for (const char* path : {"/style.css", "/background.png", "/frame", "/picture", "/fetch", "/post",
                           "/keepalive", "/xhr", "/socket", "/events", "/worker-fetch"}) {
    EXPECT_TRUE(waitFor([&] { return received(local_, path); })) << path;
  }
  std::set<std::string> seen = paths(local_);
  EXPECT_FALSE(seen.count("/shared-fetch")) << "shared workers run without the page's check";
  // The form posts into the frame once the frame has been asked for.
  EXPECT_TRUE(waitFor([&] { return received(local_, "/form"); }));
  if (named_) {
    EXPECT_TRUE(seen.count("/named"));
  }
  EXPECT_TRUE(waitFor([&] { return received(local_, "/beacon"); }));
}

TEST_F(PrivateNetworkOnWebKitTest, APageOfTheOutsideAddressReachesNothingOnThisMachine) {
  RecordProperty("named_host_tried", named_ ? "yes" : "no");
  browser_->loadUrl(*platform::Url::parse(outside_.url("/requests")));
  ASSERT_TRUE(waitFor([&] { return received(outside_, "/done"); }));
  // A page the program opens itself may be anywhere; once it is in, anything sent before it
  // would have arrived.
  web().loadRequest(*platform::Url::parse(local_.url("/after")));
  ASSERT_TRUE(waitFor([&] { return web().title() == "/after" && !web().isLoading(); }));
  EXPECT_EQ(paths(local_), std::set<std::string>{"/after"});
  EXPECT_EQ(browser_->errorView(), nullptr);
}

TEST_F(PrivateNetworkOnWebKitTest, APageOfTheOutsideAddressCannotGoOrBeRedirectedHere) {
  // The page's own try leaves it as it is.
  browser_->loadUrl(*platform::Url::parse(outside_.url("/leave")));
  ASSERT_TRUE(waitFor([&] { return received(outside_, "/stayed"); }));
  // The page's report reaches its server before its title reaches the view.
  EXPECT_TRUE(waitFor([&] { return web().title() == "Leaving" && !web().isLoading(); }))
      << web().title();
  EXPECT_EQ(browser_->errorView(), nullptr);
  EXPECT_FALSE(toolbar_->loading);
  // The user's tap on its link is told why it goes nowhere, and the load it began ends.
  host_.tap(web().convertPointToWindow({100, 25}));
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), notAllowed());
  EXPECT_TRUE(waitFor([&] { return !toolbar_->loading; })) << "the toolbar still offers Stop";

  web().loadRequest(*platform::Url::parse(outside_.url("/redirect")));
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() == nullptr; }));
  ASSERT_TRUE(waitFor([&] { return browser_->errorView() != nullptr; }));
  EXPECT_EQ(testsupport::errorText(browser_->errorView()), notAllowed());
  EXPECT_TRUE(waitFor([&] { return !toolbar_->loading; })) << "the toolbar still offers Stop";
  EXPECT_TRUE(local_.requests().empty());
}

}  // namespace
