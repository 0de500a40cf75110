// How appearance reaches controllers: a window's root controller, child controllers and the top
// of a navigation stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Records each appearance call, noting whether its view was in a window at the time, and passes
// the call on as a well-behaved subclass does.
class Recorder : public ViewController {
 public:
  // The log is borrowed and must outlive the controller.
  Recorder(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void viewWillAppear(bool animated) override {
    // The entry is written before the base class is called, so whatever that call sets off is
    // logged after it. The other three overrides keep the same order.
    note("willAppear", animated);
    ViewController::viewWillAppear(animated);
  }
  void viewDidAppear(bool animated) override {
    note("didAppear", animated);
    ViewController::viewDidAppear(animated);
  }
  void viewWillDisappear(bool animated) override {
    note("willDisappear", animated);
    ViewController::viewWillDisappear(animated);
  }
  void viewDidDisappear(bool animated) override {
    note("didDisappear", animated);
    ViewController::viewDidDisappear(animated);
  }

 private:
  void note(const char* what, bool animated) {
    // view() is reached only once the view is loaded, so taking a note does not ask for a view
    // that is not there yet.
    bool shown = isViewLoaded() && view()->window() != nullptr;
    // A full entry reads "c didAppear shown animated"; either of the last two words is left out
    // when it does not hold.
    log_->push_back(name_ + " " + what + (shown ? " shown" : "") + (animated ? " animated" : ""));
  }
  std::string name_;
  Log* log_;
};

class AppearanceTest : public testing::Test {
 protected:
  // Controllers made here share one log, so the order of calls between them can be checked too.
  std::shared_ptr<Recorder> make(const std::string& name) {
    return std::make_shared<Recorder>(name, &log);
  }
  // Declared before window and so destroyed after it: the window may still hold a controller that
  // points here.
  Log log;
  std::shared_ptr<Window> window = std::make_shared<Window>();
};

TEST_F(AppearanceTest, RootControllerAppearsAroundItsViewJoiningTheWindow) {
  auto a = make("a");
  window->setRootViewController(a);
  // The view joins the window between the two calls, so only the second is marked shown.
  EXPECT_EQ(log, (Log{"a willAppear", "a didAppear shown"}));
  EXPECT_EQ(window->rootViewController(), a);
  ASSERT_EQ(a->view()->superview(), window);
  EXPECT_EQ(a->view()->frame(), window->bounds());

  // The view follows the window's size.
  window->setFrame(Rect(0, 0, 375, 667));
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 375, 667));

  log.clear();
  // Setting the controller that is already the root is no change and makes no calls.
  window->setRootViewController(a);
  EXPECT_TRUE(log.empty());

  // The window keeps the root alive.
  std::weak_ptr<ViewController> weak = a;
  a.reset();
  EXPECT_NE(weak.lock(), nullptr);
  // The window held the last reference, so the controller is destroyed once both calls have been
  // made.
  window->setRootViewController(nullptr);
  EXPECT_EQ(log, (Log{"a willDisappear shown", "a didDisappear"}));
  EXPECT_TRUE(window->subviews().empty());
  EXPECT_EQ(weak.lock(), nullptr);
}

TEST_F(AppearanceTest, ReplacingTheRootSwapsViewsInPlaceBetweenTheCalls) {
  auto a = make("a"), b = make("b");
  auto below = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto overlay = std::make_shared<View>(Rect(0, 0, 10, 10));
  window->addSubview(below);
  window->setRootViewController(a);
  window->addSubview(overlay);
  log.clear();

  window->setRootViewController(b);
  EXPECT_EQ(log,
            (Log{"a willDisappear shown", "b willAppear", "a didDisappear", "b didAppear shown"}));
  EXPECT_EQ(a->view()->superview(), nullptr);
  // The new view takes the old one's place in the middle; added at the end, it would cover the
  // overlay.
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{below, b->view(), overlay}));
  EXPECT_EQ(b->view()->frame(), window->bounds());
}

TEST_F(AppearanceTest, RootSetFromAnAppearanceCallLeavesOnlyThatRootShown) {
  auto a = make("a"), c = make("c");
  // b gives way to c as soon as it is about to appear.
  class Yielding : public Recorder {
   public:
    using Recorder::Recorder;
    // Weak because the window owns its root controller, and a strong pointer back would keep both
    // alive.
    std::weak_ptr<Window> window;
    std::shared_ptr<ViewController> next;
    void viewWillAppear(bool animated) override {
      Recorder::viewWillAppear(animated);
      // This runs inside the window's own call that is installing b, so a second root change is
      // nested in the first.
      if (auto w = window.lock(); w && next) w->setRootViewController(std::move(next));
    }
  };
  auto b = std::make_shared<Yielding>("b", &log);
  b->window = window;
  b->next = c;
  window->setRootViewController(a);
  window->setRootViewController(b);
  EXPECT_EQ(window->rootViewController(), c);
  // When the outer call resumes it must not add b's view after all; c's view is the only one left.
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{c->view()}));
}

TEST_F(AppearanceTest, ChildrenHearThroughTwoLevelsInOrder) {
  auto root = make("root"), first = make("first"), grandchild = make("grandchild"),
       second = make("second");
  root->addChildViewController(first);
  first->addChildViewController(grandchild);
  root->addChildViewController(second);
  window->setRootViewController(root);
  // Calls go depth first, a parent before its children and a child's whole branch before its next
  // sibling. Only root is marked shown, because no child's view is added to root's view here.
  EXPECT_EQ(log, (Log{"root willAppear", "first willAppear", "grandchild willAppear",
                      "second willAppear", "root didAppear shown", "first didAppear",
                      "grandchild didAppear", "second didAppear"}));

  // A child that left its parent hears no more.
  first->removeFromParentViewController();
  log.clear();
  window->setRootViewController(nullptr);
  // The grandchild is silent as well, since it was reached only through first.
  EXPECT_EQ(log, (Log{"root willDisappear shown", "second willDisappear", "root didDisappear",
                      "second didDisappear"}));
}

TEST_F(AppearanceTest, NavigationControllerTellsOnlyItsTopAndEachChangeOnce) {
  auto holder = make("holder"), a = make("a"), b = make("b"), c = make("c");
  auto nav = std::make_shared<NavigationController>();
  // Of these two only b, the last, is on top; a gets no call in this test.
  nav->setViewControllers({a, b}, false);
  holder->addChildViewController(nav);
  // This is how b's view reaches the window, so b's entries can say shown.
  holder->view()->addSubview(nav->view());
  log.clear();

  window->setRootViewController(holder);
  EXPECT_EQ(log, (Log{"holder willAppear", "b willAppear", "holder didAppear shown",
                      "b didAppear shown"}));

  log.clear();
  nav->pushViewController(c, true);
  // Even the animated push has made all four calls by the time it returns, so no time has to pass.
  EXPECT_EQ(log, (Log{"b willDisappear shown animated", "c willAppear animated",
                      "b didDisappear animated", "c didAppear shown animated"}));

  log.clear();
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(log,
            (Log{"c willDisappear shown", "b willAppear", "c didDisappear", "b didAppear shown"}));

  log.clear();
  window->setRootViewController(nullptr);
  // The call reaches b through the holder and the navigation controller; c was popped and hears
  // nothing.
  EXPECT_EQ(log, (Log{"holder willDisappear shown", "b willDisappear shown", "holder didDisappear",
                      "b didDisappear"}));
}

}  // namespace
}  // namespace ui
