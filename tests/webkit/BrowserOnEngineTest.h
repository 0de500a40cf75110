#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/browser/WebBrowserViewController.h"
#include "platform/RunLoop.h"
#include "ui/HeadlessHost.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"

namespace testsupport {

// A test of the in-app browser on the real web engine: a window of its own, driven by a headless
// host, across which the test shows the browser it makes. After each test the browser leaves the
// window and goes, and what the run loop still had for it runs. Waits end at `limit` seconds, a
// bound against an engine that never answers. Test thread only.
//
//   class MyTest : public testsupport::BrowserOnEngineTest {
//    protected:
//     MyTest() : BrowserOnEngineTest(30) {}
//     void SetUp() override {
//       ASSERT_TRUE(testsupport::useEngineDisplay());
//       window_->makeKeyWindow();
//       show(WebBrowserViewController::create());
//     }
//   };
class BrowserOnEngineTest : public testing::Test {
 protected:
  explicit BrowserOnEngineTest(double limit) : limit_(limit) {}

  void TearDown() override {
    if (browser_) browser_->view()->removeFromSuperview();
    browser_.reset();
    platform::RunLoop::main().runPending();
  }

  // Shows `browser` across the window.
  void show(std::shared_ptr<WebBrowserViewController> browser) {
    browser_ = std::move(browser);
    browser_->view()->setFrame(window_->bounds());
    window_->addSubview(browser_->view());
  }

  // The browser's page.
  ui::EngineWebView& web() { return static_cast<ui::EngineWebView&>(*browser_->webView()); }

  // Runs the main run loop until `condition` holds; false when the limit came first.
  bool waitFor(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, limit_);
  }

  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
  ui::HeadlessHost host_{window_};
  std::shared_ptr<WebBrowserViewController> browser_;

 private:
  double limit_;
};

// The text of the browser's error page's message (`view`, its error view), or "" when none shows.
inline std::string errorText(const std::shared_ptr<ui::View>& view) {
  if (!view) return "";
  for (const auto& child : view->subviews()) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(child)) return label->text();
  }
  return "";
}

}  // namespace testsupport
