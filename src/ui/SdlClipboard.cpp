#include "ui/SdlClipboard.h"

#include <cstring>

#include <SDL.h>

#include "platform/Log.h"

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

}  // namespace

std::string SdlClipboard::text() { return take(SDL_GetClipboardText()); }

void SdlClipboard::setText(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    ZUB_LOG_WARNING("SdlClipboard: cannot copy: %s", SDL_GetError());
  }
}

bool SdlClipboard::hasPrimarySelection() const {
  const char* driver = SDL_GetCurrentVideoDriver();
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
