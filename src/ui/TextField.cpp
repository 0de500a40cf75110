/*
 * Edits and draws one line of text held in a TextEditing value. Typed, deleted and pasted text
 * goes through replace, which cuts it to the maximum length, asks the delegate, changes the text
 * and sends the change event. A composition is kept beside the text until insertText commits it.
 * While the clipboard is being read, further input is queued and replayed after the paste, so that
 * it lands in the order typed. lineLayout places the line for both drawing and hit testing and
 * remembers the scroll offset from call to call, so it has to run after a change of text or caret.
 */
#include "ui/TextField.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/Clipboard.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr double kClearButtonRightMargin = 12;
constexpr double kBorderInset = 7;
constexpr double kCaretWidth = 2;
constexpr double kCaretGap = 2;
// Room kept between the end of the text and the clear button.
constexpr double kClearButtonGap = 2;
const Color kCaretColor = Color::rgba(0, 0.48, 1);
const Color kSelectionColor = Color::rgba(0.69, 0.84, 1);

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
  setIsAccessibilityElement(true);
  setFocusPolicy(FocusPolicy::Both);
  // With neither a background image nor a border style, drawRect leaves the ground unpainted, and
  // what lies behind has to show.
  setOpaque(false);
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; another byte starts a character. "é" is C3 A9,
// so C3 counts and A9 does not.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The code points of UTF-8 `text` (what does not decode counts a byte at a time).
size_t characterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

// The bytes of the first `characters` code points of `text` (all of it when it has fewer).
size_t bytesOfCharacters(std::string_view text, size_t characters) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Stops where the first unwanted character starts, so the last wanted one keeps its trailing
    // bytes: "éa" with 1 gives 2.
    if (startsCharacter(text[at]) && count++ == characters) return at;
  }
  return text.size();
}

}  // namespace

void TextField::setText(std::string text) {
  // The range covers the whole present text, so none of it counts against the maximum. Unlike
  // replace, this asks no delegate and sends no event.
  if (auto cut = cutToFit({0, edit_.text().size()}, text)) text = std::move(*cut);
  edit_.setText(std::move(text));
  invalidate();
}

// Gives nullopt when `text` fits whole, else the part that does; a maximum of 0 sets no limit.
// Ranges are in bytes, the maximum in code points. With a maximum of 5, replacing the last byte of
// "abcd" by "xyz" keeps 3 characters, leaves room for 2 and gives "xy".
std::optional<std::string> TextField::cutToFit(ByteRange range, std::string_view text) const {
  if (maximumLength_ == 0) return std::nullopt;
  const std::string& current = edit_.text();
  std::string_view view(current);
  size_t kept = characterCount(view.substr(0, range.location)) +
                characterCount(view.substr(std::min(view.size(), range.end())));
  // The text kept may already reach past the maximum, and the unsigned subtraction would then wrap
  // to a huge room.
  size_t room = kept >= maximumLength_ ? 0 : maximumLength_ - kept;
  size_t bytes = bytesOfCharacters(text, room);
  if (bytes == text.size()) return std::nullopt;
  // Between characters as the caret moves: never inside an accented letter or an emoji.
  constexpr size_t kLookAhead = 64;
  std::string_view around = text.substr(0, std::min(text.size(), bytes + kLookAhead));
  // An "e" followed by a combining accent has carets 0 and 3, so with room for one code point the
  // cut at byte 1 falls back to 0 and the result is empty.
  bytes = TextBoundaries(around).caretAtOrBefore(bytes);
  return std::string(text.substr(0, bytes));
}

void TextField::setSelectedRange(ByteRange range) {
  size_t size = edit_.text().size();
  range.location = std::min(range.location, size);
  range.length = std::min(range.length, size - range.location);
  // The first move sets anchor and caret together, the second takes the caret alone to the end.
  // Both ends fall back to a caret position, so a range lying inside one character selects
  // nothing.
  edit_.moveTo(range.location, false);
  edit_.moveTo(range.end(), true);
  selectionChanged();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  invalidate();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  invalidate();
}

