/*
 * Builds the bottom bar's views once, in the constructor, and afterwards only switches pictures
 * and animates the voice meter in and out. The browser box and the meter occupy the same place
 * left of the narrowed query field, so both start hidden and transparent, and whoever shows one
 * has to move the field aside. The animations hold the views themselves rather than the toolbar,
 * so they can finish after the toolbar is gone.
 */
#include "app/main/ZubMainToolbar.h"

#include "app/conversation/ZubConversationRepeaterView.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubVoiceMeterView.h"
#include "platform/StringTable.h"
#include "ui/Image.h"
#include "ui/ImageView.h"

namespace {

// An image view showing `name` at its own size at the origin.
std::shared_ptr<ui::ImageView> naturalImageView(const char* name) {
  auto image = ui::Image::named(name);
  auto view = std::make_shared<ui::ImageView>(image);
  // A missing image gives an empty frame instead of a failure.
  ui::Size size = image ? image->size() : ui::Size();
  view->setFrame(ui::Rect(0, 0, size.width, size.height));
  return view;
}

// A browser-box button drawn with the background images `normal`, `highlighted` and (when
// given) `disabled`, labelled with the localized `label`.
std::shared_ptr<ui::Button> browserButton(double x, const char* normal, const char* highlighted,
                                          const char* disabled, const char* label) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // The box is 45 high and sits at y 3 in the bar. From -3 with height 50 the button covers the
  // bar's y 0 to 50, its full height.
  button->setFrame(ui::Rect(x, -3, 44, 50));
  button->setBackgroundImage(ui::Image::named(normal), ui::ControlStateNormal);
  button->setBackgroundImage(ui::Image::named(highlighted), ui::ControlStateHighlighted);
  // Null is passed for buttons that get no picture of their own for the disabled state.
  if (disabled) button->setBackgroundImage(ui::Image::named(disabled), ui::ControlStateDisabled);
  button->setAccessibilityLabel(platform::StringTable::localizedString(label));
  button->setIsAccessibilityElement(true);
  button->setAccessibilityTraits(ui::AccessibilityTraitButton);
  return button;
}

}  // namespace

ZubMainToolbar::ZubMainToolbar() {
  // The width of 320 is only a starting value; the mask lets the bar follow its superview,
  // anchored at the bottom.
  view_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kHeight));
  view_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
  auto background = naturalImageView("bottom-bar");
  background->setAutoresizingMask(ui::FlexibleWidth);
  view_->addSubview(background);

  browserBox_ = std::make_shared<ui::View>(ui::Rect(80, 3, 175, 45));
  browserBox_->setBackgroundColor(ui::Color::clear());
  browserBox_->setOpaque(false);
  // Hidden as well as transparent: the alpha is what a fade changes, while the hidden flag takes
  // the box out of use altogether.
  browserBox_->setHidden(true);
  browserBox_->setAlpha(0);
  browserBox_->addSubview(naturalImageView("web-background"));
  backButton_ = browserButton(6, "back", "back-active", "back-disabled", "BUTTON_BACK");
  backButton_->setEnabled(false);
  forwardButton_ =
      browserButton(57, "forward", "forward-active", "forward-disabled", "BUTTON_FORWARD");
  forwardButton_->setEnabled(false);
  // Stop and reload lie on the same spot at x 108, so one of the two has to be hidden; the bar
  // starts with stop.
  stopButton_ = browserButton(108, "stop", "stop-active", nullptr, "BUTTON_STOP_LABEL");
  refreshButton_ = browserButton(108, "refresh", "refresh-active", nullptr, "BUTTON_RELOAD");
  refreshButton_->setHidden(true);
  for (const auto& button : {backButton_, forwardButton_, stopButton_, refreshButton_}) {
    browserBox_->addSubview(button);
  }
  backButton_->addKeyEquivalent(ui::KeyChord{ui::Key::Left, 0, ui::KeyModifierAlt});
  forwardButton_->addKeyEquivalent(ui::KeyChord{ui::Key::Right, 0, ui::KeyModifierAlt});
  refreshButton_->addKeyEquivalent(ui::KeyChord{ui::Key::F5});
  refreshButton_->addKeyEquivalent(ui::KeyChord{ui::Key::Character, 'r', ui::KeyModifierControl});
  browserBox_->setFocusOrder(kBrowserFocusOrder);
  view_->addSubview(browserBox_);

  microphoneView_ = ZubVoiceMeterView::voiceMeterView();
  ui::Rect meter = microphoneView_->frame();
  // Only the meter's position is set here; its size is the one it was made with.
  microphoneView_->setFrame(ui::Rect(80, 3, meter.size.width, meter.size.height));
  microphoneView_->setHidden(true);
  microphoneView_->setAlpha(0);
  view_->addSubview(microphoneView_);

  recordButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  recordButton_->setFrame(ui::Rect(6, 3, 74, 45));
  recordButton_->setImage(ui::Image::named("bar-mic-off"), ui::ControlStateNormal);
  // Needs recordButton_ to exist already, since it sets the pictures on it directly.
  setRecordButtonActiveImage("bar-mic-pending");
  recordButton_->setAccessibilityLabel(platform::StringTable::localizedString("A11Y_LISTEN_L"));
  recordButton_->setAccessibilityHint(platform::StringTable::localizedString("A11Y_LISTEN_H"));
  recordButton_->setIsAccessibilityElement(true);
  recordButton_->setAccessibilityTraits(ui::AccessibilityTraitButton);
  recordButton_->setFocusOrder(kRecordFocusOrder);
  view_->addSubview(recordButton_);

  queryTextField_ = std::make_shared<ZubTextField>(ui::Rect(kFieldX, 3, kFieldWidth, 45));
  queryTextField_->setAutoresizingMask(ui::FlexibleLeftMargin);
  // Without the picture the field simply has no background.
  if (auto field = ui::Image::named("bar-text"))
    queryTextField_->setBackground(field->stretchable(16, 0));
  queryTextField_->setPlaceholder(platform::StringTable::localizedString("QUERY_HINT"));
  queryTextField_->setFont(ui::Font::systemFont(15));
  queryTextField_->setClearButtonMode(ui::TextFieldViewMode::Always);
  queryTextField_->setBorderStyle(ui::TextBorderStyle::None);
  queryTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
  queryTextField_->setReturnKeyType(ui::ReturnKeyType::Go);
  // A question is as long as the conversation shows one whole, and no longer.
  queryTextField_->setMaximumLength(ZubConversationRepeaterView::kMaximumQuestionCharacters);
  queryTextField_->setAccessibilityTraits(ui::AccessibilityTraitSearchField);
  queryTextField_->setAccessibilityLabel(platform::StringTable::localizedString("QUERY_HINT"));
  queryTextField_->setIsAccessibilityElement(true);
  queryTextField_->setFocusOrder(kFieldFocusOrder);
  view_->addSubview(queryTextField_);

  // Added after the field, so it is drawn on top of it. It takes no touches, which lets a tap
  // reach the field below, and it is no accessibility element, so a screen reader meets the field
  // alone. Long text loses its beginning, which keeps the latest words in sight.
  queryTextLabel_ = std::make_shared<ui::Label>(ui::Rect(87, 13, 196, 19));
  queryTextLabel_->setBackgroundColor(ui::Color::clear());
  queryTextLabel_->setOpaque(false);
  queryTextLabel_->setNumberOfLines(1);
  queryTextLabel_->setLineBreakMode(ui::LineBreakMode::TruncateHead);
  queryTextLabel_->setFont(ui::Font::systemFont(15));
  queryTextLabel_->setUserInteractionEnabled(false);
  queryTextLabel_->setIsAccessibilityElement(false);
  view_->addSubview(queryTextLabel_);
}

