#pragma once

#include <cstddef>
#include <string>

namespace ui {

// Reads the text of the desktop's clipboard (the X11 CLIPBOARD selection) over a display
// connection of its own, as UTF-8, the way a careful requestor does: a large text comes in pieces
// (an incremental transfer), each taken as soon as it comes, so that the program that holds the
// clipboard finishes its transfer and can serve others. A text past `mostBytes` is refused, but
// still taken to its end (up to `mostDrainedBytes`, then left) so that its holder is not left
// waiting. A holder that stops answering for `quietMillis` is left. Blocks the calling thread for
// as long as the transfer lasts, within those limits: call it off the main loop. Any thread.
//
//   auto read = ui::X11SelectionReader::read(":0", {});
//   if (read.outcome == ui::X11SelectionReader::Outcome::Text) paste(read.text);
class X11SelectionReader {
 public:
  enum class Outcome {
    // `text` holds the clipboard's text (possibly empty).
    Text,
    // Nobody holds the clipboard, or its holder has no text.
    NoText,
    // The text is longer than the limit.
    TooLarge,
    // The holder stopped answering, or the display could not be reached.
    NoAnswer,
  };
  struct Limits {
    size_t mostBytes = size_t{1} << 20;
    size_t mostDrainedBytes = size_t{64} << 20;
    int quietMillis = 2000;
  };
  struct Result {
    Outcome outcome = Outcome::NoText;
    std::string text;
  };

  // Reads the clipboard of the display `displayName` (empty: $DISPLAY).
  static Result read(const std::string& displayName, const Limits& limits);
};

}  // namespace ui