void TextField::setTextColor(const Color& color) {
  textColor_ = color;
  invalidate();
}

void TextField::setPlaceholderColor(const Color& color) {
  placeholderColor_ = color;
  invalidate();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  invalidate();
}

void TextField::setBackground(std::shared_ptr<Image> image) {
  background_ = std::move(image);
  invalidate();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  invalidate();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  invalidate();
}

bool TextField::isClearButtonShown() const {
  // An empty text hides the button in every mode, so the first character typed can narrow the text
  // rectangle.
  if (edit_.text().empty()) return false;
  switch (clearButtonMode_) {
    case TextFieldViewMode::Never:
      return false;
    case TextFieldViewMode::WhileEditing:
      return editing_;
    case TextFieldViewMode::UnlessEditing:
      return !editing_;
    case TextFieldViewMode::Always:
      return true;
  }
  return false;
}

// Rectangles ----------------------------------------------------------------------------------

Rect TextField::textRectForBounds(const Rect& bounds) const {
  Rect r = borderStyle_ == TextBorderStyle::None ? bounds : bounds.insetBy(kBorderInset, 0);
  if (isClearButtonShown()) {
    // In a field too narrow for the button the width stops at zero rather than going negative.
    r.size.width = std::max(0.0, clearButtonRectForBounds(bounds).minX() - r.x());
  }
  return r;
}

Rect TextField::placeholderRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}

Rect TextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

Rect TextField::clearButtonRectForBounds(const Rect& bounds) const {
  return Rect(bounds.maxX() - kClearButtonRightMargin - kClearButtonSize,
              bounds.y() + std::round((bounds.height() - kClearButtonSize) / 2), kClearButtonSize,
              kClearButtonSize);
}

// Editing -------------------------------------------------------------------------------------

bool TextField::shouldBecomeFirstResponder() {
  auto d = delegate();
  return !d || d->textFieldShouldBeginEditing(*this);
}

bool TextField::shouldResignFirstResponder() {
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(*this);
}

void TextField::didBecomeFirstResponder() {
  // Set before the delegate and the targets are told, because insertText and keyDown ignore a
  // field that is not editing and either may be called from there.
  editing_ = true;
  invalidate();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  // A composition not yet committed is dropped here; it was never part of the text.
  markedText_.clear();
  invalidate();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
}

// False means the text was left as it was: the range starts past the end, nothing fits, or the
// delegate refused. The delegate is asked about the clamped range and the text after the cut,
// which is exactly what goes in.
bool TextField::replace(ByteRange range, const std::string& replacement) {
  const std::string& text = edit_.text();
  if (range.location > text.size()) return false;
  range.length = std::min(range.length, text.size() - range.location);
  std::optional<std::string> cut = cutToFit(range, replacement);
  const std::string& kept = cut ? *cut : replacement;
  if (cut) {
    if (auto d = delegate()) d->textFieldDidReachMaximumLength(*this);
    // In a full field with nothing selected there is no edit left to make. With a selection the
    // edit goes on and simply deletes it.
    if (kept.empty() && range.length == 0) return false;
  }
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, kept)) {
    return false;
  }
  edit_.replace(range, kept);
  lineLayout();  // scrolls to keep the caret in view
  invalidate();
  sendActionsForControlEvents(ControlEventEditingChanged);
  return true;
}

// True tells the caller to return at once, even when the queue is full and the edit is dropped.
// The callers pass a closure that runs the same method again with copied arguments, so their
// checks are made afresh at replay.
bool TextField::holdWhilePasting(std::function<void()> edit) {
  if (!pasting_) return false;
  // A flood of keys behind a clipboard that never answers is not kept without end.
  constexpr size_t kMostHeld = 4096;
  if (heldWhilePasting_.size() < kMostHeld) heldWhilePasting_.push_back(std::move(edit));
  return true;
}

