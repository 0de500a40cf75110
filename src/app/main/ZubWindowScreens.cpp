#include "app/main/ZubWindowScreens.h"

#include <utility>

#include "app/help/ZubHelpViewController.h"
#include "app/main/ZubLoadingView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Window.h"

namespace {

// Screens taller than this get the tall splash picture.
constexpr double kTallScreen = 480;

}  // namespace

ZubWindowScreens::ZubWindowScreens(std::shared_ptr<ui::Window> window,
                                   ZubMainViewController::Services services,
                                   std::optional<ZubConversationTranscript::LineWriter> transcript)
    : window_(std::move(window)),
      services_(std::move(services)),
      transcriptWriter_(std::move(transcript)) {}

void ZubWindowScreens::showSplash() {
  if (splash_) return;
  ui::Rect bounds = window_->bounds();
  splash_ = std::make_shared<ui::ImageView>(
      ui::Image::named(bounds.size.height > kTallScreen ? "Default-568h" : "Default"));
  splash_->setFrame(bounds);
  splash_->setContentMode(ui::ContentMode::ScaleAspectFill);
  splash_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  loadingView_ = std::make_shared<ZubLoadingView>(splash_->bounds());
  loadingView_->setHidden(true);
  splash_->insertSubview(loadingView_, 0);
  window_->addSubview(splash_);
}

void ZubWindowScreens::showLoadingView() {
  if (loadingView_) loadingView_->setHidden(false);
}

std::shared_ptr<ZubMainScreen> ZubWindowScreens::makeMainScreen() {
  auto services = services_;
  // The help panel hangs over the main screen it is made for.
  auto screen = std::make_shared<std::weak_ptr<ZubMainViewController>>();
  if (!services.makeHelpPanel) {
    services.makeHelpPanel = [screen]() -> std::shared_ptr<ZubHelpPanel> {
      if (screen->expired()) return nullptr;
      return ZubHelpViewController::create(ZubHelpViewController::hostFor(*screen));
    };
  }
  main_ = ZubMainViewController::create(services);
  *screen = main_;
  if (transcriptWriter_)
    transcript_ = ZubConversationTranscript::create(services_.context, *transcriptWriter_);
  return main_;
}

void ZubWindowScreens::installMainScreen(const std::shared_ptr<ZubMainScreen>& main) {
  if (!main_ || main.get() != static_cast<ZubMainScreen*>(main_.get())) return;
  window_->setRootViewController(main_);
  if (splash_) splash_->removeFromSuperview();
}
