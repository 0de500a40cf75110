#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

enum class ButtonType { Custom, System };

// A control with a title, an image and a background image for each state. A state without its
// own value shows the normal state's. While highlighted, an image or background image that was
// not given for the highlighted state is drawn darker (adjustsImageWhenHighlighted, the default);
// while disabled, one not given for the disabled state is drawn faded. The image sits left of the
// title; both are placed in the bounds less the content insets by the content alignment, each in
// its own area moved by its own insets. Main loop only.
//
//   auto button = Button::buttonWithType(ButtonType::Custom);
//   button->setBackgroundImage(Image::named("grey-button")->stretchable(10, 0),
//   ControlStateNormal); button->setTitle("Show 3 more results", ControlStateNormal);
class Button : public Control {
 public:
  explicit Button(const Rect& frame = Rect(), ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> buttonWithType(ButtonType type);

  ButtonType buttonType() const { return type_; }

  // Per-state values; nullopt / nullptr removes the state's own value.
  void setTitle(std::optional<std::string> title, unsigned state);
  std::optional<std::string> title(unsigned state) const;
  void setTitleColor(std::optional<Color> color, unsigned state);
  Color titleColor(unsigned state) const;
  void setImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> image(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> backgroundImage(unsigned state) const;

  // The values for the current state.
  std::string currentTitle() const { return title(state()).value_or(""); }
  Color currentTitleColor() const { return titleColor(state()); }
  std::shared_ptr<Image> currentImage() const { return image(state()); }
  std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImage(state()); }

  // The label that shows the title (font, alignment, line breaks) and the view of the image.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  void setTitleFont(const Font& font);

  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool value);
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool value);

  // Space and Return, while it has the focus, act as a tap (its TouchUpInside actions).
  bool keyDown(const KeyEvent& event) override;
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static const T* lookup(const std::map<unsigned, T>& values, unsigned state);
  // The image to show for a per-state table, darkened or faded as the state asks.
  std::shared_ptr<Image> adjusted(const std::map<unsigned, std::shared_ptr<Image>>& values) const;
  void refresh();

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, std::shared_ptr<Image>> images_;
  std::map<unsigned, std::shared_ptr<Image>> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
  bool adjustsWhenHighlighted_ = true;
  bool adjustsWhenDisabled_ = true;
  bool subviewsAdded_ = false;
  std::string lastTitle_;
};

// A darker copy of `image` (a third of black over its opaque parts), as highlighted art shows.
std::shared_ptr<Image> darkenedImage(const std::shared_ptr<Image>& image);

}  // namespace ui
