/*
 * Builds the body of one answer as a fixed-width view with text and, for some answers, a picture
 * at the top right. The picture is settled first because its inset decides how wide the text
 * beside it may be. Text is then measured at that width and, if it runs past the picture, split at
 * a line end into a second view at full width. The container's height is worked out last from the
 * finished pieces.
 */
#include "app/conversation/ZubAnswerContentView.h"

#include <algorithm>
#include <cctype>

#include "app/ZubColors.h"
#include "app/cells/ZubEntityImageText.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "platform/Base64.h"
#include "platform/Url.h"
#include "ui/ImageDecoder.h"

namespace {

// Base64 text grows the data by a third; the rest allows for line breaks and spaces.
constexpr size_t kMaxInlinePictureText = ZubAnswerContentView::kMaxInlinePictureBytes * 2;

}  // namespace

ZubAnswerContentView::ZubAnswerContentView() : ui::View(ui::Rect(0, 0, kWidth, 0)) {}

std::shared_ptr<ZubAnswerContentView> ZubAnswerContentView::forAnswer(
    ZubAnswer& answer, const std::weak_ptr<ui::StyledTextViewDelegate>& delegate,
    const std::shared_ptr<ui::ImageLoader>& loader) {
  auto view = std::make_shared<ZubAnswerContentView>();
  double inset = 0;
  if (std::optional<std::string> address = pictureAddress(answer)) {
    view->addPicture(*address, loader);
    inset = kPictureInset;
  }
  view->showsWaitingText_ = ZubAnswerTextView::showsWaitingText(answer);
  // The waiting text alone is not enough: an answer already received, or one with no waiting time
  // left, does not count as loading.
  view->awaitsAnswer_ =
      view->showsWaitingText_ && !answer.received() && answer.waitingTimeInterval() > 0;
  view->layOutText(ZubAnswerTextView::styledTextForHtml(ZubAnswerTextView::htmlForAnswer(answer)),
                   inset, delegate);
  return view;
}

std::optional<std::string> ZubAnswerContentView::pictureAddress(ZubAnswer& answer) {
  std::vector<std::shared_ptr<ZubAnswerEntity>> entities = answer.answerEntities();
  if (entities.size() != 1 || !entities.front()) return std::nullopt;
  if (answer.widget() == ZubWidgetPerson) return std::nullopt;
  std::optional<std::string> address = entities.front()->imageURL();
  if (!address || address->empty()) return std::nullopt;
  return address;
}

bool ZubAnswerContentView::isWebAddress(const std::string& address) {
  return ZubEntityImageText::webURL(address).has_value();
}

std::shared_ptr<ui::Image> ZubAnswerContentView::inlinePicture(std::string_view base64,
                                                               ui::Size target) {
  // Refuses oversized text before decoding spends memory on it. The limit is 8 MiB of text, while
  // 4 MiB of data needs about 5.6 million characters; the decoder's own byte limit deals with what
  // lies between.
  if (base64.size() > kMaxInlinePictureText) return nullptr;
  platform::Result<std::string> data = platform::Base64::decodeLenient(base64);
  if (!data || data->empty()) return nullptr;
  ui::ImageDecoder::Limits limits;
  limits.maxBytes = kMaxInlinePictureBytes;
  ui::ImageDecoder::Options options;
  options.target = target;
  platform::Result<std::shared_ptr<ui::Image>> image =
      ui::ImageDecoder::decode(*data, limits, options);
  return image ? *image : nullptr;
}

void ZubAnswerContentView::addPicture(const std::string& address,
                                      const std::shared_ptr<ui::ImageLoader>& loader) {
  // With a width of 281 the picture spans 221 to 281. The text beside it ends at 216, which leaves
  // a gap of 5.
  picture_ = std::make_shared<ui::ImageView>(
      ui::Rect(kWidth - kPictureSide, 0, kPictureSide, kPictureSide));
  picture_->setBackgroundColor(ZubColors::zubLightGreyColor());
  picture_->setContentMode(ui::ContentMode::ScaleAspectFit);
  picture_->setClipsToBounds(true);
  addSubview(picture_);
  switch (ZubEntityImageText::kind(address)) {
    case ZubEntityImageText::Kind::WebAddress:
      if (loader) loader->setImageWithURL(picture_, address, ui::Image::named(kPlaceholderImage));
      break;
    case ZubEntityImageText::Kind::OtherAddress:
      // An address that is not fetched (relative, "file:", "ftp:"...) is never data either.
      picture_->setImage(ui::Image::named(kPlaceholderImage));
      break;
    case ZubEntityImageText::Kind::Inline: {
      // Without a loader to ask, a display scale of 2 is assumed when choosing the pixel size.
      double scale = loader ? loader->displayScale() : 2;
      picture_->setImage(
          inlinePicture(address, ui::ImageLoader::targetPixelsForView(*picture_, false, scale)));
      break;
    }
  }
}

bool ZubAnswerContentView::carriesWebLink() const {
  // Looks through both text views, since a split may leave the link in either one.
  for (const auto& view : textViews_) {
    for (const ui::StyledText::LinkRange& link : view->styledText().linkRanges()) {
      if (isWebAddress(link.url.absoluteString())) return true;
    }
  }
  return false;
}

void ZubAnswerContentView::layOutText(const ui::StyledText& text, double inset,
                                      const std::weak_ptr<ui::StyledTextViewDelegate>& delegate) {
  // The whole text is first laid out at the narrow width, as the line breaks found there decide
  // where it splits.
  auto first = std::make_shared<ZubAnswerTextView>(ui::Rect(0, 0, kWidth - inset, 0), delegate);
  first->setStyledText(text);
  textViews_.push_back(first);
  std::shared_ptr<ZubAnswerTextView> under;
  if (inset > 0 && first->layoutFrame().height() > kBesidePictureHeight) {
    std::vector<ui::StyledTextLine> beside =
        first->linesVisibleInRect(ui::Rect(0, 0, kBesidePictureProbeWidth, kBesidePictureHeight));
    // Splits only when some lines stay beside the picture and others are left over, so neither
    // view ends up empty.
    if (!beside.empty() && beside.size() < first->layoutFrame().lines().size()) {
      // If the last line beside the picture ends at 48 of 120 characters, the first view keeps 0
      // to 48 and the second gets the remaining 72.
      size_t split = beside.back().range.end();
      first->setStyledText(text.substring({0, split}));
      // The height is read after the first view was cut down to its share, so the second starts
      // directly beneath it.
      under = std::make_shared<ZubAnswerTextView>(
          ui::Rect(0, first->layoutFrame().height(), kWidth, 0), delegate);
      under->setStyledText(text.substring({split, text.length() - split}));
      under->setFrame(under->textFrame());
      textViews_.push_back(under);
    }
  }
  first->setFrame(first->textFrame());
  addSubview(first);
  double height = 0;
  if (under) {
    addSubview(under);
    height = under->frame().height();
  }
  // Short text of height 40 beside a picture still gives 65, making room for the picture. Without
  // one the inset is 0 and the text decides.
  height = std::max(inset, height + first->frame().height());
  // Turned off before the container grows from height 0, so that the resize does not disturb the
  // frames just set.
  setAutoresizesSubviews(false);
  setFrame(ui::Rect(0, 0, kWidth, height));
}
