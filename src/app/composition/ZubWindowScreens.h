#pragma once

#include <memory>
#include <optional>

#include "app/interfaces/ZubApplicationScreens.h"
#include "app/main/ZubConversationTranscript.h"
#include "app/main/ZubMainViewController.h"
#include "app/map/ZubMapController.h"

namespace ui {
class ImageView;
class WebEngineWarmer;
class Window;
}  // namespace ui
class ZubLoadingView;

// The window side of start-up: while the answer store opens the window shows the splash picture
// with a hidden loading view over it (shown while the store is migrated); then the main screen
// becomes the window's root controller and the splash goes. With the in-app browser on the web
// engine, an answer with web links that arrives gets the engine ready ahead of the first page, and
// each page opened has the next one readied after it (ui::WebEngineWarmer). With a transcript
// writer the conversation is also written as "Q:" / "A:" lines (runs without a display). Main
// loop only.
class ZubWindowScreens : public ZubApplicationScreens {
 public:
  ZubWindowScreens(std::shared_ptr<ui::Window> window, ZubMainViewController::Services services,
                   std::optional<ZubConversationTranscript::LineWriter> transcript = std::nullopt);

  // The main screen's services of the running application: the application delegate's question
  // client, store and links, the conversation wired to them, the speech library, the shared
  // text-to-speech client and the desktop's music players.
  static ZubMainViewController::Services standardServices();
  // The map screens' services of the running application: the application delegate's location
  // manager and street map tiles, and the directions setting.
  static ZubMapController::Services mapServices();

  void showSplash() override;
  void showLoadingView() override;
  std::shared_ptr<ZubMainScreen> makeMainScreen() override;
  void installMainScreen(const std::shared_ptr<ZubMainScreen>& main) override;

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ZubMainViewController>& mainViewController() const { return main_; }
  const std::shared_ptr<ZubLoadingView>& loadingView() const { return loadingView_; }
  const std::shared_ptr<ui::ImageView>& splashView() const { return splash_; }

 private:
  std::shared_ptr<ui::Window> window_;
  ZubMainViewController::Services services_;
  std::optional<ZubConversationTranscript::LineWriter> transcriptWriter_;
  std::shared_ptr<ui::ImageView> splash_;
  std::shared_ptr<ZubLoadingView> loadingView_;
  std::shared_ptr<ZubMainViewController> main_;
  std::shared_ptr<ZubConversationTranscript> transcript_;
  // Made with the main screen when its pages show on the web engine.
  std::shared_ptr<ui::WebEngineWarmer> webEngineWarmer_;
};
