#include "ui/TextMeasurer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/FixedTextMeasurer.h"
#include "ui/ImageContext.h"
#include "ui/PangoTextMeasurer.h"

namespace ui {
namespace {

// 15-point text with fixed metrics: 7.5 points a character, 18 points a line.
class TextMeasurerTest : public testing::Test {
 protected:
  FixedTextMeasurer measurer;
  Font font = Font::systemFont(15);

  std::vector<std::string> lines(std::string_view text, double width, LineBreakMode mode,
                                 int maxLines = 0) {
    std::vector<std::string> out;
    for (auto& l : measurer.layout(text, font, width, mode, maxLines).lines) out.push_back(l.text);
    return out;
  }
};

TEST_F(TextMeasurerTest, OneLineIsUnderTwentyPointsAndTwoAreOver) {
  EXPECT_LT(measurer.sizeOfText("short", font, {300, 1e6}).height, 20);
  EXPECT_GT(measurer.sizeOfText(std::string(60, 'x'), font, {300, 1e6}).height, 20);
}

TEST_F(TextMeasurerTest, WordWrapBreaksBetweenWords) {
  // "aaaa bbbb cccc": 10 characters fit in 75 points.
  EXPECT_EQ(lines("aaaa bbbb cccc", 75, LineBreakMode::WordWrap),
            (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  EXPECT_EQ(lines("aaaa   bbbb", 40, LineBreakMode::WordWrap),
            (std::vector<std::string>{"aaaa", "bbbb"}));
}

TEST_F(TextMeasurerTest, LongWordsAndCharWrapBreakInsideWords) {
  EXPECT_EQ(lines("abcdefghij", 30, LineBreakMode::WordWrap),
            (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(lines("ab cdefgh", 30, LineBreakMode::CharWrap),
            (std::vector<std::string>{"ab c", "defg", "h"}));
}

TEST_F(TextMeasurerTest, NewlinesAlwaysBreakAndKeepEmptyLines) {
  EXPECT_EQ(lines("a\n\nb", 0, LineBreakMode::WordWrap), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(TextMeasurerTest, TruncationModesShortenWithAnEllipsis) {
  struct Case {
    LineBreakMode mode;
    std::string expected;
  } cases[] = {
      {LineBreakMode::TruncateTail, "abcde\xE2\x80\xA6"},
      {LineBreakMode::TruncateHead, "\xE2\x80\xA6vwxyz"},
      {LineBreakMode::TruncateMiddle, "abc\xE2\x80\xA6yz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines("abcdefghijklmnopqrstuvwxyz", 45, c.mode, 1),
              std::vector<std::string>{c.expected});
  }
}

TEST_F(TextMeasurerTest, TailTruncationOfTheLastOfSeveralLines) {
  auto layout =
      measurer.layout("one two three four five six", font, 75, LineBreakMode::TruncateTail, 2);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.lines[0].text, "one two");
  EXPECT_EQ(layout.lines[1].text, "three fou\xE2\x80\xA6");
  EXPECT_TRUE(layout.truncated);
  EXPECT_EQ(layout.size.height, 36);
}

TEST_F(TextMeasurerTest, SizeKeepsOnlyWholeLinesThatFitTheHeight) {
  std::string text = "aaaa bbbb cccc dddd";
  EXPECT_EQ(measurer.sizeOfText(text, font, {40, 1e6}), (Size{30, 72}));
  EXPECT_EQ(measurer.sizeOfText(text, font, {40, 40}), (Size{30, 36}));
  EXPECT_EQ(measurer.sizeOfText(text, font, {40, 5}), (Size{30, 18}));
  EXPECT_EQ(measurer.sizeOfText("", font, {40, 40}), (Size{0, 0}));
}

TEST_F(TextMeasurerTest, MultibyteCharactersCountOnce) {
  EXPECT_EQ(measurer.widthOfText("\xC3\xA9t\xC3\xA9", font), 22.5);
  EXPECT_EQ(utf8Characters("a\xE2\x82\xAC\xFF").size(), 3u);
}

// The fixed metrics, counting the bytes of text measured.
class CountingMeasurer : public FixedTextMeasurer {
 public:
  double widthOfText(std::string_view text, const Font& font) override {
    measured += text.size();
    return FixedTextMeasurer::widthOfText(text, font);
  }
  size_t measured = 0;
};

// One unbroken word of `length` characters (ten different letters over and over).
std::string longWord(size_t length) {
  std::string word;
  word.reserve(length);
  for (size_t i = 0; i < length; ++i) word += static_cast<char>('a' + i % 10);
  return word;
}

// A word far longer than the lines kept costs those lines, whatever its length: the text past
// them is never broken into lines, nor measured whole.
TEST_F(TextMeasurerTest, AWordFarLongerThanTheLinesKeptCostsOnlyThoseLines) {
  for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::TruncateTail,
                             LineBreakMode::TruncateHead, LineBreakMode::TruncateMiddle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::vector<size_t> costs;
    for (size_t length : {25000, 200000}) {
      CountingMeasurer counting;
      const std::string word = longWord(length);
      TextLayout laid = counting.layout(word, font, 75, mode, 3);
      ASSERT_EQ(laid.lines.size(), 3u);
      EXPECT_TRUE(laid.truncated);
      EXPECT_EQ(laid.lines[0].text, "abcdefghij");
      EXPECT_EQ(laid.lines[1].text, "abcdefghij");
      EXPECT_EQ(laid.size, (Size{75, 54}));
      if (mode == LineBreakMode::WordWrap) {
        EXPECT_EQ(laid.lines[2].text, "abcdefghij");
      } else {
        EXPECT_EQ(laid.lines[2].text, "abcdefghi\xE2\x80\xA6");
      }
      costs.push_back(counting.measured);
    }
    EXPECT_EQ(costs[0], costs[1]) << "bytes measured";
    EXPECT_LT(costs[1], 5000u) << "bytes measured";
  }
  // A height's worth of lines, as sizeOfText keeps.
  CountingMeasurer counting;
  EXPECT_EQ(counting.sizeOfText(longWord(200000), font, {75, 10000}), (Size{75, 9990}));
  EXPECT_LT(counting.measured, 200000u);
}

// Every line of a long word, when all are kept: each line costs about its own length, never the
// rest of the text.
TEST_F(TextMeasurerTest, EveryLineOfALongWordCostsAboutItsOwnLength) {
  CountingMeasurer counting;
  const std::string word = longWord(20000);
  TextLayout laid = counting.layout(word, font, 75, LineBreakMode::WordWrap);
  ASSERT_EQ(laid.lines.size(), 2000u);
  for (const TextLine& line : laid.lines) ASSERT_EQ(line.text, "abcdefghij");
  EXPECT_LT(counting.measured, 16 * word.size()) << "bytes measured";
}

TEST(PangoTextMeasurerTest, ALineTooWideForPangoAtOnceIsMeasuredWhole) {
  PangoTextMeasurer pango;
  Font font = Font::systemFont(15);
  const double one = pango.widthOfText("w", font);
  for (size_t count : {1000, 100000, 200000}) {
    const double expected = static_cast<double>(count) * one;
    EXPECT_NEAR(pango.widthOfText(std::string(count, 'w'), font), expected, expected * 1e-3)
        << count << " characters";
  }
}

// A text edited a character at a time is a new line to draw and to measure at each edit: what
// is kept of them stays within the measurer's budget, and what it gives stays right.
TEST(PangoTextMeasurerTest, ATextEditedACharacterAtATimeKeepsWithinItsBudget) {
  PangoTextMeasurer pango;
  Font font = Font::systemFont(15);
  ImageContext image(Size{100, 40}, false, 1);
  std::string text(900, 'a');
  const double first = pango.widthOfText(text, font);
  for (int i = 0; i < 1200; ++i) {
    std::string edited = text + std::to_string(i);
    pango.drawLine(image.cairo(), edited, font, {0, 0});
    (void)pango.widthOfText(edited, font);
    EXPECT_LE(pango.keptDrawnLineBytes(), PangoTextMeasurer::kDrawnBytesLimit);
    EXPECT_LE(pango.keptWidthBytes(), PangoTextMeasurer::kWidthBytesLimit);
  }
  EXPECT_GT(pango.keptDrawnLineBytes(), 0u) << "short lines are still kept";
  EXPECT_DOUBLE_EQ(pango.widthOfText(text, font), first);
  // A line too long to keep is drawn all the same.
  std::string longLine(5000, 'x');
  pango.drawLine(image.cairo(), longLine, font, {0, 0});
  EXPECT_LE(pango.keptDrawnLineBytes(), PangoTextMeasurer::kDrawnBytesLimit);
}

TEST(FontTest, PhoneFaceNamesMapToInstalledFamilies) {
  struct Case {
    std::string name;
    std::string family;
    bool bold, italic;
  } cases[] = {
      {"HelveticaNeue", "Liberation Sans", false, false},
      {"Helvetica Neue", "Liberation Sans", false, false},
      {"HelveticaNeue-BoldItalic", "Liberation Sans", true, true},
      {"Arial-BoldMT", "Liberation Sans", true, false},
      {"ArialMT", "Liberation Sans", false, false},
      {"Arial", "Liberation Sans", false, false},
      {"No Such Face 42", "Liberation Sans", false, false},
  };
  for (const auto& c : cases) {
    Font f = Font::fontWithName(c.name, 12);
    EXPECT_EQ(f.family(), c.family) << c.name;
    EXPECT_EQ(f.isBold(), c.bold) << c.name;
    EXPECT_EQ(f.isItalic(), c.italic) << c.name;
    EXPECT_EQ(f.name(), c.name);
  }
  EXPECT_TRUE(Font::boldSystemFont(15).isBold());
  EXPECT_EQ(Font::systemFont(15).withSize(9).pointSize(), 9);
}

TEST(PangoTextMeasurerTest, MeasuresRealFontsPlausibly) {
  PangoTextMeasurer pango;
  Font font = Font::systemFont(15);
  double one = pango.widthOfText("m", font);
  EXPECT_GT(one, 5);
  EXPECT_LT(one, 20);
  EXPECT_NEAR(pango.widthOfText("mm", font), 2 * one, 0.5);
  EXPECT_GT(pango.lineHeight(font), 15);
  EXPECT_LT(pango.lineHeight(font), 20);
  EXPECT_GT(pango.widthOfText("W", Font::boldSystemFont(15)), pango.widthOfText("W", font) - 1e-9);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(PangoTextMeasurerTest, DrawsInkWhereTheLineIs) {
  PangoTextMeasurer pango;
  ImageContext context({100, 30}, true, 2);
  cairo_set_source_rgb(context.cairo(), 0, 0, 0);
  pango.drawText(context.cairo(), "Hello", Font::fontWithName("Helvetica Neue", 20),
                 Rect(0, 0, 100, 30), TextAlignment::Left, LineBreakMode::TruncateTail, 1);
  auto image = context.takeImage();
  int dark = 0;
  for (int y = 0; y < image->pixelHeight(); ++y) {
    for (int x = 0; x < image->pixelWidth(); ++x) dark += (image->pixelAt(x, y) & 0xFF) < 128;
  }
  EXPECT_GT(dark, 200);
  int rightHalf = 0;
  for (int y = 0; y < image->pixelHeight(); ++y) {
    for (int x = 150; x < 200; ++x) rightHalf += (image->pixelAt(x, y) & 0xFF) < 128;
  }
  EXPECT_EQ(rightHalf, 0);  // "Hello" at 20 points is narrower than 75 points
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(PangoTextMeasurerTest, InvalidUtf8IsMeasuredAndDrawnAsReplacementCharacters) {
  // Pango warns about invalid UTF-8 (and may garble it); count its warnings.
  static int warnings = 0;
  warnings = 0;
  guint handler = g_log_set_handler(
      "Pango", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++warnings; }, nullptr);
  PangoTextMeasurer pango;
  Font font = Font::systemFont(15);
  EXPECT_EQ(pango.widthOfText("a\xFF\xC3(b", font),
            pango.widthOfText("a\xEF\xBF\xBD\xEF\xBF\xBD(b", font));
  ImageContext context({100, 30}, true, 1);
  pango.drawLine(context.cairo(), "\xE2\x82 cut", font, {0, 0});
  g_log_remove_handler("Pango", handler);
  EXPECT_EQ(warnings, 0);
}

// Lines are kept shaped between drawings: drawn again, and at other scales, they come out as a
// measurer that never drew them before draws them.
TEST(PangoTextMeasurerTest, LinesDrawnAgainAtAnyScaleLookAsWhenFirstDrawn) {
  auto draw = [](PangoTextMeasurer& pango, double scale) {
    ImageContext context({120, 30}, true, scale);
    cairo_set_source_rgb(context.cairo(), 0, 0, 0);
    pango.drawLine(context.cairo(), "Shaped once", Font::systemFont(17), {3.5, 4});
    return context.takeImage();
  };
  auto same = [](const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y) {
      for (int x = 0; x < a.pixelWidth(); ++x) {
        if (a.pixelAt(x, y) != b.pixelAt(x, y)) return false;
      }
    }
    return true;
  };
  PangoTextMeasurer kept;
  for (double scale : {2.0, 1.0, 2.0, 3.0, 2.0}) {
    PangoTextMeasurer fresh;
    EXPECT_TRUE(same(*draw(kept, scale), *draw(fresh, scale))) << "at scale " << scale;
  }
}

// An emoji is drawn from the colour emoji font (fallback through fontconfig), as a picture in
// colour, and measured as about one character wide, not as a box of hex digits.
TEST(PangoEmojiTest, AnEmojiIsDrawnInColour) {
  PangoTextMeasurer pango;
  Font font = Font::systemFont(30);
  const std::string party = "\xF0\x9F\x8E\x89";  // U+1F389, a party popper
  double width = pango.widthOfText(party, font);
  EXPECT_GT(width, 15);
  EXPECT_LT(width, 60) << "a box of hex digits is wider than one picture";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);  // text drawn in black: any colour comes from the font
  pango.drawLine(cr, party, font, {10, 10});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int coloured = 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
    }
  }
  cairo_surface_destroy(surface);
  EXPECT_GT(coloured, 50)
      << "the emoji was not drawn in colour (is a colour emoji font installed?)";
}

}  // namespace
}  // namespace ui
