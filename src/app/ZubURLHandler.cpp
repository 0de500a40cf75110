/*
 * One function-local static holds the registration weakly, so a handler that has been destroyed
 * reads back as nullptr.
 */
#include "app/ZubURLHandler.h"

namespace {

std::weak_ptr<ZubURLHandler>& registered() {
  static std::weak_ptr<ZubURLHandler> handler;
  return handler;
}

}  // namespace

std::shared_ptr<ZubURLHandler> ZubURLHandler::shared() { return registered().lock(); }

void ZubURLHandler::setShared(std::weak_ptr<ZubURLHandler> handler) {
  registered() = std::move(handler);
}
