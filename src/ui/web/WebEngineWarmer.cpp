#include "ui/web/WebEngineWarmer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {

std::shared_ptr<WebEngineWarmer> WebEngineWarmer::create(Engine engine) {
  if (!engine.displayNamed) engine.displayNamed = [] { return WebEngineLoader::displayNamed(); };
  if (!engine.preload) engine.preload = [] { WebEngineLoader::preload(); };
  if (!engine.preloaded) engine.preloaded = [] { return WebEngineLoader::preloaded(); };
  if (!engine.engine) {
    engine.engine = [](int scale) { return WebEngineLoader::engine(scale); };
  }
  return std::shared_ptr<WebEngineWarmer>(new WebEngineWarmer(std::move(engine)));
}

WebEngineWarmer::WebEngineWarmer(Engine engine) : engine_(std::move(engine)) {}

void WebEngineWarmer::pageLikely(double scale) {
  if (state_ != State::Idle) return;
  if (!engine_.displayNamed()) {
    state_ = State::Skipped;
    return;
  }
  state_ = State::Loading;
  scale_ = std::max(1, static_cast<int>(std::ceil(scale)));
  engine_.preload();
  schedule(kMapPollInterval, &WebEngineWarmer::waitForLibraries);
}

void WebEngineWarmer::schedule(double delay, void (WebEngineWarmer::*step)()) {
  platform::RunLoop::main().postAfter(
      delay, platform::weakCall(weak_from_this(),
                                [step](WebEngineWarmer& warmer) { warmer.runStep(step); }));
}

void WebEngineWarmer::runStep(void (WebEngineWarmer::*step)()) {
  auto start = std::chrono::steady_clock::now();
  (this->*step)();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  longestStep_ = std::max(longestStep_, took.count());
}

void WebEngineWarmer::waitForLibraries() {
  if (!engine_.preloaded()) {
    schedule(kMapPollInterval, &WebEngineWarmer::waitForLibraries);
    return;
  }
  state_ = State::Starting;
  schedule(kStepInterval, &WebEngineWarmer::startEngine);
}

void WebEngineWarmer::startEngine() {
  // Started already when a page opened meanwhile: the same answer.
  platform::Result<WebEngine*> engine = engine_.engine(scale_);
  if (!engine.ok()) {
    state_ = State::Skipped;
    return;
  }
  started_ = *engine;
  schedule(kStepInterval, &WebEngineWarmer::readyPage);
}

void WebEngineWarmer::readyPage() {
  if (started_->prewarm()) {
    schedule(kStepInterval, &WebEngineWarmer::readyPage);
    return;
  }
  state_ = State::Ready;
}

}  // namespace ui
