#pragma once

#include <memory>
#include <string>

#include "platform/Url.h"
#include "ui/Geometry.h"
#include "ui/text/TextAttachment.h"

namespace ui {

class StyledTextView;
class View;

// What a styled text view asks of its owner: the views laid over its text. Both are optional;
// the defaults give none. Frames are in the text view's coordinates. Main loop only.
class StyledTextViewDelegate {
 public:
  virtual ~StyledTextViewDelegate() = default;

  // The view that shows `attachment` in `frame`, or nullptr for none.
  virtual std::shared_ptr<View> viewForAttachment(StyledTextView& view,
                                                  const TextAttachment& attachment,
                                                  const Rect& frame) {
    (void)view, (void)attachment, (void)frame;
    return nullptr;
  }
  // The view (usually a LinkButton) laid over the link `url` with `identifier` in `frame`, once
  // for every line the link is on; nullptr for none.
  virtual std::shared_ptr<View> viewForLink(StyledTextView& view, const platform::Url& url,
                                            const std::string& identifier, const Rect& frame) {
    (void)view, (void)url, (void)identifier, (void)frame;
    return nullptr;
  }
};

}  // namespace ui
