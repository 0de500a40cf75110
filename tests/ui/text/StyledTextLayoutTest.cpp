/*
 * Checks how styled text is broken into lines at a given width and where lines, links and pictures
 * land. A layout is built from text, width and measurer, and then answers queries for line ranges,
 * visible lines, range frames and attachments, or draws itself. Ranges count characters and frames
 * are in points from the top left of the text. The fixed measurer makes widths and heights plain
 * arithmetic, and two subclasses of it record the calls they receive so that the amount of work
 * can be checked too.
 */
#include "ui/text/StyledTextLayout.h"

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/FixedTextMeasurer.h"
#include "ui/text/HtmlRenderer.h"

namespace ui {
namespace {

// 15-point text with fixed metrics: 7.5 points a character, 18 points a line.
class StyledTextLayoutTest : public testing::Test {
 protected:
  FixedTextMeasurer measurer;

  static TextAttributes body(double size = 15) {
    TextAttributes a;
    a.font = Font::systemFont(size);
    return a;
  }

  StyledTextLayout layout(const StyledText& text, double width) {
    return StyledTextLayout(text, width, measurer);
  }

  // The texts keep the trailing spaces and line breaks of their lines, so joining them gives back
  // the whole text.
  static std::vector<std::string> lineTexts(const StyledTextLayout& laid) {
    std::vector<std::string> out;
    for (const auto& line : laid.lines()) out.emplace_back(laid.text().textOf(line.range));
    return out;
  }
};

TEST_F(StyledTextLayoutTest, LinesBreakAtSpacesAndTheirRangesFollowEachOther) {
  auto laid = layout(StyledText("aaaa bbbb cccc", body()), 75);  // 10 characters a line
  EXPECT_EQ(lineTexts(laid), (std::vector<std::string>{"aaaa bbbb ", "cccc"}));
  ASSERT_EQ(laid.lines().size(), 2u);
  EXPECT_EQ(laid.lines()[0].range, (TextRange{0, 10}));
  EXPECT_EQ(laid.lines()[1].range, (TextRange{10, 4}));
  // The range holds 10 characters but the frame is 9 wide (9 x 7.5 = 67.5): the space at the break
  // belongs to the line without adding to its width.
  EXPECT_EQ(laid.lines()[0].frame, Rect(0, 0, 67.5, 18));
  EXPECT_EQ(laid.lines()[1].frame, Rect(0, 18, 30, 18));
  EXPECT_EQ(laid.height(), 36);
}

TEST_F(StyledTextLayoutTest, LineBreaksEmptyLinesAndLongWords) {
  // A final break does not open another line, so "a\n" is one line, while the middle break of
  // "a\n\nb" makes an empty line of full height. At width 30 four characters fit (4 x 7.5), and a
  // longer word is cut there after moving to a line of its own. A width of 0 means no wrapping.
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
    double height;
  } cases[] = {
      {"", 100, {}, 0},
      {"a\n\nb", 100, {"a\n", "\n", "b"}, 54},
      {"a\n", 100, {"a\n"}, 18},
      {"abcdefghij", 30, {"abcd", "efgh", "ij"}, 54},
      {"ab cdefghij", 30, {"ab ", "cdef", "ghij"}, 54},
      {"one two", 0, {"one two"}, 18},
      {"x", 1, {"x"}, 18},  // at least one character a line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto laid = layout(StyledText(c.text, body()), c.width);
    EXPECT_EQ(lineTexts(laid), c.lines);
    EXPECT_EQ(laid.height(), c.height);
  }
}

TEST_F(StyledTextLayoutTest, AWordInSeveralRunsBreaksAsOneWord) {
  // "aaaa bb" alone takes 52.5 of the 60 points and would fit. With the bold "cc" the word runs
  // past the edge, so the break has to go back to the space before "bb" and not to the border
  // between the runs.
  StyledText text("aaaa bb", body());
  TextAttributes bold = body();
  bold.font = Font::boldSystemFont(15);
  text.append("cc", bold);  // "bbcc" is one word, too wide for the rest of the first line
  auto laid = layout(text, 60);
  EXPECT_EQ(lineTexts(laid), (std::vector<std::string>{"aaaa ", "bbcc"}));
}

TEST_F(StyledTextLayoutTest, ALineIsAsHighAsItsLargestFont) {
  StyledText text =
      HtmlRenderer::styledText("<span style='font-size: 36px;'>Yes</span><br />Water boils.", [] {
        HtmlRenderOptions o;
        // The multiplier applies to the explicit size as well: 36 x 1.25 = 45 points, and a line
        // is 1.2 times its font size, hence 54. The second line adds 18.
        o.textSizeMultiplier = 1.25;
        return o;
      }());
  auto laid = layout(text, 281);
  ASSERT_EQ(laid.lines().size(), 2u);
  EXPECT_EQ(laid.lines()[0].frame.height(), 54);  // 45-point line
  EXPECT_EQ(laid.lines()[1].frame.y(), 54);
  EXPECT_EQ(laid.height(), 72);
}

TEST_F(StyledTextLayoutTest, VisibleLinesAreThoseThatOverlapTheRectangle) {
  auto laid = layout(StyledText("l1\nl2\nl3\nl4\nl5\nl6", body()), 100);
  // The fourth line covers 54 to 72 and so is only partly inside the 65 points, yet it counts as
  // visible. The fifth starts at 72 and does not.
  auto visible = laid.linesVisibleInRect(Rect(0, 0, 100, 65));
  ASSERT_EQ(visible.size(), 4u);  // tops 0, 18, 36 and 54
  EXPECT_EQ(visible.back().range, (TextRange{9, 3}));
  // The rectangle runs from 36 to 54, and the lines above and below share just an edge with it.
  // Touching is not overlapping, so one line is found.
  EXPECT_EQ(laid.linesVisibleInRect(Rect(0, 36, 100, 18)).size(), 1u);
  EXPECT_TRUE(laid.linesVisibleInRect(Rect(0, 200, 100, 50)).empty());
  EXPECT_TRUE(laid.linesVisibleInRect(Rect()).empty());
}

// The answer view's split: the text beside a picture up to the end of the last line visible in
// the first 65 points, the rest under it at full width; nothing is lost and no line is cut.
TEST_F(StyledTextLayoutTest, SplittingAtALineEndKeepsEveryCharacterOnce) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  StyledText text(words, body());
  auto beside = layout(text, 216);
  auto visible = beside.linesVisibleInRect(Rect(0, 0, 100, 65));
  ASSERT_EQ(visible.size(), 4u);
  ASSERT_LT(visible.size(), beside.lines().size());
  // The end of the range is the position just after the line's trailing space. Cutting there lets
  // the rest start with a word, and laying out the first part at the same width gives the same
  // four lines.
  size_t split = visible.back().range.end();

