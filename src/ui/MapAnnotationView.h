#pragma once

#include <memory>
#include <string>

#include "ui/Image.h"
#include "ui/MapAnnotation.h"
#include "ui/View.h"

namespace ui {

// The view that marks one annotation on a map: its image, centred on the annotation's point and
// moved by centerOffset. A map view keeps views it no longer shows for reuse by their reuse
// identifier (MapView::dequeueReusableAnnotationViewWithIdentifier). Touches go on to the map
// view, which selects the annotation on a tap and then shows its callout when canShowCallout.
// Main loop only.
//
//   auto pin = std::make_shared<MapAnnotationView>(annotation, "point");
//   pin->setImage(Image::named("map_pin"));
//   pin->setCanShowCallout(true);
class MapAnnotationView : public View {
 public:
  MapAnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);

  const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
  void setAnnotation(std::shared_ptr<MapAnnotation> annotation);
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // The picture; setting one sizes the view to it.
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  // Where the view's centre lies from the annotation's point, in points.
  Point centerOffset() const { return centerOffset_; }
  void setCenterOffset(Point offset);
  // Where the callout's arrow points from the top centre of the view, in points.
  Point calloutOffset() const { return calloutOffset_; }
  void setCalloutOffset(Point offset) { calloutOffset_ = offset; }
  bool canShowCallout() const { return canShowCallout_; }
  void setCanShowCallout(bool value) { canShowCallout_ = value; }
  // A view at the right of the callout (nullptr: none).
  const std::shared_ptr<View>& rightCalloutAccessoryView() const { return rightAccessory_; }
  void setRightCalloutAccessoryView(std::shared_ptr<View> view) {
    rightAccessory_ = std::move(view);
  }

  bool isSelected() const { return selected_; }
  // Set by the map view.
  void setSelected(bool selected) { selected_ = selected; }

  // Clears the per-use state before the view is handed out again.
  virtual void prepareForReuse();

  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  std::shared_ptr<MapAnnotation> annotation_;
  std::string reuseIdentifier_;
  std::shared_ptr<Image> image_;
  Point centerOffset_;
  Point calloutOffset_;
  bool canShowCallout_ = false;
  bool selected_ = false;
  std::shared_ptr<View> rightAccessory_;
};

}  // namespace ui
