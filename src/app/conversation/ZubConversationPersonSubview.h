#pragma once

#include <memory>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class ZubAnswer;

// The portrait card of a person answer: a title and a subtitle on the left and the person's
// picture on the right, on grey-black. Cards are pooled; viewForAnswer refills a free one, and a
// picture still loading for the card's previous answer never replaces the new one. Main loop only.
class ZubConversationPersonSubview : public ui::View {
 public:
  static double height() { return 154; }
  // A free card from the pool (a new one when none is free), filled for `answer`.
  static std::shared_ptr<ZubConversationPersonSubview> viewForAnswer(ZubAnswer& answer);
  // Cards made so far.
  static size_t poolSize();

  explicit ZubConversationPersonSubview(const ui::Rect& frame);

  // The card stays grey-black whatever colour is asked for.
  void setBackgroundColor(const ui::Color& color) override;

  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& subTitleLabel() const { return subTitleLabel_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

 private:
  void fill(ZubAnswer& answer);

  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> subTitleLabel_;
  std::shared_ptr<ui::ImageView> imageView_;
};
