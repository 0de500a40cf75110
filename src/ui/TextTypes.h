#pragma once

namespace ui {

// How text that does not fit is broken or shortened.
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Horizontal placement of lines in their rectangle.
enum class TextAlignment { Left, Center, Right };

}  // namespace ui
