/*
 * Keeps UTF-8 text in step with an index of character starts and a list of attribute runs. Text
 * comes in through append, which repairs the bytes, indexes the new ones and then extends the last
 * run or adds one. Attribute changes go through modifyAttributes, which splits runs at the edges
 * of the range, changes those between and joins equal neighbours again. byteOffset turns character
 * positions into bytes for the methods that cut text.
 */
#include "ui/text/StyledText.h"

#include "ui/TextMeasurer.h"
#include "ui/text/Utf8Repair.h"

namespace ui {

StyledText::StyledText(std::string_view text, const TextAttributes& attributes) {
  append(text, attributes);
}

// Starts at `fromByte`, so an append indexes only its own bytes and earlier entries stay as they
// are.
void StyledText::indexCharacters(size_t fromByte) {
  // The text is valid UTF-8 (appendRepairedUtf8): each sequence is one character.
  const std::string& bytes = text_;
  size_t i = fromByte;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A length that runs past the end or over a byte that continues nothing falls back to 1, so
    // the loop advances and reads stay inside the text.
    if (i + n > bytes.size()) n = 1;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    charStarts_.push_back(static_cast<ByteOffset>(i));
    i += n;
  }
}

void StyledText::reserve(size_t bytes, size_t runs) {
  text_.reserve(text_.size() + bytes);
  // One entry per byte is enough, since a character takes at least one.
  charStarts_.reserve(charStarts_.size() + bytes);
  runs_.reserve(runs_.size() + runs);
}

void StyledText::append(std::string_view text, const TextAttributes& attributes) {
  if (text.empty()) return;
  size_t before = length();
  size_t fromByte = text_.size();
  appendRepairedUtf8(text_, text);
  indexCharacters(fromByte);
  // Counted in characters, not bytes: a two-byte "é" adds 1 to the run.
  size_t added = length() - before;
  if (!runs_.empty() && runs_.back().attributes == attributes) {
    runs_.back().range.length += added;
  } else {
    runs_.push_back({{before, added}, attributes});
  }
}

void StyledText::append(const StyledText& other) {
  for (const auto& run : other.runs_) append(other.textOf(run.range), run.attributes);
}

void StyledText::truncate(size_t length) {
  if (length >= this->length()) return;
  // The offset must be read before charStarts_ shrinks. Runs {0,6} and {6,5} cut to 8 characters
  // become {0,6} and {6,2}.
  text_.resize(byteOffset(length));
  charStarts_.resize(length);
  while (!runs_.empty() && runs_.back().range.location >= length) runs_.pop_back();
  if (!runs_.empty()) runs_.back().range.length = length - runs_.back().range.location;
}

const TextAttributes& StyledText::attributesAt(size_t index, TextRange* effectiveRange) const {
  static const TextAttributes kNone;
  if (runs_.empty() || index >= length()) {
    if (effectiveRange) *effectiveRange = {length(), 0};
    return runs_.empty() ? kNone : runs_.back().attributes;
  }
  // Binary search for the run that holds `index`.
  size_t lo = 0, hi = runs_.size() - 1;
  while (lo < hi) {
    // Rounded up so that `lo = mid` makes progress: with lo 0 and hi 1, a mid of 0 would repeat
    // forever.
    size_t mid = (lo + hi + 1) / 2;
    if (runs_[mid].range.location <= index) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (effectiveRange) *effectiveRange = runs_[lo].range;
  return runs_[lo].attributes;
}

size_t StyledText::byteOffset(size_t index) const {
  return index < charStarts_.size() ? charStarts_[index] : text_.size();
}

// The view points into text_, so it must not be used after the text is changed.
std::string_view StyledText::textOf(TextRange range) const {
  range = range.intersection({0, length()});
  size_t from = byteOffset(range.location);
  return std::string_view(text_).substr(from, byteOffset(range.end()) - from);
}

StyledText StyledText::substring(TextRange range) const {
  range = range.intersection({0, length()});
  StyledText out;
  for (const auto& run : runs_) {
    TextRange part = run.range.intersection(range);
    if (part.length > 0) out.append(textOf(part), run.attributes);
  }
  return out;
}

size_t StyledText::splitAt(size_t index) {
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    if (run.range.location == index) return i;
    if (run.range.contains(index)) {
      Run tail = run;
      // Splitting {0,10} at 4 gives {0,4} and {4,6} with equal attributes; they stay equal
      // neighbours until coalesce runs.
      tail.range = {index, run.range.end() - index};
      run.range.length = index - run.range.location;
      runs_.insert(runs_.begin() + static_cast<long>(i) + 1, std::move(tail));
      return i + 1;
    }
  }
  // No run holds the end of the text, so that index gives the position after the last run.
  return runs_.size();
}

void StyledText::coalesce() {
  std::vector<Run> merged;
  for (auto& run : runs_) {
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      merged.back().range.length += run.range.length;
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs_ = std::move(merged);
}

void StyledText::modifyAttributes(TextRange range,
                                  const std::function<void(TextAttributes&)>& change) {
  range = range.intersection({0, length()});
  if (range.length == 0) return;
  // The start is split first: splitting at the end inserts behind `first`, which stays right. For
  // {2,3} in a single run of 10, `first` is 1, `last` is 2 and only {2,3} changes.
  size_t first = splitAt(range.location);
  size_t last = splitAt(range.end());
  for (size_t i = first; i < last; ++i) change(runs_[i].attributes);
  coalesce();
}

void StyledText::setColor(TextRange range, const Color& color) {
  modifyAttributes(range, [&](TextAttributes& a) { a.color = color; });
}

void StyledText::setLink(TextRange range, const platform::Url& url, const std::string& identifier) {
  modifyAttributes(range, [&](TextAttributes& a) {
    if (identifier.empty()) {
      a.link.reset();
      a.linkIdentifier.clear();
    } else {
      a.link = url;
      a.linkIdentifier = identifier;
    }
  });
}

std::vector<StyledText::LinkRange> StyledText::linkRanges() const {
  std::vector<LinkRange> out;
  for (const auto& run : runs_) {
    if (!run.attributes.link) continue;
    // Both adjacency and the identifier must match, so two different links side by side stay
    // apart. The URL is taken from the first run.
    if (!out.empty() && out.back().range.end() == run.range.location &&
        out.back().identifier == run.attributes.linkIdentifier) {
      out.back().range.length += run.range.length;
    } else {
      out.push_back({run.range, *run.attributes.link, run.attributes.linkIdentifier});
    }
  }
  return out;
}

}  // namespace ui
