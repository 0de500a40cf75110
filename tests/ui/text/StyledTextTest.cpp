/*
 * Checks text that carries attributes in runs, the stretches of characters that share the same
 * font, colour and link. Appending, colouring and linking change the runs, which split at the
 * borders of a changed range and join again once neighbours are equal. Substrings and link lists
 * are read from those runs. Positions are in characters throughout, with byteOffset as the bridge
 * to the UTF-8 bytes, and invalid bytes are replaced as text is appended.
 */
#include "ui/text/StyledText.h"

#include <gtest/gtest.h>

#include "ui/TextMeasurer.h"

namespace ui {
namespace {

TextAttributes plain() { return TextAttributes{}; }

TextAttributes bold() {
  TextAttributes a;
  a.font = Font::boldSystemFont(12);
  return a;
}

TextAttributes linked(const std::string& url, const std::string& id) {
  TextAttributes a;
  a.link = platform::Url::parse(url).value();
  a.linkIdentifier = id;
  return a;
}

// Reduces the runs to pairs of start and length, so that a test can compare how the text is
// divided without naming the attributes.
std::vector<std::pair<size_t, size_t>> runRanges(const StyledText& text) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& run : text.runs()) out.emplace_back(run.range.location, run.range.length);
  return out;
}

TEST(StyledTextTest, RangesCountCharactersNotBytes) {
  StyledText text("caf\xC3\xA9 ", plain());
  // The literal is in two parts because a hex escape takes in all hex digits that follow: written
  // together, the "1" would become part of the last escape.
  text.append(
      "\xE2\x82\xAC"
      "1",
      bold());
  EXPECT_EQ(text.length(), 7u);
  EXPECT_EQ(text.textOf({3, 3}), "\xC3\xA9 \xE2\x82\xAC");
  // Four characters come before position 4, "caf" with one byte each and the accented letter with
  // two, so the offset is 5.
  EXPECT_EQ(text.byteOffset(4), 5u);
  TextRange run;
  EXPECT_TRUE(text.attributesAt(5, &run).font.isBold());
  EXPECT_EQ(run, (TextRange{5, 2}));
  EXPECT_EQ(text.substring({2, 3}).string(), "f\xC3\xA9 ");
}

TEST(StyledTextTest, AppendingEqualAttributesExtendsTheLastRun) {
  StyledText text("ab", plain());
  text.append("cd", plain());
  text.append("ef", bold());
  // An empty append must not leave a run of length 0 behind, even though its attributes differ
  // from those of the last run.
  text.append("", plain());
  EXPECT_EQ(runRanges(text), (std::vector<std::pair<size_t, size_t>>{{0, 4}, {4, 2}}));
}

TEST(StyledTextTest, SubstringKeepsAttributesAndClampsTheRange) {
  StyledText text("Hello ", plain());
  text.append("world", bold());
  // The text has 11 characters, so a length of 100 is cut to the 7 that follow position 4. The
  // runs are numbered from the new start: 2 plain characters, then 5 bold.
  StyledText part = text.substring({4, 100});
  EXPECT_EQ(part.string(), "o world");
  EXPECT_EQ(runRanges(part), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 5}}));
  EXPECT_TRUE(part.attributesAt(3).font.isBold());
  EXPECT_TRUE(text.substring({20, 3}).empty());
}

TEST(StyledTextTest, SettingTheColourOfARangeSplitsAndRejoinsRuns) {
  StyledText text("abcdefgh", plain());
  text.setColor({2, 3}, Color::white());
  EXPECT_EQ(runRanges(text), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}, {5, 3}}));
  EXPECT_EQ(text.attributesAt(4).color, Color::white());
  // The end of a range is exclusive: {2, 3} colours positions 2 to 4, and 5 keeps its black.
  EXPECT_EQ(text.attributesAt(5).color, Color::black());
  // Back to the original colour: one run again.
  text.setColor({0, 8}, Color::black());
  EXPECT_EQ(runRanges(text), (std::vector<std::pair<size_t, size_t>>{{0, 8}}));
}

