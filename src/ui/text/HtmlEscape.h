#pragma once

#include <string>
#include <string_view>

namespace ui {

// Plain text made safe to put into HTML, as text or as a quoted attribute value: "&", "<", ">",
// '"' and "'" become character references. With `lineBreaks` each "\n" also becomes a "<br />",
// so the text keeps its lines. Any thread.
//
//   renderer.render("<pre>" + ui::escapeHtml(body) + "</pre>");
std::string escapeHtml(std::string_view text, bool lineBreaks = false);

}  // namespace ui
