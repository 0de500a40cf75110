#pragma once

#include <memory>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class ZubAnswer;

// The clock card of a time answer: the place asked about, the hours and minutes in large type,
// "am"/"pm" and a subtitle, on the clock face, with a separator between the hours and minutes.
// Cards are pooled; viewForAnswer refills a free one. Main loop only.
class ZubConversationTimeSubview : public ui::View {
 public:
  static double height() { return 154; }
  // A free card from the pool (a new one when none is free), filled for `answer`.
  static std::shared_ptr<ZubConversationTimeSubview> viewForAnswer(ZubAnswer& answer);
  // Cards made so far.
  static size_t poolSize();

  explicit ZubConversationTimeSubview(const ui::Rect& frame);

  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& subTitleLabel() const { return subTitleLabel_; }
  const std::shared_ptr<ui::Label>& amLabel() const { return amLabel_; }
  const std::shared_ptr<ui::Label>& hoursLabel() const { return hoursLabel_; }
  const std::shared_ptr<ui::Label>& minutesLabel() const { return minutesLabel_; }
  // The two dots between the hours and the minutes; hidden while either is missing.
  const std::shared_ptr<ui::ImageView>& separatorView() const { return separatorView_; }

 private:
  void fill(ZubAnswer& answer);
  void placeSeparator();

  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> subTitleLabel_;
  std::shared_ptr<ui::Label> amLabel_;
  std::shared_ptr<ui::Label> hoursLabel_;
  std::shared_ptr<ui::Label> minutesLabel_;
  std::shared_ptr<ui::ImageView> separatorView_;
};
