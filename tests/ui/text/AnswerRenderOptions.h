#pragma once

#include "app/conversation/ZubAnswerTextView.h"
#include "ui/text/HtmlRenderOptions.h"

namespace ui {

// The options the conversation renders answers with, for the renderer's tests and benchmarks.
inline HtmlRenderOptions answerRenderOptions() { return ZubAnswerTextView::renderOptions(); }

}  // namespace ui