// Shows `text` as the composition without touching the edited text, so no delegate is asked and no
// event is sent. An empty string ends the composition.
void TextField::setMarkedText(const std::string& text) {
  if (editing_ && holdWhilePasting([this, text] { setMarkedText(text); })) return;
  if (!editing_ || text == markedText_) return;
  markedText_ = text;
  lineLayout();
  invalidate();
}

void TextField::insertText(const std::string& text) {
  if (!editing_) return;
  if (holdWhilePasting([this, text] { insertText(text); })) return;
  // The delegate or a target called below may drop the last other reference to the field.
  auto keep = shared_from_this();
  // Cleared before the text goes in, or the layout done by replace would count the composition as
  // well as the committed text.
  if (!markedText_.empty()) {
    markedText_.clear();
    invalidate();
  }
  size_t start = 0;
  // For "ab\n" the last round starts at 3, the text's size; it finds an empty piece and no line
  // break, and ends the loop.
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    std::string piece =
        text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    if (!piece.empty()) replace(edit_.selection(), piece);
    if (newline == std::string::npos) break;
    pressedReturn();
    // Return may have ended the editing, and the rest of the text then goes nowhere.
    if (!editing_) break;
    start = newline + 1;
  }
}

void TextField::deleteBackward() {
  if (!editing_) return;
  if (holdWhilePasting([this] { deleteBackward(); })) return;
  ByteRange range = edit_.deletion(TextEditing::Back, TextEditing::Unit::Character);
  // At the start of the text the range is empty, so the delegate is not asked and no event is
  // sent.
  if (range.length > 0) replace(range, "");
}

// Tells whether Return was used. With no delegate and no target for EditingDidEndOnExit it is not,
// and the key can go on elsewhere. A delegate that answers no still uses it up, but the editing
// then continues.
bool TextField::pressedReturn() {
  auto d = delegate();
  bool exits = (allControlEvents() & ControlEventEditingDidEndOnExit) != 0;
  if (!d && !exits) return false;
  if (d && !d->textFieldShouldReturn(*this)) return true;
  if (exits) {
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    resignFirstResponder();
  }
  return true;
}

void TextField::clearTapped() {
  auto keep = shared_from_this();
  // A tap on the button may come before editing has begun. If the field cannot become first
  // responder, the text stays.
  if (!editing_ && !becomeFirstResponder()) return;
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  // The button shows only with text, but the delegate calls just made can have emptied it, and no
  // change may be reported then.
  if (edit_.text().empty()) return;
  edit_.setText("");
  invalidate();
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::selectionChanged() {
  lineLayout();  // scrolls to keep the caret in view
  invalidate();
  // A bare caret move leaves the primary selection alone, so text selected earlier can still be
  // pasted.
  if (!edit_.hasSelection()) return;
  if (Window* w = window()) w->clipboard()->setPrimarySelectionText(edit_.selectedText());
}

void TextField::copySelection() {
  if (!edit_.hasSelection()) return;
  if (Window* w = window()) w->clipboard()->setText(edit_.selectedText());
}

// False when nothing printable is left or replace made no change; pastePrimarySelection relies on
// this. "a\r\n\tb" comes in as "a b": the carriage return adds the space and the two characters
// after it add none.
bool TextField::paste(const std::string& text) {
  // One line: line breaks and tabs become spaces (a run of them one space), other control
  // characters go.
  std::string line;
  bool space = false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!space) line += ' ';
      space = true;
      continue;
    }
    space = false;
    // The comparison is on the unsigned byte, so bytes from 0x80 up pass and multi-byte characters
    // stay whole.
    if (byte < 0x20 || byte == 0x7F) continue;
    line += c;
  }
  if (line.empty()) return false;
  return replace(edit_.selection(), line);
}

