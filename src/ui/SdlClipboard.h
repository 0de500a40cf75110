#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ui/Clipboard.h"

namespace ui {

// The desktop's clipboard and primary selection through SDL (its video subsystem must be up: the
// window host's). The primary selection is there on X11 and on Wayland compositors that offer
// it. On X11 a paste reads the clipboard itself (X11SelectionReader), on a thread of its own, one
// reading at a time: SDL's own reading holds the window and cannot take a large text, which comes
// in pieces. Main loop only.
class SdlClipboard : public Clipboard {
 public:
  std::string text() override;
  void readText(ReadingHandler done) override;
  void setText(const std::string& text) override;
  bool hasPrimarySelection() const override;
  std::string primarySelectionText() override;
  void setPrimarySelectionText(const std::string& text) override;

 private:
  // Whether a reading is under way (it is dropped by the thread when it ends).
  std::shared_ptr<std::atomic<bool>> reading_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ui
