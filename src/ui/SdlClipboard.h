#pragma once

#include <string>

#include "ui/Clipboard.h"

namespace ui {

// The desktop's clipboard and primary selection through SDL (its video subsystem must be up: the
// window host's). The primary selection is there on X11 and on Wayland compositors that offer
// it. Main loop only.
class SdlClipboard : public Clipboard {
 public:
  std::string text() override;
  void setText(const std::string& text) override;
  bool hasPrimarySelection() const override;
  std::string primarySelectionText() override;
  void setPrimarySelectionText(const std::string& text) override;
};

}  // namespace ui