void TextField::pasteClipboard() {
  Window* w = window();
  if (w == nullptr) return;
  // A weak reference, so that a reading still under way does not keep a discarded field alive.
  std::weak_ptr<View> weak = weak_from_this();
  // Set before the read starts, so that a reading delivered at once clears it instead of leaving
  // the field holding its input.
  pasting_ = true;
  w->clipboard()->readText([weak](Clipboard::Reading reading) {
    auto field = std::static_pointer_cast<TextField>(weak.lock());
    if (!field) return;
    // Cleared before the replay, or holdWhilePasting would queue the held edits again instead of
    // letting them run.
    field->pasting_ = false;
    // Taken out whole, so that edits held by a paste started during the replay go into an empty
    // queue.
    std::vector<std::function<void()>> held = std::exchange(field->heldWhilePasting_, {});
    // What comes after the editing ended goes nowhere.
    if (field->editing_) {
      if (reading.problem) {
        if (auto d = field->delegate()) d->textFieldCouldNotPaste(*field, *reading.problem);
      } else {
        field->paste(reading.text);
      }
    }
    // Then what was typed after the paste, in order (a key may start another paste).
    for (size_t i = 0; i < held.size(); ++i) {
      if (field->pasting_) {
        // With a letter, a paste and another letter held, the first two run and the paste sets
        // pasting_ again. The last letter goes back to the front of the queue, ahead of what was
        // held since, and waits for the new reading.
        field->heldWhilePasting_.insert(field->heldWhilePasting_.begin(),
                                        std::make_move_iterator(held.begin() + i),
                                        std::make_move_iterator(held.end()));
        break;
      }
      // The held methods test editing_ themselves, so they do nothing once the editing has ended.
      held[i]();
    }
  });
}

