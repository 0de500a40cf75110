/*
 * Gathers what a list row shows by reading the entity, then its answer for the entity before it,
 * and filling a plain facts value that keeps no pointer to either. The order of the steps matters:
 * the layout and the reserve decide the title's width, and only with that width can the title be
 * measured for one line or two.
 */
#include "app/conversation/ZubListRowFacts.h"

#include <memory>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "ui/Font.h"
#include "ui/TextMeasurer.h"

namespace {

// Height of `text` in the 15-point system font wrapped at `width`, at most 100 points.
double measuredTitleHeight(const std::string& text, double width) {
  // Without a measurer, or without text, the height is 0. That is under the one-line limit, so the
  // title keeps a single line.
  auto measurer = ui::TextMeasurer::current();
  if (!measurer || text.empty()) return 0;
  return measurer->sizeOfText(text, ui::Font::systemFont(15), {width, 100}).height;
}

}  // namespace

double ZubListRowFacts::titleWidth() const {
  switch (layout) {
    case Layout::NoImage:
      return wideReserve ? kReservedTitleWidth : kWideTitleWidth;
    case Layout::ImageRight:
      return 205;
    case Layout::ImageLeft:
      break;
  }
  return 207;
}

ZubListRowFacts ZubListRowFacts::of(ZubAnswerEntity& entity) {
  ZubListRowFacts facts;

  std::shared_ptr<ZubAnswerEntity> previous;
  if (auto answer = entity.answer()) {
    auto entities = answer->answerEntities();
    for (size_t i = 0; i < entities.size(); ++i) {
      // Matched by address. An entity its answer does not list has no previous one and is not
      // joined to a card.
      if (entities[i].get() != &entity) continue;
      facts.joinedToCard = i == 0 && answer->widget() != ZubWidgetNone;
      if (i > 0) previous = entities[i - 1];
      break;
    }
  }
  facts.bucket = entity.propertyNamed("bucket").value_or("");
  std::string previousBucket = previous ? previous->propertyNamed("bucket").value_or("") : "";
  // Buckets "a", "a", "", "a" start sections at the first and fourth rows: the empty one starts
  // none, but it ends the run.
  facts.startsSection = !facts.bucket.empty() && facts.bucket != previousBucket;

  std::string layout = entity.layout().value_or("");
  facts.layout = layout == "no-image"      ? Layout::NoImage
                 : layout == "image-right" ? Layout::ImageRight
                                           : Layout::ImageLeft;

  if (auto title = entity.title()) {
    facts.titleText = title->text();
    facts.titleIsLink = title->obid().has_value() || title->link().has_value();
    facts.hasDisclosure = title->link().has_value();
  }
  facts.wideReserve = facts.titleIsLink || entity.isProfilableValue();
  // A linked title is measured at 256 points, so it can wrap where the same text at 278 would not.
  if (facts.layout == Layout::NoImage &&
      measuredTitleHeight(facts.titleText.value_or(""), facts.titleWidth()) > kOneLineTitleLimit) {
    facts.titleLines = 2;
  }

  for (const auto& subtitle : entity.subtitles()) {
    if (!subtitle) continue;
    facts.subtitles.push_back(Subtitle{subtitle->text().value_or(""), subtitle->link(),
                                       subtitle->obid(), subtitle->levelValue()});
  }
  facts.displayHint = entity.displayHint();
  facts.imageText = entity.imageURL();
  return facts;
}
