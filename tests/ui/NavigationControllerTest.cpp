#include "ui/NavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using Log = std::vector<std::string>;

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
  log.clear();
  nav->pushViewController(b, true);
  EXPECT_EQ(log, (Log{"a willDisappear", "b willAppear", "willShow b", "b didLoad",
                      "a didDisappear", "b didAppear", "didShow b"}));
  EXPECT_EQ(b->navigationController(), nav);
  EXPECT_EQ(b->view()->superview(), nav->view());
  nav->pushViewController(b, false);  // already there
  nav->pushViewController(c, false);
  log.clear();
  auto popped = nav->popToRootViewControllerAnimated(false);
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
  EXPECT_EQ(log, (Log{"c willDisappear", "a willAppear", "willShow a", "c didDisappear",
                      "a didAppear", "didShow a"}));
  EXPECT_EQ(c->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace ui
