#pragma once

#include <functional>
#include <memory>

class ZubTextField;
class ZubWebBrowserScreen;

namespace ui {
class View;
class ViewController;
}  // namespace ui

// The browser box of the main screen's toolbar: its fade in (the query field narrowed beside it,
// without hint) and out (the field back to its full width, with its hint), and the actions of its
// back, forward, reload and stop buttons, which reach the inner stack's top screen only when that
// is a web browser.
//
//   auto box = ZubBrowserBox::create(toolbar.browserBox(), toolbar.queryTextField(),
//                                    [navigation] { return navigation->topViewController(); });
//   if (auto browser = box->topWebBrowser(); browser && !browser->navigationHidden())
//     box->show(true);
//
// Main loop only.
class ZubBrowserBox : public std::enable_shared_from_this<ZubBrowserBox> {
  struct Private {};

 public:
  // The screen on top of the inner stack, or null.
  using TopScreen = std::function<std::shared_ptr<ui::ViewController>()>;

  static std::shared_ptr<ZubBrowserBox> create(std::shared_ptr<ui::View> box,
                                               std::shared_ptr<ZubTextField> field,
                                               TopScreen topScreen);
  ZubBrowserBox(Private, std::shared_ptr<ui::View> box, std::shared_ptr<ZubTextField> field,
                TopScreen topScreen);

  // Fade the box out or in over ZubMainToolbar::kAnimation, or at once. Each acts
  // only when the box is in the other state.
  void hide(bool animated);
  void show(bool animated);
  // The box counts as shown from the start of its fade in to the start of its fade out, so that a
  // box shown again while it fades out is not hidden when that fade ends.
  bool isShown() const;

  // The inner stack's top screen when it is a web browser, or null.
  std::shared_ptr<ZubWebBrowserScreen> topWebBrowser() const;
  // The buttons' actions.
  void goBack();
  void goForward();
  void refresh();
  void stopLoading();

 private:
  std::shared_ptr<ui::View> box_;
  std::shared_ptr<ZubTextField> field_;
  TopScreen topScreen_;
};
