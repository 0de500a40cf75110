#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Appearance.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"
#include "ui/TitleTextAttributes.h"
#include "ui/View.h"

namespace ui {

// The bar at the top of a navigation stack. It shows the top item: the title view or the title
// (centred), the left button or, when an item lies below, a back button, and the right button
// (a left or right item of a bordered or done style with a title shows it on a rounded plate, as
// a button, not as bare text). Behind them lies the background view (subviews()[0]), which reaches
// up under the status bar when the bar sits below it and draws the background image or, without
// one, the bar tint; its first subview is the tint fill, its second the shadow image under the
// bar's bottom edge (a thin grey line without one). Title attributes come from the appearances that
// apply to the bar's class (see Appearance), read when the bar lays out, then from the bar's own.
// Touches that land on the bar and on no button stop at the bar. Main loop only.
//
//   auto bar = std::make_shared<NavigationBar>(Rect(0, 20, 320, 44));
//   bar->setBarTintColor(Color::white());
//   bar->pushNavigationItem(item, false);
class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  // Space between the screen edges and the bar buttons.
  static constexpr double kButtonMargin = 8;
  static constexpr double kDefaultTitleSize = 17;
  // A bordered (or done) item's title stands on a rounded plate this tall.
  static constexpr double kBorderedButtonHeight = 30;

  // Class-wide settings of bars (see Appearance).
  struct AppearanceProxy {
    void setTitleTextAttributes(const TitleTextAttributes& attributes) {
      titleAttributes = attributes;
    }
    std::optional<TitleTextAttributes> titleAttributes;
  };

  explicit NavigationBar(const Rect& frame = Rect(0, 0, 320, kHeight));

  // Settings for every bar of class `Bar`, or of class `Bar` inside a view of class `Container`.
  template <class Bar = NavigationBar>
  static AppearanceProxy& appearance() {
    return Appearance<AppearanceProxy>::shared().forClass<Bar>();
  }
  template <class Bar, class Container>
  static AppearanceProxy& appearanceWhenContainedIn() {
    return Appearance<AppearanceProxy>::shared().forClassContainedIn<Bar, Container>();
  }

  // Fill of the bar where no background image is set (nullopt: the default light grey).
  const std::optional<Color>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<Color> color);
  // Colour of the buttons' titles and the back arrow (nullopt: the default blue).
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);
  Color effectiveTintColor() const;

  const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(const TitleTextAttributes& attributes);
  // The appearances that apply to this bar, oldest first, then the bar's own attributes.
  TitleTextAttributes effectiveTitleTextAttributes() const;

  // For the default bar metrics. A resizable image fills the background; another is drawn at its
  // own size from the top-left corner of the background (which starts under the status bar).
  const std::shared_ptr<Image>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<Image> image);
  const std::shared_ptr<Image>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<Image> image);

  // How far the background reaches above the bar (the status bar's height when the bar sits
  // under it, else 0). Set by the navigation controller.
  double backgroundExtension() const { return extension_; }
  void setBackgroundExtension(double points);

  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }

  // The stack of items; the last is shown.
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);
  void pushNavigationItem(const std::shared_ptr<NavigationItem>& item, bool animated);
  std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);
  std::shared_ptr<NavigationItem> topItem() const;
  std::shared_ptr<NavigationItem> backItem() const;

  // What the back button does; without a handler it pops the top item.
  void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }

  // The views that show the top item now (nullptr when absent), for hosts and tests.
  std::shared_ptr<View> leftView() const { return leftView_; }
  std::shared_ptr<View> rightView() const { return rightView_; }
  std::shared_ptr<View> shownTitleView() const { return titleShown_; }
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void didMoveToWindow() override;

 private:
  void itemsChanged();
  void rebuildItemViews();
  std::shared_ptr<View> makeButton(const std::shared_ptr<BarButtonItem>& item);
  std::shared_ptr<View> makeBackButton(const NavigationItem& below);
  // Puts the title of a left or right item of a bordered style on its plate.
  void giveBorderIfBordered(const BarButtonItem& item, const std::shared_ptr<View>& view);
  void goBack();

  std::optional<Color> barTintColor_;
  std::optional<Color> tintColor_;
  TitleTextAttributes titleAttributes_;
  std::shared_ptr<Image> backgroundImage_;
  std::shared_ptr<Image> shadowImage_;
  double extension_ = 0;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> tintView_;
  std::shared_ptr<ImageView> backgroundImageView_;
  std::shared_ptr<ImageView> shadowView_;
  std::shared_ptr<Label> titleLabel_;
  std::vector<std::shared_ptr<NavigationItem>> items_;
  std::shared_ptr<View> leftView_;
  std::shared_ptr<View> rightView_;
  std::shared_ptr<View> titleShown_;
  bool itemsDirty_ = true;
  std::shared_ptr<BarButtonItem> backButtonItem_;
  std::function<void()> backHandler_;
};

}  // namespace ui