  StyledText first = text.substring({0, split});
  StyledText rest = text.substring({split, text.length() - split});
  EXPECT_EQ(first.string() + rest.string(), text.string());
  auto firstLaid = layout(first, 216);
  EXPECT_EQ(firstLaid.lines().size(), 4u);
  EXPECT_EQ(firstLaid.height(), 72);
  // The rest starts with a whole word.
  EXPECT_EQ(rest.string().rfind("word", 0), 0u);
  auto restLaid = layout(rest, 281);
  // Positions in a substring start again from 0, so ranges from the rest can't be used on the
  // original text without adding the split.
  EXPECT_EQ(restLaid.lines()[0].range.location, 0u);
}

TEST_F(StyledTextLayoutTest, RangeFramesFollowTheLinesALinkIsOn) {
  StyledText text("see ", body());
  TextAttributes link = body();
  link.link = platform::Url::parse("https://x.example/").value();
  link.linkIdentifier = "L";
  text.append("France", link);
  text.append(" now and then more", body());
  auto laid = layout(text, 281);
  auto link0 = text.linkRanges().at(0);
  // "see " is 4 characters, so the link starts at 30 and its 6 characters are 45 wide.
  EXPECT_EQ(laid.framesOfRange(link0.range), (std::vector<Rect>{Rect(30, 0, 45, 18)}));

  // A link split across lines has one frame on each.
  StyledText wrapped("ab ", body());
  wrapped.append("cd ef", link);
  auto wrappedLaid = layout(wrapped, 45);  // 6 characters a line: "ab cd ", "ef"
  // The first frame is 3 characters wide, "cd " with its trailing space, although a line's own
  // frame leaves that space out.
  EXPECT_EQ(wrappedLaid.framesOfRange(wrapped.linkRanges().at(0).range),
            (std::vector<Rect>{Rect(22.5, 0, 22.5, 18), Rect(0, 18, 15, 18)}));
}

