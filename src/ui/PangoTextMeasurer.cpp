/*
 * Measuring and drawing run side by side here. Widths and line heights come from one reused layout
 * on a fixed context, while drawn lines each get a layout on a second context that is updated from
 * the cairo context before each draw. Both text paths repair invalid UTF-8 first, then look up a
 * key built from the font's description and the text. The width cache is emptied whole when it
 * reaches a limit; drawn lines leave one at a time, the least recently drawn first.
 */
#include "ui/PangoTextMeasurer.h"

#include <algorithm>
#include <cmath>

#include "ui/text/Utf8Repair.h"

namespace ui {
namespace {

constexpr size_t kWidthCacheLimit = 20000;
// Pango's extents are ints in 1/1024 points: a line wider than about two million points wraps
// around to a negative width. Longer texts are measured in pieces of at most this many bytes,
// whose widths add up.
constexpr size_t kLongestMeasuredPiece = 4096;

// The separator keeps font and text apart, so that a description ending in "1" with the text "2"
// does not share a key with one ending in "12" and no text. The font's part of the key counts
// towards the byte budgets too.
std::string cacheKey(std::string_view text, const Font& font) {
  std::string key = font.description();
  key += '\x1f';
  key += text;
  return key;
}

}  // namespace

// The default font map belongs to Pango, so it gets no unref in the destructor; the contexts, the
// layout and the font options made here do.
PangoTextMeasurer::PangoTextMeasurer() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  context_ = pango_font_map_create_context(map);
  options_ = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options_);
  layout_ = pango_layout_new(context_);
  drawContext_ = pango_font_map_create_context(map);
  pango_cairo_context_set_font_options(drawContext_, options_);
}

PangoTextMeasurer::~PangoTextMeasurer() {
  for (auto& line : drawnLines_) g_object_unref(line.layout);
  g_object_unref(drawContext_);
  for (auto& [key, description] : descriptions_) pango_font_description_free(description);
  g_object_unref(layout_);
  g_object_unref(context_);
  cairo_font_options_destroy(options_);
}

// The map owns the description until the destructor runs, so callers must not free it. Pango
// copies it when it is set on a layout.
PangoFontDescription* PangoTextMeasurer::descriptionFor(const Font& font) {
  std::string key = font.description();
  auto it = descriptions_.find(key);
  if (it != descriptions_.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  pango_font_description_set_weight(d, font.weight() == Font::Weight::Bold ? PANGO_WEIGHT_BOLD
                                       : font.weight() == Font::Weight::Light
                                           ? PANGO_WEIGHT_LIGHT
                                           : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size leaves the font map's resolution out of the calculation: size 12 becomes 12 *
  // 1024 = 12288 Pango units.
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  descriptions_[key] = d;
  return d;
}

double PangoTextMeasurer::widthOfText(std::string_view text, const Font& font) {
  if (text.empty()) return 0;
  // Pango takes only valid UTF-8 (and warns about anything else).
  std::string repaired;
  // The view is pointed at the local string, which therefore has to live as long as the view is
  // used.
  if (!isValidUtf8(text)) text = repaired = repairedUtf8(text);
  if (text.size() > kLongestMeasuredPiece) {
    double total = 0;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = std::min(text.size(), at + kLongestMeasuredPiece);
      // Moves the cut back off UTF-8 continuation bytes so that a character is not split: with a
      // three-byte character starting at byte 4095, the cut goes from 4096 to 4095. Stopping at at
      // + 1 makes every piece at least one byte long, so the loop ends.
      while (end < text.size() && end > at + 1 &&
             (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
      }
      // A piece is valid and short enough to be measured directly, so this recursion is one level
      // deep, and each piece is cached under its own key.
      total += widthOfText(text.substr(at, end - at), font);
      at = end;
    }
    return total;
  }
  std::string key = cacheKey(text, font);
  auto it = widths_.find(key);
  if (it != widths_.end()) return it->second;
  pango_layout_set_font_description(layout_, descriptionFor(font));
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double width = static_cast<double>(logical.width) / PANGO_SCALE;
  // Checked before the new width goes in. The byte count has to be reset together with the map,
  // since it is the sum of the sizes of the keys in it.
  if (widths_.size() >= kWidthCacheLimit || widthBytes_ + key.size() > kWidthBytesLimit) {
    widths_.clear();
    widthBytes_ = 0;
  }
  // The size is taken before the key is moved into the map.
  widthBytes_ += key.size();
  widths_.emplace(std::move(key), width);
  return width;
}

double PangoTextMeasurer::lineHeight(const Font& font) {
  std::string key = font.description();
  auto it = lineHeights_.find(key);
  if (it != lineHeights_.end()) return it->second;
  pango_layout_set_font_description(layout_, descriptionFor(font));
  // The logical height comes from the font's metrics rather than the ink of these two letters, so
  // one sample serves for every line set in the font.
  pango_layout_set_text(layout_, "Ag", 2);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double height = static_cast<double>(logical.height) / PANGO_SCALE;
  lineHeights_[key] = height;
  return height;
}

PangoLayout* PangoTextMeasurer::drawnLine(const std::string& key, std::string_view text,
                                          const Font& font) {
  auto found = drawnIndex_.find(key);
  if (found != drawnIndex_.end()) {
    // Splicing moves the node without invalidating its iterator, so the index entry stays right.
    drawnLines_.splice(drawnLines_.begin(), drawnLines_, found->second);
    return static_cast<PangoLayout*>(g_object_ref(found->second->layout));
  }
  PangoLayout* layout = pango_layout_new(drawContext_);
  pango_layout_set_font_description(layout, descriptionFor(font));
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  // This layout has a single reference, the caller's, and goes away when drawLine releases it.
  if (key.size() > kLongestDrawnLineKept) return layout;
  // The list takes a second reference, so dropping the line from the list cannot free a layout the
  // caller is still drawing.
  drawnLines_.push_front({key, static_cast<PangoLayout*>(g_object_ref(layout))});
  drawnIndex_[key] = drawnLines_.begin();
  drawnBytes_ += key.size();
  // The line just added survives this loop: its key is at most 1024 bytes, so it fits both limits
  // alone. The index entry is erased before the node is popped because the key is read from the
  // node.
  while (drawnLines_.size() > kDrawnLineLimit || drawnBytes_ > kDrawnBytesLimit) {
    drawnBytes_ -= drawnLines_.back().key.size();
    g_object_unref(drawnLines_.back().layout);
    drawnIndex_.erase(drawnLines_.back().key);
    drawnLines_.pop_back();
  }
  return layout;
}

void PangoTextMeasurer::drawLine(cairo_t* cr, std::string_view text, const Font& font,
                                 Point origin) {
  if (text.empty()) return;
  std::string repaired;
  if (!isValidUtf8(text)) text = repaired = repairedUtf8(text);
  // The context takes the cairo context's scale and font options; a layout shaped for another
  // scale is shaped again by Pango when it is drawn.
  pango_cairo_update_context(cr, drawContext_);
  PangoLayout* layout = drawnLine(cacheKey(text, font), text, font);
  // Pango puts the layout's top left corner at the current point, so origin is the top of the line
  // and not its baseline.
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

}  // namespace ui
