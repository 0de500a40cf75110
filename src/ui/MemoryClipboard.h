#pragma once

#include <string>

#include "ui/Clipboard.h"

namespace ui {

// A clipboard and primary selection kept in memory, for a window without a desktop (scripted
// runs) and for tests. Main loop only.
class MemoryClipboard : public Clipboard {
 public:
  explicit MemoryClipboard(bool hasPrimarySelection = true) : primary_(hasPrimarySelection) {}

  std::string text() override { return text_; }
  void setText(const std::string& text) override { text_ = text; }
  bool hasPrimarySelection() const override { return primary_; }
  std::string primarySelectionText() override { return primary_ ? selection_ : std::string(); }
  void setPrimarySelectionText(const std::string& text) override {
    if (primary_) selection_ = text;
  }

 private:
  bool primary_;
  std::string text_;
  std::string selection_;
};

}  // namespace ui