TEST_F(StyledTextLayoutTest, AttachmentsTakeTheirSizeShrunkToTheWidth) {
  StyledText text("a", body());
  TextAttributes image = body();
  auto small = std::make_shared<TextAttachment>();
  small->contentUrl = "https://img.example/s.png";
  small->displaySize = {120, 80};
  image.attachment = small;
  // These three bytes are one character, U+FFFC, which holds the picture's place in the text. That
  // is why the first attachment below has index 1, right after the "a".
  text.append("\xEF\xBF\xBC", image);
  auto big = std::make_shared<TextAttachment>();
  big->contentUrl = "https://img.example/b.png";
  big->displaySize = {600, 300};
  image.attachment = big;
  text.append("\xEF\xBF\xBC", image);
  auto laid = layout(text, 281);
  ASSERT_EQ(laid.attachments().size(), 2u);
  EXPECT_EQ(laid.attachments()[0].index, 1u);
  EXPECT_EQ(laid.attachments()[0].frame, Rect(7.5, 0, 120, 80));
  // The big picture no longer fits beside the small one and moves to the next line, at 80. Its
  // width shrinks from 600 to 281 and its height in proportion, 300 x 281 / 600 = 140.5, rounded
  // to 141.
  EXPECT_EQ(laid.attachments()[1].frame, Rect(0, 80, 281, 141));
  EXPECT_EQ(laid.height(), 221);
}

TEST_F(StyledTextLayoutTest, ParagraphSpacingLeavesRoomBelowTheLineABreakEnds) {
  TextAttributes spaced = body();
  spaced.paragraphSpacing = 12;
  StyledText text("Title", body());
  // The spacing sits on the break character alone, so it is the attributes of the break that
  // decide the gap: 18 + 12 = 30 for the next line's top.
  text.append("\n", spaced);
  text.append("first line\nsecond", body());
  auto laid = layout(text, 300);
  EXPECT_EQ(lineTexts(laid), (std::vector<std::string>{"Title\n", "first line\n", "second"}));
  ASSERT_EQ(laid.lines().size(), 3u);
  EXPECT_EQ(laid.lines()[0].frame, Rect(0, 0, 37.5, 18));
  EXPECT_EQ(laid.lines()[1].frame.y(), 30);  // 12 points below the title
  EXPECT_EQ(laid.lines()[2].frame.y(), 48);  // a plain break adds nothing
  EXPECT_EQ(laid.height(), 66);
  // Nothing of the gap belongs to a line: a rectangle inside it meets none.
  EXPECT_TRUE(laid.linesVisibleInRect(Rect(0, 19, 300, 10)).empty());
}

// Counts what the layout asks of the measurer.
class CountingMeasurer : public FixedTextMeasurer {
 public:
  // Counts by text and font together, then passes the call on, so the layout gets the same numbers
  // as from the plain fixed measurer.
  double widthOfText(std::string_view text, const Font& font) override {
    ++widths[std::string(text) + "|" + font.description()];
    return FixedTextMeasurer::widthOfText(text, font);
  }
  double lineHeight(const Font& font) override {
    ++heights;
    return FixedTextMeasurer::lineHeight(font);
  }
  std::map<std::string, int> widths;
  int heights = 0;
};

