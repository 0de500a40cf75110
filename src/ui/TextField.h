#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/TextEditing.h"
#include "ui/TextTypes.h"

namespace ui {

class TextField;

// Asked and told about a text field's editing. Every question answers yes by default.
// Main loop only.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return (void)field, true; }
  virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldEndEditing(TextField& field) { return (void)field, true; }
  virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
  // Before typed text replaces `range` (an insertion has length 0, a deletion an empty text).
  virtual bool textFieldShouldChangeCharacters(TextField& field, ByteRange range,
                                               const std::string& replacement) {
    return (void)field, (void)range, (void)replacement, true;
  }
  // Typed or pasted text was cut short, or refused, at the field's maximum length.
  virtual void textFieldDidReachMaximumLength(TextField& field) { (void)field; }
  // A paste found nothing it could paste, for the reason given (a sentence for the user: the
  // clipboard's text is too large, or its holder did not hand it over).
  virtual void textFieldCouldNotPaste(TextField& field, const std::string& problem) {
    (void)field, (void)problem;
  }
  // Before the clear button empties the field.
  virtual bool textFieldShouldClear(TextField& field) { return (void)field, true; }
  // When the return key is pressed.
  virtual bool textFieldShouldReturn(TextField& field) { return (void)field, true; }
};

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };

// One line of editable text, edited as desktop fields are. A tap (or Tab) makes it first
// responder (editing), which brings up the keyboard, with the caret at the tap (at the end for
// Tab). Typed text replaces the selection at the caret (an input method's composition shows
// underlined there until it is committed). Keys while editing: Left and Right move the caret (by
// word with Ctrl), Home and End to the ends, Shift with any of them selects; Ctrl+A selects all;
// Backspace and Delete remove the selection or the character (word with Ctrl) before or after the
// caret; Ctrl+C / Ctrl+Insert copy, Ctrl+X / Shift+Delete cut and Ctrl+V / Shift+Insert paste
// through the window's clipboard (pasted line breaks and tabs become spaces; a clipboard held by
// another program is pasted when its text arrives, at the selection then, and one that cannot be
// pasted is said to the delegate); Return asks the
// delegate (a field without a delegate or exit action leaves Return to others, so that a dialog's
// default button takes it). A touch places the caret, a drag selects, Shift extends the selection.
// Selected text becomes the desktop's primary selection, which a middle click pastes at the
// pointer. The text and caret stay inside the text rectangle, which ends where the shown clear
// button begins; a long text scrolls to keep the caret in view. The delegate hears, in this order
// over one editing session: should begin, did begin, should change (per typed text or delete),
// should clear (clear button), should return (return key), should end, did end. A tap on the shown
// clear button of a field that is not editing begins editing first. Setting the text in code asks
// nobody. The control events EditingDidBegin, EditingChanged, EditingDidEnd and
// EditingDidEndOnExit (return key, when the delegate agrees; the field then resigns if that event
// has actions) are sent after the delegate calls. The rectangles of the text, the placeholder,
// the text while editing and the clear button are virtual, for subclasses to move. The delegate
// is a weak reference. Main loop only.
class TextField : public Control {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::TextEntry; }
  std::string accessibilityText() const override { return edit_.text(); }
  static constexpr double kClearButtonSize = 19;

  explicit TextField(const Rect& frame = Rect());

  const std::string& text() const { return edit_.text(); }
  // Replaces the text; the caret goes to its end.
  void setText(std::string text);
  // The selection (empty at the caret), in bytes of the text.
  ByteRange selectedRange() const { return edit_.selection(); }
  // Where the caret stands, in bytes of the text (an end of the selection when there is one).
  size_t caretLocation() const { return edit_.caret(); }
  // Selects `range` (clamped to the text), the caret at its end.
  void setSelectedRange(ByteRange range);
  // The most characters (Unicode code points) the text may hold; 0 (the default): no limit.
  // Typed or pasted text that would pass it is cut to fit, between characters as the caret
  // moves (the delegate is asked about the cut text, and hears textFieldDidReachMaximumLength);
  // text set in code is cut silently. Setting it cuts nothing already there.
  size_t maximumLength() const { return maximumLength_; }
  void setMaximumLength(size_t characters) { maximumLength_ = characters; }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  const Color& placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  // Drawn stretched over the bounds (nine-slice when resizable).
  const std::shared_ptr<Image>& background() const { return background_; }
  void setBackground(std::shared_ptr<Image> image);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalization_ = type; }

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // True while the field is first responder.
  bool isEditing() const { return editing_; }
  // Whether the clear button shows now (by its mode, the editing state and a non-empty text).
  bool isClearButtonShown() const;

  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const;
  virtual Rect editingRectForBounds(const Rect& bounds) const;
  virtual Rect clearButtonRectForBounds(const Rect& bounds) const;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool showsKeyboard() const override { return true; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // While editing: drawn underlined after the text, where the caret is, until committed.
  void setMarkedText(const std::string& text) override;
  const std::string& markedText() const { return markedText_; }
  bool handlesTapsItself() const override { return isEnabled(); }
  bool keyDown(const KeyEvent& event) override;
  bool pastePrimarySelection(Point location) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 protected:
  bool shouldBecomeFirstResponder() override;
  bool shouldResignFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  // Where the line of text goes: the rectangle it is cut to, the top of the line, its height,
  // and where the text (the placeholder, when it shows) starts. Keeps the caret in view.
  struct Line {
    Rect area;
    double top = 0;
    double height = 0;
    double x = 0;
  };
  Line lineLayout() const;
  // The text as shown: the composition in place of the selection.
  std::string shownText() const;
  // The caret position nearest to `x` (the field's coordinates).
  size_t offsetAtX(double x) const;
  // Asks the delegate, then replaces `range`; false when refused.
  bool replace(ByteRange range, const std::string& replacement);
  // `text` cut so that the field's text, with `range` replaced by it, keeps to the maximum
  // length; nullopt when it is not cut.
  std::optional<std::string> cutToFit(ByteRange range, std::string_view text) const;
  bool pressedReturn();
  void clearTapped();
  void selectionChanged();
  void copySelection();
  bool paste(const std::string& text);
  // Reads the window's clipboard and pastes its text when it comes, if the field still edits.
  void pasteClipboard();

  TextEditing edit_;
  std::string markedText_;
  std::string placeholder_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  Color placeholderColor_ = Color::white(0.7);
  TextAlignment alignment_ = TextAlignment::Left;
  std::shared_ptr<Image> background_;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
  std::weak_ptr<TextFieldDelegate> delegate_;
  size_t maximumLength_ = 0;
  bool editing_ = false;
  // While the clipboard's text is on its way, what the user types after the paste waits for it,
  // so that keys take effect in the order they were pressed (a paste then Return asks the pasted
  // question). Bounded: the clipboard answers or is given up within seconds.
  bool pasting_ = false;
  std::vector<std::function<void()>> heldWhilePasting_;
  // Holds `edit` while a paste is on its way (true), else leaves it to the caller (false).
  bool holdWhilePasting(std::function<void()> edit);
  // How far a text longer than its rectangle is scrolled left, in points.
  mutable double scrollX_ = 0;
  // A touch that began while editing places the caret and selects as it moves.
  bool selectingByTouch_ = false;
};

}  // namespace ui