// Returns whether the field used the key; false leaves it to others.
bool TextField::keyDown(const KeyEvent& event) {
  if (!editing_ || !event.pressed) return false;
  // A held key counts as used, since what it will do is not known until the paste is over.
  if (holdWhilePasting([this, event] { keyDown(event); })) return true;
  auto keep = shared_from_this();
  const unsigned mods = event.chordModifiers();
  const bool shift = (mods & KeyModifierShift) != 0;
  const bool control = (mods & KeyModifierControl) != 0;
  // Alt and Super belong to the window's shortcuts.
  if (mods & (KeyModifierAlt | KeyModifierSuper)) return false;
  const auto unit = control ? TextEditing::Unit::Word : TextEditing::Unit::Character;
  auto moveCaret = [&](TextEditing::Direction direction, TextEditing::Unit by) {
    // Moving the caret drops an uncommitted composition, which was shown at the old place.
    markedText_.clear();
    edit_.move(direction, by, shift);
    selectionChanged();
    return true;
  };
  auto remove = [&](TextEditing::Direction direction) {
    ByteRange range = edit_.deletion(direction, unit);
    // The key counts as used even with nothing to delete, so Backspace at the start of the text is
    // not passed on.
    if (range.length > 0) replace(range, "");
    return true;
  };
  switch (event.key) {
    case Key::Left:
      return moveCaret(TextEditing::Back, unit);
    case Key::Right:
      return moveCaret(TextEditing::Forward, unit);
    case Key::Home:
      return moveCaret(TextEditing::Back, TextEditing::Unit::Line);
    case Key::End:
      return moveCaret(TextEditing::Forward, TextEditing::Unit::Line);
    case Key::Backspace:
      return remove(TextEditing::Back);
    case Key::Delete:
      // Shift+Delete cuts. Without a selection it deletes nothing, unlike plain Delete, yet still
      // counts as used.
      if (shift && !control) {
        copySelection();
        if (edit_.hasSelection()) replace(edit_.selection(), "");
        return true;
      }
      return remove(TextEditing::Forward);
    case Key::Insert:
      if (shift && !control) {
        pasteClipboard();
        return true;
      }
      if (control && !shift) {
        copySelection();
        return true;
      }
      return false;
    case Key::Return:
      // Shift+Return acts as Return, while Control+Return is left unused.
      return (mods & ~KeyModifierShift) == 0 && pressedReturn();
    case Key::Character:
      // A plain character is not inserted here; text comes in through insertText.
      if (!control) return false;
      switch (event.character) {
        case 'a':
          edit_.selectAll();
          selectionChanged();
          return true;
        case 'c':
          copySelection();
          return true;
        case 'x':
          // Copied first, because replace leaves no selection behind. If the delegate refuses the
          // change, the text stays but the clipboard already has the copy.
          copySelection();
          if (edit_.hasSelection()) replace(edit_.selection(), "");
          return true;
        case 'v':
          pasteClipboard();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool TextField::pastePrimarySelection(Point location) {
  if (!isEnabled()) return false;
  auto keep = shared_from_this();
  // True even when the field refuses to start editing: an enabled field uses up the press in each
  // case.
  if (!editing_ && !becomeFirstResponder()) return true;
  Window* w = window();
  if (w == nullptr) return true;
  std::string text = w->clipboard()->primarySelectionText();
  edit_.moveTo(offsetAtX(location.x), false);
  // A paste that changes the text lays out and redraws by itself; otherwise the caret just moved
  // still has to be brought into view.
  if (!paste(text)) selectionChanged();
  return true;
}

void TextField::touchesBegan(const TouchSet& touches, const Event* event) {
  Control::touchesBegan(touches, event);
  selectingByTouch_ = false;
  // Only a field already editing selects by touch. In one that is not, the caret is placed when
  // the touch ends and editing begins.
  if (!editing_ || !isTracking() || touches.empty()) return;
  Point p = touches[0]->locationInView(this);
  // The button answers 8 points beyond its edges, here as in touchesEnded, so a press meant for it
  // does not move the caret first.
  if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-8, -8).contains(p)) {
    return;
  }
  selectingByTouch_ = true;
  Window* w = window();
  bool extend = w != nullptr && (w->keyModifiers() & KeyModifierShift) != 0;
  markedText_.clear();
  // With Shift the anchor stays, and the selection grows from it to the touch; without it both
  // start here and the drag extends from this point.
  edit_.moveTo(offsetAtX(p.x), extend);
  selectionChanged();
}

void TextField::touchesMoved(const TouchSet& touches, const Event* event) {
  Control::touchesMoved(touches, event);
  if (!selectingByTouch_ || !editing_ || touches.empty()) return;
  edit_.moveTo(offsetAtX(touches[0]->locationInView(this).x), true);
  selectionChanged();
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  // Both flags are read before the base class handles the end of the touch, which may change the
  // tracking state.
  bool wasTracking = isTracking();
  bool selecting = std::exchange(selectingByTouch_, false);
  Control::touchesEnded(touches, event);
  if (!wasTracking || touches.empty() || !isEnabled()) return;
  Point p = touches[0]->locationInView(this);
  if (selecting) return;  // the caret went where the touch began, and followed it
  if (!bounds().contains(p)) return;
  if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-8, -8).contains(p)) {
    clearTapped();
  } else if (becomeFirstResponder()) {
    edit_.moveTo(offsetAtX(p.x), false);
    invalidate();
  }
}

// Drawing -------------------------------------------------------------------------------------

std::string TextField::shownText() const {
  if (!editing_ || markedText_.empty()) return edit_.text();
  ByteRange selected = edit_.selection();
  std::string shown = edit_.text();
  shown.replace(selected.location, selected.length, markedText_);
  return shown;
}

