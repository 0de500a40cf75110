#pragma once

#include <string>

#include "platform/Url.h"
#include "ui/Button.h"

namespace ui {

// A transparent button laid over a link of a styled text view: it carries the link's URL and
// identifier, shows a soft grey box while pressed, and counts touches inside a box of at least
// the minimum hit size centred on it, so a short link is still easy to tap. Target-action as any
// control (ControlEventTouchUpInside for a tap). Main loop only.
//
//   auto button = std::make_shared<LinkButton>(frame);
//   button->setUrl(url);
//   button->setGuid(identifier);
//   button->setMinimumHitSize({25, 25});
class LinkButton : public Button {
 public:
  explicit LinkButton(const Rect& frame = Rect());

  const platform::Url& url() const { return url_; }
  void setUrl(platform::Url url) { url_ = std::move(url); }
  // The link's identifier, unique to the link within its text.
  const std::string& guid() const { return guid_; }
  void setGuid(std::string guid) { guid_ = std::move(guid); }
  Size minimumHitSize() const { return minimumHitSize_; }
  void setMinimumHitSize(Size size) { minimumHitSize_ = size; }

  // The bounds grown (about their centre) to the minimum hit size.
  Rect hitRect() const;
  bool pointInside(Point point, const Event* event) const override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  platform::Url url_;
  std::string guid_;
  Size minimumHitSize_;
};

}  // namespace ui