TEST(StyledTextTest, CopiesAreIndependent) {
  StyledText text("abc", plain());
  StyledText copy = text;
  copy.setColor({0, 3}, Color::white());
  EXPECT_EQ(text.attributesAt(0).color, Color::black());
  EXPECT_EQ(copy.attributesAt(0).color, Color::white());
}

TEST(StyledTextTest, LinkRangesAreWholeLinksInTextOrder) {
  StyledText text("see ", plain());
  text.append("one", linked("https://a.example/", "L1"));
  TextAttributes boldLink = linked("https://a.example/", "L1");
  boldLink.font = Font::boldSystemFont(12);
  text.append("more", boldLink);                           // same link, other font
  text.append("two", linked("https://a.example/", "L2"));  // same URL, another link
  text.append(" end", plain());
  auto links = text.linkRanges();
  ASSERT_EQ(links.size(), 2u);
  // The first link spans two runs, 3 + 4 characters, since the identifier joins them despite the
  // different fonts. The URL can't serve for this, as "L2" has the same one and must stay
  // separate.
  EXPECT_EQ(links[0].range, (TextRange{4, 7}));
  EXPECT_EQ(links[0].identifier, "L1");
  EXPECT_EQ(links[1].range, (TextRange{11, 3}));
  EXPECT_EQ(links[1].identifier, "L2");
  EXPECT_EQ(links[1].url.absoluteString(), "https://a.example/");

  // Colouring every link range leaves the links and their identifiers in place.
  for (const auto& link : links) text.setColor(link.range, Color::white());
  auto after = text.linkRanges();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].range, links[0].range);
  EXPECT_EQ(text.attributesAt(3).color, Color::black());
  EXPECT_EQ(text.attributesAt(13).color, Color::white());
}

TEST(StyledTextTest, SetLinkMakesAndRemovesALink) {
  StyledText text("tap here", plain());
  text.setLink({4, 4}, platform::Url::parse("obid:x").value(), "id");
  ASSERT_EQ(text.linkRanges().size(), 1u);
  EXPECT_EQ(text.linkRanges()[0].range, (TextRange{4, 4}));
  // An empty URL takes the link away. The range may reach beyond the link, and with equal
  // attributes everywhere the text falls back to a single run.
  text.setLink({0, 8}, platform::Url(), "");
  EXPECT_TRUE(text.linkRanges().empty());
  EXPECT_EQ(text.runs().size(), 1u);
}

TEST(StyledTextTest, CharactersAreCountedAsUtf8CharactersAreSplit) {
  // "\xEF\xBF\xBD" is U+FFFD, the replacement character.
  const struct {
    std::string given, kept;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Invalid and truncated sequences are replaced byte by byte: nothing invalid reaches the
      // text's drawing.
      {"bad \xFF byte, cut \xE2\x82", "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3(\xE2\x28\xA1", "\xEF\xBF\xBD(\xEF\xBF\xBD(\xEF\xBF\xBD"},
      // Over-long forms, surrogates and values past U+10FFFF are not characters.
      {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto expected = utf8Characters(c.kept);
    StyledText styled;
    // The cut is made at byte 3, not at a character. In these cases no valid multi-byte character
    // lies across it; the accented letter in the second one begins exactly there.
    styled.append(c.given.substr(0, 3), plain());  // appended in pieces
    styled.append(c.given.substr(3), bold());
    EXPECT_EQ(styled.string(), c.kept);
    ASSERT_EQ(styled.length(), expected.size()) << c.given;
    size_t offset = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(styled.byteOffset(i), offset) << c.given << " " << i;
      offset += expected[i].size();
    }
    // The position after the last character is valid too and gives the size in bytes, which lets a
    // range that ends with the text be converted like the others.
    EXPECT_EQ(styled.byteOffset(styled.length()), c.kept.size());
  }
}

TEST(StyledTextTest, ReservingRoomChangesNothing) {
  StyledText text("ab", plain());
  text.reserve(1000, 50);
  text.append("cd", bold());
  EXPECT_EQ(text.string(), "abcd");
  // The reserved room shows up neither in the text nor as additional runs, and later appends still
  // go directly after the existing characters.
  EXPECT_EQ(runRanges(text), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 2}}));
}

}  // namespace
}  // namespace ui
