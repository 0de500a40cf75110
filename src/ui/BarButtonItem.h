#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/Appearance.h"
#include "ui/Control.h"
#include "ui/Image.h"
#include "ui/TitleTextAttributes.h"

namespace ui {

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// A button of a navigation bar: a title or an image with an action, or a custom view the bar
// shows as it is. The bar makes the button's view; the item only describes it. Main loop only.
//
//   auto about = std::make_shared<BarButtonItem>(Image::named("back_options"),
//                                                BarButtonItemStyle::Bordered,
//                                                BarButtonItem::target(weak, &Screen::showAbout));
class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  // Class-wide title attributes per control state (see Appearance).
  struct AppearanceProxy {
    void setTitleTextAttributes(const TitleTextAttributes& attributes, unsigned state) {
      titleAttributes[state] = attributes;
    }
    std::map<unsigned, TitleTextAttributes> titleAttributes;
  };

  BarButtonItem(std::string title, BarButtonItemStyle style, Action action = {});
  BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action = {});
  explicit BarButtonItem(std::shared_ptr<View> customView);

  // An action on an object that may go away first: nothing happens once it has.
  template <class T>
  static Action target(std::weak_ptr<T> target, void (T::*method)(BarButtonItem&)) {
    return [target = std::move(target), method](BarButtonItem& item) {
      if (auto t = target.lock()) ((*t).*method)(item);
    };
  }

  // Settings for the items of every bar, or of bars that are (or lie in) a `Container`.
  static AppearanceProxy& appearance() {
    return Appearance<AppearanceProxy>::shared().forClass<View>();
  }
  template <class Container>
  static AppearanceProxy& appearanceWhenContainedIn() {
    return Appearance<AppearanceProxy>::shared().forClassContainedIn<View, Container>();
  }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle style) { style_ = style; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const Action& action() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label);

  // The item's own title attributes for a control state.
  void setTitleTextAttributes(const TitleTextAttributes& attributes, unsigned state);
  TitleTextAttributes titleTextAttributes(unsigned state) const;
  // The attributes the item's title has when shown in `bar`: the appearances that apply to the
  // bar, then the item's own.
  TitleTextAttributes effectiveTitleTextAttributes(unsigned state, const View& bar) const;

  // What a tap on the item's button does: runs the action, if any and enabled.
  void performAction();

  // Called by the bar that shows the item, so that changes reach it.
  void setChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }

 private:
  void changed();

  std::string title_;
  std::shared_ptr<Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::shared_ptr<View> customView_;
  bool enabled_ = true;
  Action action_;
  std::string accessibilityLabel_;
  std::map<unsigned, TitleTextAttributes> titleAttributes_;
  std::function<void()> changed_;
};

}  // namespace ui
