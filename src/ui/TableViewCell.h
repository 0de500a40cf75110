#pragma once

#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

enum class TableViewCellSelectionStyle { None, Blue, Gray };
// Custom: the row's subviews are the owner's own. Default: a text label (and an image view at its
// left when it has an image) laid out inside the content view, made on first use.
enum class TableViewCellStyle { Custom, Default };

class ImageView;
class Label;

// One row of a table: a content view for the row's own subviews, optional background and
// selected-background views, and an accessory view at the right. Selection and highlight are
// stored in the cell first and then passed on to the descendants that show them (labels, image
// views, controls) through View::showRowHighlight, which a descendant may decline. A table reuses
// cells by their reuse identifier and calls prepareForReuse before handing one out again. Main loop
// only.
//
//   auto cell = table->dequeueReusableCellWithIdentifier("Answer");
//   if (!cell) cell = std::make_shared<TableViewCell>("Answer");
class TableViewCell : public View {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::TableCell; }
  explicit TableViewCell(std::string reuseIdentifier = {});
  TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

  TableViewCellStyle style() const { return style_; }
  // The ring goes round the row just outside its top and bottom, so that it crosses none of the
  // row's own text, and just inside its sides.
  Rect focusRingRect() const override;
  // The default style's label and image view (made on first use, inside the content view); null
  // in the custom style. The image view takes its image's size, centred vertically 15 points from
  // the left; the label fills the rest of the row, 15 points from the image (or the left edge) and
  // 10 points from the right.
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<ImageView> imageView();

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Holds the row's content; it fills the cell less the accessory.
  const std::shared_ptr<View>& contentView() const { return contentView_; }

  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  // With style None neither the cell nor its subviews show selection or highlight: a pressed or
  // selected row keeps its look (its labels keep their colours, its images their images).
  void setSelectionStyle(TableViewCellSelectionStyle style);

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);

  // The line drawn along the bottom edge (set by the table); none when transparent.
  void setSeparatorColor(const Color& color);

  // Called before the table hands the cell out again: clears selection and highlight.
  virtual void prepareForReuse();

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  void showState();
  // Selected or highlighted, with a style that shows it.
  bool showsSelection() const;

  void layoutDefaultStyle();

  TableViewCellStyle style_ = TableViewCellStyle::Custom;
  std::string reuseIdentifier_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  std::shared_ptr<View> accessoryView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  bool selected_ = false;
  bool highlighted_ = false;
  Color separatorColor_;
};

}  // namespace ui
