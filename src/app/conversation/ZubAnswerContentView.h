#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversation/ZubAnswerTextView.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"
#include "ui/View.h"
#include "ui/text/StyledTextViewDelegate.h"

class ZubAnswer;

// The body of an answer's header row: the answer's text, 281 points wide, and for an answer about
// one entity that has a picture, that picture (60 x 60) at the top right. The text runs beside the
// picture (216 points wide) for at most the picture's 65-point column and continues under it at
// full width in a second text view; no line is cut. Built once per answer and reused for the row's
// height and its cell. Main loop only.
//
//   auto body = ZubAnswerContentView::forAnswer(answer, delegate, ui::ImageLoader::shared());
//   double rowHeight = top + body->frame().height();
class ZubAnswerContentView : public ui::View {
 public:
  static constexpr double kWidth = ZubAnswerTextView::kWidth;
  static constexpr double kPictureSide = 60;
  // The text's distance from the right edge when a picture is shown; also the container's least
  // height then.
  static constexpr double kPictureInset = 65;
  // Where the text beside the picture ends: lines showing in (0, 0, 100, 65) stay beside it.
  static constexpr double kBesidePictureHeight = 65;
  static constexpr double kBesidePictureProbeWidth = 100;
  // Shown until a picture from the network has arrived.
  static constexpr const char* kPlaceholderImage = "generic_detail";
  // The largest picture accepted inline (as Base64 text), decoded.
  static constexpr size_t kMaxInlinePictureBytes = 4 * 1024 * 1024;

  // An empty container, 281 x 0, for a section that holds no answer.
  ZubAnswerContentView();

  // Builds the container of `answer` at the origin: picture, text and layout. The text views'
  // links and attachments come from `delegate`; a picture at an http(s) address is loaded by
  // `loader` (none when it is nullptr).
  static std::shared_ptr<ZubAnswerContentView> forAnswer(
      ZubAnswer& answer, const std::weak_ptr<ui::StyledTextViewDelegate>& delegate,
      const std::shared_ptr<ui::ImageLoader>& loader);

  // Whether the text is the answer's waiting text.
  bool showsWaitingText() const { return showsWaitingText_; }
  // Loading while the waiting text stands for an answer still on its way: not yet received, and
  // the question has not failed (its waiting text still changes).
  bool isLoadingContent() const override { return awaitsAnswer_; }
  // Whether the text has a link to a web (http or https) address.
  bool carriesWebLink() const;
  // The picture, or nullptr when none is shown.
  const std::shared_ptr<ui::ImageView>& pictureView() const { return picture_; }
  // The text beside (or without) the picture, then the text under it when split; empty for a
  // container without an answer.
  const std::vector<std::shared_ptr<ZubAnswerTextView>>& textViews() const { return textViews_; }

  // The address of the picture the answer shows: that of its only entity when the entity has a
  // non-empty one and the answer has no person card (the card shows it). Nothing otherwise.
  static std::optional<std::string> pictureAddress(ZubAnswer& answer);
  // Whether `address` is an absolute http or https URL with a host (loaded from the network).
  static bool isWebAddress(const std::string& address);
  // A picture given inline as Base64 text (line breaks and spaces ignored), no larger than needed
  // to cover `target` pixels (empty: whole): nullptr when the text does not decode to an image or
  // decodes to more than kMaxInlinePictureBytes.
  static std::shared_ptr<ui::Image> inlinePicture(std::string_view base64, ui::Size target = {});

 private:
  void addPicture(const std::string& address, const std::shared_ptr<ui::ImageLoader>& loader);
  void layOutText(const ui::StyledText& text, double inset,
                  const std::weak_ptr<ui::StyledTextViewDelegate>& delegate);

  std::shared_ptr<ui::ImageView> picture_;
  std::vector<std::shared_ptr<ZubAnswerTextView>> textViews_;
  bool showsWaitingText_ = false;
  bool awaitsAnswer_ = false;
};
