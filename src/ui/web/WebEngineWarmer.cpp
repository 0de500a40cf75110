/*
 * Takes the engine from Idle through Loading and Starting to Ready, or to Skipped when there is no
 * display or no engine. pageLikely begins the preload, whose callback queues a round of steps on
 * the window's idle queue. The first step starts the engine, unless a page already has, and the
 * later ones call prewarm until nothing remains. A page made through engineForPages queues another
 * round once the last is over.
 */
#include "ui/web/WebEngineWarmer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Clock.h"
#include "platform/WeakCall.h"
#include "ui/Window.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {

std::shared_ptr<WebEngineWarmer> WebEngineWarmer::create(std::weak_ptr<Window> window,
                                                         Engine engine) {
  if (!engine.displayNamed) engine.displayNamed = [] { return WebEngineLoader::displayNamed(); };
  if (!engine.preload) {
    engine.preload = [](std::function<void()> done) { WebEngineLoader::preload(std::move(done)); };
  }
  if (!engine.engine) {
    engine.engine = [](int scale) { return WebEngineLoader::engine(scale); };
  }
  return std::shared_ptr<WebEngineWarmer>(
      new WebEngineWarmer(std::move(window), std::move(engine)));
}

WebEngineWarmer::WebEngineWarmer(std::weak_ptr<Window> window, Engine engine)
    : window_(std::move(window)), engine_(std::move(engine)) {}

// Rounded up, as the engine takes whole numbers: 1.5 gives 2. A window that is gone gives 1.
int WebEngineWarmer::scale() const {
  auto window = window_.lock();
  return std::max(1, static_cast<int>(std::ceil(window ? window->scale() : 1)));
}

void WebEngineWarmer::pageLikely() {
  switch (state_) {
    case State::Idle:
      if (!engine_.displayNamed()) {
        state_ = State::Skipped;
        return;
      }
      state_ = State::Loading;
      engine_.preload(platform::weakCall(weak_from_this(), &WebEngineWarmer::librariesMapped));
      return;
    case State::Ready:
      if (started_ != nullptr && !started_->prewarmed()) queueSteps();
      return;
    case State::Loading:
    case State::Starting:
    case State::Skipped:
      return;
  }
}

WebEngineWarmer::EngineProvider WebEngineWarmer::engineForPages() {
  // Holds its own copy of the engine function, so web views can still get an engine after the
  // warmer is gone; only the readying of the next page stops.
  return [weak = weak_from_this(), engine = engine_.engine](int scale) {
    platform::Result<WebEngine*> result = engine(scale);
    if (auto warmer = weak.lock(); warmer && result.ok()) {
      warmer->started_ = *result;
      warmer->pageMade();
    }
    return result;
  };
}

void WebEngineWarmer::pageMade() {
  // The page the engine had ready is being handed out (or a page of its own made): the next one
  // is readied once the window is idle. Steps under way go on to ready it anyway.
  if (state_ == State::Idle || state_ == State::Ready) queueSteps();
}

void WebEngineWarmer::librariesMapped() {
  if (state_ != State::Loading) return;
  queueSteps();
}

void WebEngineWarmer::queueSteps() {
  auto window = window_.lock();
  // One round at a time: a second would only repeat the steps of the first.
  if (!window || queued_) return;
  state_ = State::Starting;
  queued_ = true;
  std::weak_ptr<WebEngineWarmer> weak = weak_from_this();
  window->idleQueue().add(shared_from_this(), [weak] {
    auto warmer = weak.lock();
    return warmer && warmer->runStep();
  });
}

bool WebEngineWarmer::runStep() {
  std::shared_ptr<platform::Clock> clock = platform::Clock::current();
  double start = clock->now();
  bool more = step();
  double took = clock->now() - start;
  stepTimes_.push_back(took);
  longestStep_ = std::max(longestStep_, took);
  // Cleared only when the round ends, which lets queueSteps add the next one.
  if (!more) queued_ = false;
  return more;
}

// Does one piece of work and tells whether more remains. If prewarm answers true, true, false, a
// round that also starts the engine takes four steps.
bool WebEngineWarmer::step() {
  if (started_ == nullptr) {
    // Started already when a page opened meanwhile: the same answer.
    platform::Result<WebEngine*> engine = engine_.engine(scale());
    if (!engine.ok()) {
      state_ = State::Skipped;
      return false;
    }
    started_ = *engine;
    return true;
  }
  if (started_->prewarm()) return true;
  state_ = State::Ready;
  return false;
}

}  // namespace ui
