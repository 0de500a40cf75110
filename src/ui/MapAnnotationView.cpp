/*
 * Sizes an annotation's view to its image and draws the image over its bounds. A change of
 * annotation, image or centre offset asks the superview, if there is one, to lay out again.
 */
#include "ui/MapAnnotationView.h"

namespace ui {

MapAnnotationView::MapAnnotationView(std::shared_ptr<MapAnnotation> annotation,
                                     std::string reuseIdentifier)
    : View(Rect()),
      annotation_(std::move(annotation)),
      reuseIdentifier_(std::move(reuseIdentifier)) {
  setOpaque(false);
  setBackgroundColor(Color::clear());
}

void MapAnnotationView::setAnnotation(std::shared_ptr<MapAnnotation> annotation) {
  annotation_ = std::move(annotation);
  if (auto map = superview()) map->setNeedsLayout();
}

void MapAnnotationView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  // Read before the bounds change and set again after, so the view keeps its centre at the new
  // size.
  Point c = center();
  Size size = image_ ? image_->size() : Size();
  setBounds(Rect(0, 0, size.width, size.height));
  setCenter(c);
  setNeedsDisplay();
  if (auto map = superview()) map->setNeedsLayout();
}

void MapAnnotationView::setCenterOffset(Point offset) {
  centerOffset_ = offset;
  if (auto map = superview()) map->setNeedsLayout();
}

// Only the selection is cleared: the image, offsets and callout settings carry over to the next
// use.
void MapAnnotationView::prepareForReuse() { selected_ = false; }

void MapAnnotationView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (image_) image_->drawInRect(cr, bounds());
}

}  // namespace ui
