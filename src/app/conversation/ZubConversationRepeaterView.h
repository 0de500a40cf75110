#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/View.h"

class ZubAnswer;

// The header of an answer's section: the question as asked, in white on the question bubble,
// with a thumbnail of the entity it was about (when the answer names one) and the date and time
// it was asked under the bubble. When the service answered a reworded question (flexible match:
// a non-empty answered question that differs, exactly, from the one asked) a white box under the
// bubble explains so and shows the answered question between quotation marks.
//
// A tap on the header puts the question into the main screen's query field and opens the
// keyboard; a tap on the box puts the answered question there instead. Nothing is sent.
// Made for one answer at 320 points wide and never updated, except for the thumbnail's image,
// which arrives later. Main loop only.
//
//   double height = ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(
//       *answer, section);
//   auto view = ZubConversationRepeaterView::conversationRepeaterViewForAnswer(*answer, section);
class ZubConversationRepeaterView : public ui::View {
 public:
  static constexpr double kWidth = 320;
  // The question's width beside a thumbnail, and without one.
  static constexpr double kQuestionWidthWithImage = 228;
  static constexpr double kQuestionWidth = 280;
  static constexpr double kAnsweredQuestionInset = 44;
  static constexpr double kThumbnailSide = 40;
  static constexpr double kFontSize = 15;
  // The question and the answered question come from outside and may be of any length: each is
  // shown cut to this many characters, in at most this many lines (the last one ending with an
  // ellipsis when the text goes on).
  static constexpr size_t kMaximumQuestionCharacters = 1000;
  static constexpr int kMaximumQuestionLines = 10;
  // The tag of a header with a question image.
  static constexpr long kHasImageTag = 1;

  // The header's height: the question's height (at least the thumbnail's with an image), plus
  // the answered question's height and 40 for a flexible match, plus 40 in section 0 and 30 in
  // every other section. Each question's height is that of its lines as shown.
  static double heightForConversationRepeaterViewForAnswer(ZubAnswer& answer, size_t section);
  // Where the question's bubble starts in the header: 10 points down in section 0, at the top
  // elsewhere.
  static double bubbleTopInSection(size_t section);
  // A new header for the answer in that section; its thumbnail is loaded by `loader` (the
  // shared loader when nullptr).
  static std::shared_ptr<ZubConversationRepeaterView> conversationRepeaterViewForAnswer(
      ZubAnswer& answer, size_t section, std::shared_ptr<ui::ImageLoader> loader = nullptr);
  // Whether the service answered another question than the one asked.
  static bool isFlexibleMatch(ZubAnswer& answer);

  // A header with its subviews and both tap recognisers (the constructor attaches only the
  // box's).
  static std::shared_ptr<ZubConversationRepeaterView> create(const ui::Rect& frame);
  explicit ZubConversationRepeaterView(const ui::Rect& frame);

  bool isFirst() const { return isFirst_; }
  void setIsFirst(bool isFirst);
  const std::string& requestID() const { return requestID_; }
  void setRequestID(std::string requestID) { requestID_ = std::move(requestID); }

  // Loads the thumbnail (shown from now on, dark grey until the image arrives) and narrows the
  // question beside it; nothing hides it again.
  void setImageURL(const std::optional<platform::Url>& url);
  // Loads thumbnails; by default the shared loader.
  void setImageLoader(std::shared_ptr<ui::ImageLoader> loader) { imageLoader_ = std::move(loader); }

  // The field the taps fill (the main screen's query field, given by the conversation); none by
  // default.
  void setQueryTextField(std::weak_ptr<ui::TextField> field) { queryField_ = std::move(field); }
  // The texts the taps put into the field: the question and the answered question whole, as the
  // answer holds them (the labels may show them cut).
  void setQuestions(std::string question, std::string answeredQuestion);
  // The tap actions.
  void editQuestion();
  void editFlexibleQuestion();

  const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<ui::Label>& questionLabel() const { return questionLabel_; }
  const std::shared_ptr<ui::Label>& dateLabel() const { return dateLabel_; }
  const std::shared_ptr<ui::Label>& flexibleMatchingQuestionLabel() const {
    return flexibleMatchingQuestionLabel_;
  }
  const std::shared_ptr<ui::View>& flexibleMatchingHolderView() const {
    return flexibleMatchingHolderView_;
  }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::Label>& flexibleMatchingExplanationLabel() const {
    return flexibleMatchingExplanationLabel_;
  }
  const std::shared_ptr<ui::ImageView>& leftQuote() const { return leftQuote_; }
  const std::shared_ptr<ui::ImageView>& rightQuote() const { return rightQuote_; }

  void layoutSubviews() override;

 private:
  void fillQueryField(const std::string& text);

  std::shared_ptr<ui::ImageView> backgroundView_;
  bool isFirst_ = false;
  std::shared_ptr<ui::Label> questionLabel_;
  std::shared_ptr<ui::Label> dateLabel_;
  std::shared_ptr<ui::Label> flexibleMatchingQuestionLabel_;
  std::shared_ptr<ui::View> flexibleMatchingHolderView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> flexibleMatchingExplanationLabel_;
  std::shared_ptr<ui::ImageView> leftQuote_;
  std::shared_ptr<ui::ImageView> rightQuote_;
  std::string requestID_;
  std::string question_;
  std::string answeredQuestion_;
  std::shared_ptr<ui::ImageLoader> imageLoader_;
  std::weak_ptr<ui::TextField> queryField_;
};
