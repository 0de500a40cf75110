#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Task.h"

namespace ui {
class View;
}  // namespace ui

// Shows a followed link of a text container (ZubLinkColours) and, kActiveLinkDuration later,
// every link of it blue again. Containers are held weakly: a container gone meanwhile is left
// alone. A new flash of the same container replaces the pending restore; restores still pending
// when the flash goes are cancelled. Main loop only.
//
//   linkFlash_ = ZubLinkFlash::create();
//   linkFlash_->flash(container, link.guid());
class ZubLinkFlash : public std::enable_shared_from_this<ZubLinkFlash> {
 public:
  static std::shared_ptr<ZubLinkFlash> create() { return std::make_shared<ZubLinkFlash>(); }
  ZubLinkFlash() = default;
  ~ZubLinkFlash();
  ZubLinkFlash(const ZubLinkFlash&) = delete;
  ZubLinkFlash& operator=(const ZubLinkFlash&) = delete;

  void flash(const std::shared_ptr<ui::View>& container,
             const std::optional<std::string>& identifier);
  // The restores not yet run.
  size_t pendingCount() const { return pending_.size(); }

 private:
  void restore(const ui::View* key, const std::weak_ptr<ui::View>& container);

  std::map<const ui::View*, platform::TaskHandle> pending_;
};