void ZubMainToolbar::setRecordButtonActiveImage(const char* name) {
  auto image = ui::Image::named(name);
  // The combined state is set explicitly too, so the button keeps the active picture when it is
  // pressed while selected.
  for (unsigned state : {unsigned(ui::ControlStateHighlighted), unsigned(ui::ControlStateSelected),
                         unsigned(ui::ControlStateHighlighted | ui::ControlStateSelected)}) {
    recordButton_->setImage(image, state);
  }
}

// Static, so that the animation blocks can move the field without holding the toolbar.
void ZubMainToolbar::moveQueryField(ui::View& field, double x, double width) {
  ui::Rect frame = field.frame();
  field.setFrame(ui::Rect(x, frame.origin.y, width, frame.size.height));
}

void ZubMainToolbar::showVoiceMeter() {
  setRecordButtonActiveImage("bar-mic-pending");
  // The hint goes before the field narrows to 75 points, where it would have little room.
  queryTextField_->setPlaceholder("");
  // Has to come before the fade: a hidden view would stay invisible whatever its alpha.
  microphoneView_->setHidden(false);
  ui::View::animateWithDuration(
      kAnimation, 0, ui::AnimationOptionNone, [field = queryTextField_, meter = microphoneView_] {
        // The field's right edge stays put: 241 + 75 and 80 + 236 both make 316. Only the left
        // edge moves to make room for the meter.
        moveQueryField(*field, kFieldXBesideMeter, kFieldWidthBesideMeter);
        meter->setAlpha(1);
      });
}

void ZubMainToolbar::hideVoiceMeter(bool besideBrowser) {
  setRecordButtonActiveImage("bar-mic-pending");
  ui::View::animateWithDuration(
      kAnimation, 0, ui::AnimationOptionNone,
      [field = queryTextField_, meter = microphoneView_, besideBrowser] {
        meter->setAlpha(0);
        if (!besideBrowser) moveQueryField(*field, kFieldX, kFieldWidth);
      },
      [field = queryTextField_, meter = microphoneView_, besideBrowser](bool finished) {
        // A fade that did not run to its end, for example because the meter is being shown again,
        // must not hide the meter.
        if (finished) meter->setHidden(true);
        if (!besideBrowser) {
          // The hint comes back at the end of the animation, not while the field is still narrow.
          field->setPlaceholder(platform::StringTable::localizedString("QUERY_HINT"));
        }
      });
}
