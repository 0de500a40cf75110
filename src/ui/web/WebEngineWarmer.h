#pragma once

#include <functional>
#include <memory>

#include "platform/Error.h"
#include "ui/web/WebEngine.h"

namespace ui {

// Gets the web engine ready before the user opens a page, once a page has become likely (an
// answer that carries web links is shown), so that the first link tapped opens as fast as the
// next ones. The work goes in steps, each its own turn of the main loop with time between them
// for frames: the engine's libraries are mapped on a thread of their own (the main loop only
// looks whether they are in, never waits), then the engine starts (the toolkit), then it readies
// a hidden page whose web process starts at once, in steps of its own (WebEngine::prewarm). Without
// a display nothing is loaded and nothing is said. Once per process: every later call does nothing;
// a page opened meanwhile starts the engine itself and the rest is left to it. Main loop only.
//
//   auto warmer = ui::WebEngineWarmer::create();
//   warmer->pageLikely(2);  // when an answer with web links shows
class WebEngineWarmer : public std::enable_shared_from_this<WebEngineWarmer> {
 public:
  // The time between two steps (the main loop draws its frames in it), and between two looks
  // at the libraries being mapped.
  static constexpr double kStepInterval = 0.05;
  static constexpr double kMapPollInterval = 0.02;

  // How the warmer reaches the engine; every empty member is WebEngineLoader's.
  struct Engine {
    std::function<bool()> displayNamed;
    std::function<void()> preload;
    std::function<bool()> preloaded;
    std::function<platform::Result<WebEngine*>(int scale)> engine;
  };

  enum class State {
    // Not asked yet.
    Idle,
    // Mapping the libraries; then starting the engine and readying its page.
    Loading,
    Starting,
    // The engine has readied its page (or had made one already).
    Ready,
    // Nothing to do here: no display, or no engine.
    Skipped,
  };

  static std::shared_ptr<WebEngineWarmer> create(Engine engine = {});

  // A page is likely to open soon in a window of `scale` device pixels a point.
  void pageLikely(double scale);
  State state() const { return state_; }
  // The longest any one step held the main loop, in seconds of real time.
  double longestStep() const { return longestStep_; }

 private:
  explicit WebEngineWarmer(Engine engine);
  void schedule(double delay, void (WebEngineWarmer::*step)());
  void runStep(void (WebEngineWarmer::*step)());
  void waitForLibraries();
  void startEngine();
  void readyPage();

  Engine engine_;
  State state_ = State::Idle;
  int scale_ = 1;
  WebEngine* started_ = nullptr;
  double longestStep_ = 0;
};

}  // namespace ui
