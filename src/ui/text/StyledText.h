#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/TextAttributes.h"
#include "ui/text/TextRange.h"

namespace ui {

// Text with runs of attributes (font, colour, underline, link, attachment). Characters are
// Unicode code points of the UTF-8 text; every range counts characters. The runs cover the text
// without gaps, and neighbouring runs always differ. A value type: a copy is an independent,
// mutable copy. Main loop only.
//
//   StyledText text("Hello ", attributes);
//   text.append("world", linkAttributes);
//   text.setColor({0, 5}, Color::white());
//   StyledText rest = text.substring({6, text.length() - 6});
class StyledText {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
  };
  // One link: the characters that carry it (a maximal range of one link identifier).
  struct LinkRange {
    TextRange range;
    platform::Url url;
    std::string identifier;
  };

  StyledText() = default;
  explicit StyledText(std::string_view text, const TextAttributes& attributes = {});

  // The UTF-8 text, always valid: every byte of the given text that starts no well-formed
  // sequence became U+FFFD, one character each.
  const std::string& string() const { return text_; }
  size_t length() const { return charStarts_.size(); }
  bool empty() const { return text_.empty(); }
  const std::vector<Run>& runs() const { return runs_; }

  // Makes room for `bytes` more bytes of text in `runs` more runs, so that appending about that
  // much moves nothing already held. Nothing visible changes.
  void reserve(size_t bytes, size_t runs);
  void append(std::string_view text, const TextAttributes& attributes);
  void append(const StyledText& other);
  // Keeps the first `length` characters (nothing happens when the text is not longer).
  void truncate(size_t length);

  // The attributes of character `index` (< length()); `effectiveRange` receives its run's range.
  const TextAttributes& attributesAt(size_t index, TextRange* effectiveRange = nullptr) const;
  // The characters of `range` (clamped to the text) with their attributes.
  StyledText substring(TextRange range) const;
  // The UTF-8 text of `range` (clamped to the text).
  std::string_view textOf(TextRange range) const;
  // Byte offset in string() of character `index` (string().size() for length()).
  size_t byteOffset(size_t index) const;

  // Changes the attributes of every run within `range` (clamped) through `change`.
  void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
  void setColor(TextRange range, const Color& color);
  // Makes `range` one link; an empty identifier removes any link there.
  void setLink(TextRange range, const platform::Url& url, const std::string& identifier);

  // The links in text order; a link split by a change of font is still one range.
  std::vector<LinkRange> linkRanges() const;

 private:
  void indexCharacters(size_t fromByte);
  // Splits the run holding `index` so that a run starts there; returns that run's position.
  size_t splitAt(size_t index);
  void coalesce();

  // Byte offsets are kept in 32 bits: texts are far below 4 GB (the renderer takes 1 MB of HTML).
  using ByteOffset = uint32_t;

  std::string text_;
  std::vector<ByteOffset> charStarts_;
  std::vector<Run> runs_;
};

}  // namespace ui
