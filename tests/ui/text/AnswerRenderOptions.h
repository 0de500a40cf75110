#pragma once

#include "ui/text/HtmlRenderOptions.h"

namespace ui {

// The options the conversation renders answers with, for tests and benchmarks.
inline HtmlRenderOptions answerRenderOptions() {
  HtmlRenderOptions o;
  o.textSizeMultiplier = 1.25;
  o.defaultFontFamily = "Helvetica Neue";
  o.defaultLinkColor = "#2696C0";
  o.defaultTextColor = "#444445";
  o.linkUnderlining = false;
  return o;
}

}  // namespace ui
