#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {

// The desktop's clipboard as text fields use it: the clipboard that cut, copy and paste use, and
// the primary selection (the text selected last, pasted by a middle click) where the desktop has
// one. The window holds one (Window::clipboard): SdlClipboard in a desktop window,
// MemoryClipboard elsewhere and in tests. Main loop only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // What reading the clipboard gave: its text, or why there is none to paste (a sentence for
  // the user; absent when the clipboard just holds no text).
  struct Reading {
    std::string text;
    std::optional<std::string> problem;
  };
  using ReadingHandler = std::function<void(Reading)>;

  // The clipboard's text; "" when it holds none (or no text).
  virtual std::string text() = 0;
  // Reads the clipboard's text without holding the caller when its holder is another program:
  // `done` hears it once, on the main loop (within the call for a clipboard kept in memory).
  // By default: text(), at once.
  virtual void readText(ReadingHandler done) { done(Reading{text(), std::nullopt}); }
  virtual void setText(const std::string& text) = 0;
  // Whether the desktop keeps a primary selection at all.
  virtual bool hasPrimarySelection() const = 0;
  // The primary selection's text; "" when there is none.
  virtual std::string primarySelectionText() = 0;
  virtual void setPrimarySelectionText(const std::string& text) = 0;
};

}  // namespace ui
