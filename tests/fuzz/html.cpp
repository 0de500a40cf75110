// Fuzzes the HTML renderer and the layout of what it makes: the runs cover the text with no gap,
// links stay inside the text and never use a script or data scheme, and laying the text out in a
// narrow column keeps every line inside the text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/StyledTextLayout.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void checkText(const ui::StyledText& text) {
  size_t next = 0;
  for (const ui::StyledText::Run& run : text.runs()) {
    check(run.range.location == next);
    next = run.range.end();
  }
  check(next == text.length());
  check(text.byteOffset(text.length()) == text.string().size());
  for (const ui::StyledText::LinkRange& link : text.linkRanges()) {
    check(link.range.length > 0 && link.range.end() <= text.length());
    check(!link.identifier.empty());
    std::string scheme = lower(link.url.scheme());
    check(scheme != "javascript" && scheme != "vbscript" && scheme != "data");
  }
}

}  // namespace

// Fonts named by the HTML are looked up in fontconfig, which keeps its configuration for the life
// of the process and loses 288 bytes of it on the way: the leak check passes over that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  ui::HtmlRenderOptions options;
  options.defaultLinkColor = "#2696C0";
  options.maxDepth = 16;
  platform::Result<ui::StyledText> text = ui::HtmlRenderer(options).render(input);
  check(text.ok());
  checkText(*text);

  ui::FixedTextMeasurer measurer;
  ui::StyledTextLayout layout(*text, 120, measurer);
  check(layout.height() >= 0);
  for (const ui::StyledTextLine& line : layout.lines()) {
    check(line.range.end() <= text->length());
  }
  (void)layout.framesOfRange({0, text->length()});

  (void)ui::HtmlRenderer::decodeEntities(input);
  return 0;
}
