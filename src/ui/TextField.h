#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/TextTypes.h"

namespace ui {

class TextField;

// A range of a text field's text, in bytes of its UTF-8 text.
struct ByteRange {
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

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
  // Before the clear button empties the field.
  virtual bool textFieldShouldClear(TextField& field) { return (void)field, true; }
  // When the return key is pressed.
  virtual bool textFieldShouldReturn(TextField& field) { return (void)field, true; }
};

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };

// One line of editable text. A tap makes it first responder (editing), which brings up the
// keyboard; typed text is appended at the end (an input method's composition shows underlined
// there until it is committed), the delete key removes the last
// character, the return key asks the delegate. The delegate hears, in this order over one
// editing session: should begin, did begin, should change (per typed text or delete), should
// clear (clear button), should return (return key), should end, did end. A tap on the shown
// clear button of a field that is not editing begins editing first. Setting the text in code asks
// nobody. The control events EditingDidBegin, EditingChanged, EditingDidEnd and
// EditingDidEndOnExit (return key, when the delegate agrees; the field then resigns if that event
// has actions) are sent after the delegate calls. The rectangles of the text, the placeholder,
// the text while editing and the clear button are virtual, for subclasses to move. The delegate
// is a weak reference. Main loop only.
class TextField : public Control {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::TextEntry; }
  std::string accessibilityText() const override { return text_; }
  static constexpr double kClearButtonSize = 19;

  explicit TextField(const Rect& frame = Rect());

  const std::string& text() const { return text_; }
  void setText(std::string text);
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
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 protected:
  bool shouldBecomeFirstResponder() override;
  bool shouldResignFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void replace(ByteRange range, const std::string& replacement);
  void pressedReturn();
  void clearTapped();

  std::string text_;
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
  bool editing_ = false;
};

}  // namespace ui