// Although const, this updates scrollX_, and the new offset depends on the one before. Drawing,
// offsetAtX and the edits all call it, so they agree on where the line stands.
TextField::Line TextField::lineLayout() const {
  const Rect& b = bounds();
  auto measurer = TextMeasurer::current();
  const bool composing = editing_ && !markedText_.empty();
  const bool showPlaceholder = edit_.text().empty() && !composing;
  Line line;
  line.area = showPlaceholder ? placeholderRectForBounds(b)
                              : (editing_ ? editingRectForBounds(b) : textRectForBounds(b));
  // Nothing of the text goes under the clear button.
  if (isClearButtonShown()) {
    double end = clearButtonRectForBounds(b).minX() - kClearButtonGap;
    if (line.area.maxX() > end) line.area.size.width = std::max(0.0, end - line.area.x());
  }
  // One line, centred in the field; when that place lies outside the text rectangle, centred in
  // the part of the rectangle inside the field.
  line.height = measurer->lineHeight(font_);
  line.top = b.y() + std::round((b.height() - line.height) / 2);
  // A 20-point line in a field 44 high gets top 12. If the text rectangle covered just 20 to 44,
  // 12 would lie above it, and the line would move to 22, the middle of that part.
  if (line.top < line.area.y() || line.top + line.height > line.area.maxY()) {
    Rect visible = line.area.intersection(b);
    line.top = visible.isEmpty() ? line.area.y()
                                 : visible.y() + std::round((visible.height() - line.height) / 2);
  }
  const double room = line.area.width();
  if (showPlaceholder) {
    double width = measurer->widthOfText(placeholder_, font_);
    line.x = line.area.x();
    if (alignment_ == TextAlignment::Center) line.x += (room - width) / 2;
    if (alignment_ == TextAlignment::Right) line.x += room - width;
    // A hint shown while editing starts just after the caret, clear of it.
    if (editing_ && alignment_ == TextAlignment::Left) line.x += kCaretWidth + kCaretGap;
    scrollX_ = 0;
    return line;
  }
  std::string shown = shownText();
  double width = measurer->widthOfText(shown, font_);
  // The caret needs room as well: while editing, a text 99 wide in a room of 100 already scrolls,
  // or the caret at its end would be cut off. A field not editing never scrolls.
  if (!editing_ || width + kCaretWidth <= room) {
    scrollX_ = 0;
    line.x = line.area.x();
    if (alignment_ == TextAlignment::Center) line.x += (room - width) / 2;
    if (alignment_ == TextAlignment::Right) line.x += room - width;
    return line;
  }
  // A text longer than its room scrolls so that the caret shows, with no room left after it.
  ByteRange selected = edit_.selection();
  // While composing, the caret to keep in view stands at the end of the composition, which begins
  // where the selection begins.
  size_t caret = composing ? selected.location + markedText_.size() : edit_.caret();
  double caretX = measurer->widthOfText(std::string_view(shown).substr(0, caret), font_);
  double scroll = scrollX_;
  // The offset changes only as far as the caret requires. With room 100, width 150 and the caret
  // at the end, it goes from 0 to 52. A caret moved back to 60 leaves it at 52, and one at 40
  // brings it to 40.
  if (caretX - scroll > room - kCaretWidth) scroll = caretX - room + kCaretWidth;
  if (caretX - scroll < 0) scroll = caretX;
  // The upper limit is above zero because the text and caret were found wider than the room. After
  // a deletion it shrinks and draws the text right, closing the gap at the end.
  scroll = std::clamp(scroll, 0.0, width + kCaretWidth - room);
  scrollX_ = scroll;
  line.x = line.area.x() - scroll;
  return line;
}

// Measures the text up to each caret position and takes the nearest, so the result never splits a
// character. Halfway between two positions the earlier wins, because a later one has to be
// strictly nearer.
size_t TextField::offsetAtX(double x) const {
  auto measurer = TextMeasurer::current();
  const Line line = lineLayout();
  const std::string& text = edit_.text();
  TextBoundaries boundaries(text);
  size_t best = 0;
  double bestDistance = -1;
  for (size_t caret : boundaries.carets()) {
    double at = line.x + measurer->widthOfText(std::string_view(text).substr(0, caret), font_);
    double distance = std::abs(at - x);
    if (bestDistance < 0 || distance < bestDistance) {
      best = caret;
      bestDistance = distance;
    }
  }
  return best;
}

