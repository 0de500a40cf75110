/*
 * Colours a container's links at once and posts a delayed restore to the main run loop, keeping
 * one task per container in a map keyed by its address.
 */
#include "app/conversation/ZubLinkFlash.h"

#include "app/conversation/ZubLinkColours.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/View.h"

ZubLinkFlash::~ZubLinkFlash() {
  for (const auto& [key, task] : pending_) task->cancel();
}

void ZubLinkFlash::flash(const std::shared_ptr<ui::View>& container,
                         const std::optional<std::string>& identifier) {
  if (!container) return;
  ZubLinkColours::showActiveLink(*container, identifier);
  const ui::View* key = container.get();
  platform::TaskHandle& slot = pending_[key];
  // Without this cancel, the earlier restore would turn the new flash blue too soon.
  if (slot) slot->cancel();
  std::weak_ptr<ui::View> weakContainer = container;
  slot = platform::RunLoop::main().postAfter(
      ZubLinkColours::kActiveLinkDuration,
      platform::weakCall(weak_from_this(), [key, weakContainer](ZubLinkFlash& self) {
        self.restore(key, weakContainer);
      }));
}

void ZubLinkFlash::restore(const ui::View* key, const std::weak_ptr<ui::View>& container) {
  // The entry goes even when the container is gone; the key is only compared, not dereferenced.
  pending_.erase(key);
  if (auto view = container.lock()) ZubLinkColours::restore(*view);
}
