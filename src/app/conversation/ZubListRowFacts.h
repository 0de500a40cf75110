#pragma once

#include <optional>
#include <string>
#include <vector>

class ZubAnswerEntity;

// Everything a list row shows of one entity, read once from the stored model: where the row
// sits in its answer (joined to a card, starting a section), its layout, its title and subtitle
// lines, and the image it asks for. The row's height and its composition both come from these
// facts, so they always agree. Thread of the entity's context.
struct ZubListRowFacts {
  enum class Layout { NoImage, ImageLeft, ImageRight };
  struct Subtitle {
    std::string text;
    std::optional<std::string> link;
    std::optional<std::string> obid;
    int level = 0;
    friend bool operator==(const Subtitle&, const Subtitle&) = default;
  };

  // Title box widths of a text-only row.
  static constexpr double kWideTitleWidth = 278;
  static constexpr double kReservedTitleWidth = 256;
  // A text-only title taller than this shows on two lines.
  static constexpr double kOneLineTitleLimit = 20;

  static ZubListRowFacts of(ZubAnswerEntity& entity);

  // The first row under a time, person or place card.
  bool joinedToCard = false;
  std::string bucket;
  bool startsSection = false;
  Layout layout = Layout::ImageLeft;
  std::optional<std::string> titleText;
  bool titleIsLink = false;
  bool wideReserve = false;
  bool hasDisclosure = false;
  // 1 or 2; rows with an image always show one line.
  int titleLines = 1;
  std::vector<Subtitle> subtitles;
  std::optional<std::string> displayHint;
  std::optional<std::string> imageText;

  // Width of the title box for this layout.
  double titleWidth() const;
  // Small lines are levels 3 and 4; every other level is a large line.
  static bool isSmallLevel(int level) { return level == 3 || level == 4; }

  friend bool operator==(const ZubListRowFacts&, const ZubListRowFacts&) = default;
};
