#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "ui/web/WebEngine.h"

namespace ui {

class Window;

// Gets the web engine ready before the user opens a page, once a page has become likely (an
// answer that carries web links is shown), so that the first link tapped opens as fast as the
// next ones, and keeps the next page ready after each page the window's views open, so that every
// later page opens as fast too. Nothing of it holds the main loop longer than a short step: the
// engine's libraries are mapped on a thread of their own (which also readies what needs no
// toolkit, WebEngineLoader::preload), and then the engine starts (the toolkit) and readies its
// page in steps (WebEngine::prewarm) on the window's idle queue, which runs one step at a time
// when the window has no input to handle and no frame to draw. Without a display nothing is
// loaded and nothing is said. A page opened meanwhile starts the engine itself, and the steps
// then ready the page after it. Main loop only.
//
//   auto warmer = ui::WebEngineWarmer::create(window);
//   warmer->pageLikely();  // when an answer with web links shows
//   auto web = std::make_shared<ui::EngineWebView>(frame, warmer->engineForPages());
class WebEngineWarmer : public std::enable_shared_from_this<WebEngineWarmer> {
 public:
  using EngineProvider = std::function<platform::Result<WebEngine*>(int scale)>;

  // How the warmer reaches the engine; every empty member is WebEngineLoader's.
  struct Engine {
    std::function<bool()> displayNamed;
    // Maps the libraries; `done` runs on the main loop once they are in.
    std::function<void(std::function<void()> done)> preload;
    EngineProvider engine;
  };

  enum class State {
    // Not asked yet.
    Idle,
    // Mapping the libraries.
    Loading,
    // Starting the engine and readying its page, in steps on the idle queue.
    Starting,
    // The engine has readied its page (or had made one already).
    Ready,
    // Nothing to do here: no display, or no engine.
    Skipped,
  };

  // The steps run on `window`'s idle queue, for pages at its scale.
  static std::shared_ptr<WebEngineWarmer> create(std::weak_ptr<Window> window, Engine engine = {});

  // A page is likely to open soon: the engine gets ready (once), or readies its next page when
  // it has none ready.
  void pageLikely();
  // The engine for the window's web views (EngineWebView's provider): each page made through it
  // has the next one readied after it.
  EngineProvider engineForPages();
  State state() const { return state_; }
  // The longest any one step held the main loop, in seconds of the current clock.
  double longestStep() const { return longestStep_; }
  // How long each step held the main loop, in order (seconds of the current clock).
  const std::vector<double>& stepTimes() const { return stepTimes_; }

 private:
  WebEngineWarmer(std::weak_ptr<Window> window, Engine engine);
  int scale() const;
  void librariesMapped();
  // Queues the steps on the idle queue: start the engine, then ready its page.
  void queueSteps();
  bool runStep();
  bool step();
  void pageMade();

  std::weak_ptr<Window> window_;
  Engine engine_;
  State state_ = State::Idle;
  WebEngine* started_ = nullptr;
  bool queued_ = false;
  double longestStep_ = 0;
  std::vector<double> stepTimes_;
};

}  // namespace ui