TEST_F(StyledTextLayoutTest, EachTextIsMeasuredOnceAFontHoweverOftenItRepeats) {
  TextAttributes bold = body();
  bold.font = Font::boldSystemFont(15);
  StyledText text;
  for (int i = 0; i < 50; ++i) {
    text.append("word ", body());
    text.append("word", bold);
    text.append(" \n", body());
  }
  CountingMeasurer counting;
  StyledTextLayout laid(text, 300, counting);
  EXPECT_EQ(laid.lines().size(), 50u);
  std::string regular = Font::systemFont(15).description();
  std::string boldName = Font::boldSystemFont(15).description();
  // Comparing the whole map also shows what was not asked for: words and spaces are measured
  // apart, and line breaks are not measured at all.
  EXPECT_EQ(counting.widths,
            (std::map<std::string, int>{
                {"word|" + regular, 1}, {" |" + regular, 1}, {"word|" + boldName, 1}}));
  // One request for each of the two fonts, not one for each line or run.
  EXPECT_EQ(counting.heights, 2);
  // The same lines as with a measurer asked every time.
  EXPECT_EQ(laid.lines()[49].frame, Rect(0, 49 * 18, 37.5 + 33, 18));
}

TEST_F(StyledTextLayoutTest, FramesOfManyRangesInOnePassAreThoseOfEachRange) {
  // Links of one, two and three words, one across a line end, between plain words.
  StyledText text;
  TextAttributes link = body();
  link.link = platform::Url::parse("https://x.example/").value();
  std::vector<TextRange> ranges;
  for (int i = 0; i < 40; ++i) {
    text.append("plain ", body());
    size_t start = text.length();
    link.linkIdentifier = "L" + std::to_string(i);
    text.append(std::string(i % 3 == 0 ? "one" : i % 3 == 1 ? "one two" : "one two three"), link);
    // The length is read before and after the append, which gives the range in characters. The
    // ranges are therefore in text order and do not overlap.
    ranges.push_back({start, text.length() - start});
    text.append(" ", body());
  }
  auto laid = layout(text, 100);
  auto frames = laid.framesOfRanges(ranges);
  ASSERT_EQ(frames.size(), ranges.size());
  bool anySplit = false;
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(frames[i], laid.framesOfRange(ranges[i])) << i;
    anySplit = anySplit || frames[i].size() > 1;
  }
  // Without a split link the comparison above would pass while covering single frames only, so a
  // change of the words or the width must keep at least one.
  EXPECT_TRUE(anySplit) << "no range ran across a line end";
  EXPECT_TRUE(laid.framesOfRanges({}).empty());
}

// Counts the lines the layout draws.
class DrawCountingMeasurer : public FixedTextMeasurer {
 public:
  // Notes the top of the line as it was given, offset included, before drawing it.
  void drawLine(cairo_t* cr, std::string_view text, const Font& font, Point origin) override {
    drawnTops.push_back(origin.y);
    FixedTextMeasurer::drawLine(cr, text, font, origin);
  }
  std::vector<double> drawnTops;
};

TEST_F(StyledTextLayoutTest, DrawingDrawsOnlyTheLinesInTheClip) {
  StyledText text;
  for (int i = 0; i < 1000; ++i) text.append("line " + std::to_string(i) + "\n", body());
  DrawCountingMeasurer counting;
  StyledTextLayout laid(text, 300, counting);
  ASSERT_EQ(laid.lines().size(), 1000u);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 100);
  cairo_t* cr = cairo_create(surface);
  // The text stands 5000 points up; the clip shows 40 points of it from line 300 (y 5400).
  cairo_rectangle(cr, 0, 10, 300, 40);
  cairo_clip(cr);
  laid.draw(cr, {0, -5390}, counting);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // Lines 300 to 302 meet the clip (18 points each, from 10 - (-5390) = 5400).
  EXPECT_EQ(counting.drawnTops,
            (std::vector<double>{-5390 + 300 * 18, -5390 + 301 * 18, -5390 + 302 * 18}));
}

}  // namespace
}  // namespace ui
