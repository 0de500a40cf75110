/*
 * Copies and pastes through SDL, except that readText on X11 reads with X11SelectionReader on a
 * separate thread. On either path its handler runs later as a main loop task, never inside the
 * call. The shared flag reading_ admits one X11 reading at a time.
 */
#include "ui/SdlClipboard.h"

#include <cstring>
#include <thread>

#include <SDL.h>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "ui/X11SelectionReader.h"

namespace ui {
namespace {

// Takes SDL's copy of a text (never null: "" on failure) and frees it.
std::string take(char* text) {
  if (text == nullptr) return "";
  std::string copy(text);
  SDL_free(text);
  return copy;
}

bool onX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// What a reading of the clipboard gave, as a paste takes it.
Clipboard::Reading readingOf(const X11SelectionReader::Result& read) {
  Clipboard::Reading reading;
  switch (read.outcome) {
    case X11SelectionReader::Outcome::Text:
      reading.text = read.text;
      break;
    case X11SelectionReader::Outcome::NoText:
      // Neither text nor problem is set: there is nothing to insert and nothing to report.
      break;
    case X11SelectionReader::Outcome::TooLarge:
      reading.problem = platform::StringTable::localizedString("CLIPBOARD_TOO_LARGE");
      break;
    case X11SelectionReader::Outcome::NoAnswer:
      reading.problem = platform::StringTable::localizedString("CLIPBOARD_NO_ANSWER");
      break;
  }
  return reading;
}

}  // namespace

std::string SdlClipboard::text() { return take(SDL_GetClipboardText()); }

void SdlClipboard::readText(ReadingHandler done) {
  if (!onX11()) {
    platform::RunLoop::main().post([done = std::move(done), text = text()]() {
      done(Reading{text, std::nullopt});
    });
    return;
  }
  // A paste asked for while one is read is dropped: the holder serves one at a time anyway.
  if (reading_->exchange(true)) return;
  // The handler of a dropped request is never called. The thread is detached and may outlive this
  // object, so it holds its own share of the flag and touches no member.
  std::thread([reading = reading_, done = std::move(done)]() mutable {
    X11SelectionReader::Result read = X11SelectionReader::read("", X11SelectionReader::Limits{});
    // Cleared before the result is posted, so that the handler can itself ask for another reading.
    reading->store(false);
    platform::RunLoop::main().post(
        [done = std::move(done), read = std::move(read)]() { done(readingOf(read)); });
  }).detach();
}

void SdlClipboard::setText(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    ZUB_LOG_WARNING("SdlClipboard: cannot copy: %s", SDL_GetError());
  }
}

bool SdlClipboard::hasPrimarySelection() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  // The driver is null while SDL's video is not up, and strcmp must not be given null.
  return onX11() || (driver != nullptr && std::strcmp(driver, "wayland") == 0);
}

std::string SdlClipboard::primarySelectionText() {
  if (!hasPrimarySelection()) return "";
  return take(SDL_GetPrimarySelectionText());
}

void SdlClipboard::setPrimarySelectionText(const std::string& text) {
  if (!hasPrimarySelection()) return;
  if (SDL_SetPrimarySelectionText(text.c_str()) != 0) {
    ZUB_LOG_WARNING("SdlClipboard: cannot set the primary selection: %s", SDL_GetError());
  }
}

}  // namespace ui