void TextField::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  const Rect& b = bounds();
  if (background_) {
    background_->drawInRect(cr, b);
  } else if (borderStyle_ != TextBorderStyle::None) {
    cairo_save(cr);
    // A stroke lies half on each side of its path, so the half-point inset keeps the 1-point
    // border inside the bounds.
    cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  auto measurer = TextMeasurer::current();
  const bool composing = editing_ && !markedText_.empty();
  const bool showPlaceholder = edit_.text().empty() && !composing;
  const Line line = lineLayout();
  cairo_save(cr);
  // A scrolled line reaches past the text area on one side or both, and the clip hides what sticks
  // out.
  cairo_rectangle(cr, line.area.x(), line.area.y(), line.area.width(), line.area.height());
  cairo_clip(cr);
  if (showPlaceholder) {
    if (!placeholder_.empty()) {
      placeholderColor_.setSource(cr);
      measurer->drawLine(cr, placeholder_, font_, {line.x, line.top});
    }
    if (editing_) {
      // With left alignment the caret stands at the area's edge, and lineLayout has started the
      // hint 4 points further on, clear of it.
      double caretX = alignment_ == TextAlignment::Left
                          ? line.area.x()
                          : line.x + measurer->widthOfText(placeholder_, font_) / 2;
      kCaretColor.setSource(cr);
      cairo_rectangle(cr, caretX, line.top, kCaretWidth, line.height);
      cairo_fill(cr);
    }
  } else if (!editing_) {
    textColor_.setSource(cr);
    // Outside editing a text too wide for its area is shortened at its tail instead of scrolled.
    if (measurer->widthOfText(edit_.text(), font_) > line.area.width()) {
      measurer->drawText(cr, edit_.text(), font_,
                         Rect(line.area.x(), line.top, line.area.width(), line.height), alignment_,
                         LineBreakMode::TruncateTail, 1);
    } else {
      measurer->drawLine(cr, edit_.text(), font_, {line.x, line.top});
    }
  } else {
    const ByteRange selected = edit_.selection();
    const std::string& text = edit_.text();
    // Painted before the text so that it lies beneath the letters, and left out while composing,
    // when the composition covers the selected part.
    if (selected.length > 0 && !composing) {
      double from =
          measurer->widthOfText(std::string_view(text).substr(0, selected.location), font_);
      double to = measurer->widthOfText(std::string_view(text).substr(0, selected.end()), font_);
      kSelectionColor.setSource(cr);
      cairo_rectangle(cr, line.x + from, line.top, to - from, line.height);
      cairo_fill(cr);
    }
    std::string shown = shownText();
    textColor_.setSource(cr);
    measurer->drawLine(cr, shown, font_, {line.x, line.top});
    // Text and shown line are the same up to the start of the selection, so this width holds for
    // both.
    double beforeMarked =
        measurer->widthOfText(std::string_view(text).substr(0, selected.location), font_);
    if (composing) {
      // The composition, underlined, where it will be committed.
      double markedWidth = measurer->widthOfText(markedText_, font_);
      cairo_rectangle(cr, line.x + beforeMarked, line.top + line.height - 1, markedWidth, 1);
      cairo_fill(cr);
    }
    // A selection shows no caret unless a composition stands in its place; the caret then follows
    // the composition.
    if (selected.length == 0 || composing) {
      double caretX =
          line.x + beforeMarked + (composing ? measurer->widthOfText(markedText_, font_) : 0);
      kCaretColor.setSource(cr);
      cairo_rectangle(cr, caretX, line.top, kCaretWidth, line.height);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);

  // Drawn after the clip is lifted, since the text area ends to the left of the button.
  if (isClearButtonShown()) {
    Rect c = clearButtonRectForBounds(b);
    cairo_save(cr);
    cairo_arc(cr, c.midX(), c.midY(), c.width() / 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.72);
    cairo_fill(cr);
    // The cross reaches a fifth of the width to each side of the centre: 4 points in a button 20
    // wide.
    double d = c.width() * 0.2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, c.midX() - d, c.midY() - d);
    cairo_line_to(cr, c.midX() + d, c.midY() + d);
    cairo_move_to(cr, c.midX() + d, c.midY() - d);
    cairo_line_to(cr, c.midX() - d, c.midY() + d);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

}  // namespace ui
