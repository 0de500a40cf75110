/*
 * Checks two things: the order in which a navigation controller notifies its screens and its
 * delegate, and how an unhandled touch climbs from a view to a controller. In the first test the
 * screens and the delegate append to one shared log, so a single comparison fixes how their calls
 * interleave. In the second, a controller and the view around it each record the touches that
 * reach them, which shows where the climb stopped.
 */
#include "ui/NavigationController.h"

#include <gtest/gtest.h>

#include "ui/Window.h"

#include <string>
#include <vector>

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Writes each lifecycle call to a log it does not own, so the log must outlive the screen.
class Screen : public ViewController {
 public:
  Screen(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

 protected:
  void viewDidLoad() override { log_->push_back(name_ + " didLoad"); }

 private:
  std::string name_;
  Log* log_;
};

// Logs the controller's title, not the name given to Screen, so a test must set both to the same
// text for the entries to match.
class Watcher : public NavigationControllerDelegate {
 public:
  explicit Watcher(Log* log) : log_(log) {}
  void willShowViewController(NavigationController&, const std::shared_ptr<ViewController>& c,
                              bool) override {
    log_->push_back("willShow " + c->title());
  }
  void didShowViewController(NavigationController&, const std::shared_ptr<ViewController>& c,
                             bool) override {
    log_->push_back("didShow " + c->title());
  }

 private:
  Log* log_;
};

TEST(NavigationControllerTest, PushAndPopTellEveryoneInOrder) {
  Log log;
  auto nav = std::make_shared<NavigationController>();
  auto watcher = std::make_shared<Watcher>(&log);
  nav->setDelegate(watcher);
  auto a = std::make_shared<Screen>("a", &log), b = std::make_shared<Screen>("b", &log),
       c = std::make_shared<Screen>("c", &log);
  a->setTitle("a");
  b->setTitle("b");
  c->setTitle("c");
  nav->setViewControllers({a}, false);
  nav->view();
  // Drops whatever showing the root logged, so the next comparison holds the push alone.
  log.clear();
  nav->pushViewController(b, true);
  // The view of b loads only after willShow, and both did-appear calls come before didShow.
  EXPECT_EQ(log, (Log{"a willDisappear", "b willAppear", "willShow b", "b didLoad",
                      "a didDisappear", "b didAppear", "didShow b"}));
  EXPECT_EQ(b->navigationController(), nav);
  EXPECT_EQ(b->view()->superview(), nav->view());
  nav->pushViewController(b, false);  // already there
  nav->pushViewController(c, false);
  log.clear();
  auto popped = nav->popToRootViewControllerAnimated(false);
  // Bottom-most first and without the root. A single b also proves that the second push of it
  // added nothing.
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
  EXPECT_EQ(log, (Log{"c willDisappear", "a willAppear", "willShow a", "c didDisappear",
                      "a didAppear", "didShow a"}));
  EXPECT_EQ(c->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Touches that no view handles climb the responder chain: view, its controller, the superview.
TEST(ResponderChainTest, UnhandledTouchesReachTheControllerOfTheView) {
  class Panel : public ViewController {
   public:
    void touchesBegan(const TouchSet& t, const Event*) override {
      // The tap at window y 120 lies 20 below the panel's top at 100; the int cast keeps decimals
      // out of the text.
      log.push_back("began " + std::to_string(int(t[0]->locationInView(view().get()).y)));
    }
    void touchesEnded(const TouchSet&, const Event*) override { log.push_back("ended"); }
    Log log;
  };
  class Outer : public View {
   public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event*) override { ++reached; }
    void touchesEnded(const TouchSet&, const Event*) override { ++reached; }
    int reached = 0;
  };
  auto window = std::make_shared<Window>();
  auto outer = std::make_shared<Outer>(Rect(0, 0, 320, 568));
  window->addSubview(outer);
  auto panel = std::make_shared<Panel>();
  panel->view()->setFrame(Rect(0, 100, 320, 200));
  auto mascot = std::make_shared<View>(Rect(140, 10, 40, 40));
  panel->view()->addSubview(mascot);
  outer->addSubview(panel->view());
  // The mascot covers x 140 to 180 and y 110 to 150 in the window.
  window->tap({150, 120});  // on the mascot, a plain view
  EXPECT_EQ(panel->log, (Log{"began 20", "ended"}));
  EXPECT_EQ(outer->reached, 0) << "the controller kept them";

  // A controller that does not handle touches passes them to its view's superview.
  auto plain = std::make_shared<ViewController>();
  plain->view()->setFrame(Rect(0, 400, 320, 100));
  outer->addSubview(plain->view());
  window->tap({10, 450});
  // One began and one ended, both from this tap, as the count was 0 before it.
  EXPECT_EQ(outer->reached, 2);
  EXPECT_EQ(plain->view()->viewController(), plain);
}

}  // namespace
}  // namespace ui
