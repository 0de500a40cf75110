#pragma once

#include <memory>

#include "app/ZubApplicationScreens.h"
#include "app/main/ZubHeadlessMainScreen.h"

// Start-up without a window: nothing to draw while the store opens, and a headless main screen
// that writes the conversation as text. Main loop only.
class ZubHeadlessScreens : public ZubApplicationScreens {
 public:
  explicit ZubHeadlessScreens(ZubHeadlessMainScreen::LineWriter writer = nullptr)
      : writer_(std::move(writer)) {}

  void showSplash() override { splashShown_ = true; }
  void showLoadingView() override { loadingViewShown_ = true; }
  std::shared_ptr<ZubMainScreen> makeMainScreen() override {
    mainScreen_ = ZubHeadlessMainScreen::create(writer_);
    return mainScreen_;
  }
  void installMainScreen(const std::shared_ptr<ZubMainScreen>& main) override {
    installed_ = main;
  }

  bool splashShown() const { return splashShown_; }
  bool loadingViewShown() const { return loadingViewShown_; }
  const std::shared_ptr<ZubMainScreen>& installed() const { return installed_; }

 private:
  ZubHeadlessMainScreen::LineWriter writer_;
  bool splashShown_ = false;
  bool loadingViewShown_ = false;
  std::shared_ptr<ZubHeadlessMainScreen> mainScreen_;
  std::shared_ptr<ZubMainScreen> installed_;
};
