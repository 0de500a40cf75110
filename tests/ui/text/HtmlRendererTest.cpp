/*
 * Feeds HTML strings to HtmlRenderer and checks the StyledText that comes back: characters, fonts,
 * colours, links, attachments and paragraph spacing. Many tests go through render(), which by
 * default uses the options of the conversation's answers; tests of limits, base URLs or heading
 * margins change a copy of those options first. Small helpers reduce a result to link texts, a
 * single link or the spacing at line breaks, so that tables of cases can compare plain values. The
 * last two tests leave the renderer aside and check HtmlElement copies and the CSS value parsers
 * directly.
 */
#include "ui/text/HtmlRenderer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnswerRenderOptions.h"
#include "platform/PercentEncoding.h"
#include "ui/text/CssValues.h"

namespace ui {
namespace {

using platform::Url;

// A failed render is recorded as a non-fatal failure and yields an empty text, so a table of cases
// goes on to its next entry. Each call builds its own HtmlRenderer, so no style sheet carries over
// between calls.
StyledText render(std::string_view html, const HtmlRenderOptions& options = answerRenderOptions()) {
  auto result = HtmlRenderer(options).render(html);
  EXPECT_TRUE(result.ok()) << result.error().description;
  return result.ok() ? result.value() : StyledText();
}

// The text of the characters that carry a link, one entry per link.
std::vector<std::string> linkTexts(const StyledText& text) {
  std::vector<std::string> out;
  for (const auto& link : text.linkRanges()) out.emplace_back(text.textOf(link.range));
  return out;
}

TEST(HtmlRendererTest, AnswerTextUsesTheOptions) {
  StyledText text =
      render("Paris is the capital of <a href=\"https://x.example/Paris\">France</a>.");
  EXPECT_EQ(text.string(), "Paris is the capital of France.");
  // The expected font and colours mirror the conversation's render options; a change there has to
  // be followed here.
  const auto& body = text.attributesAt(0);
  EXPECT_EQ(body.font.pointSize(), 15);
  EXPECT_EQ(body.font.name(), "Helvetica Neue");
  EXPECT_EQ(body.color, *parseCssColor("#444445"));
  EXPECT_FALSE(body.hasLink());
  // "Paris is the capital of " is 24 characters long, so offset 24 is the F of France.
  const auto& link = text.attributesAt(24);
  EXPECT_EQ(link.color, *parseCssColor("#2696c0"));
  EXPECT_FALSE(link.underline);
  ASSERT_TRUE(link.hasLink());
  EXPECT_EQ(link.link->absoluteString(), "https://x.example/Paris");
  EXPECT_FALSE(link.linkIdentifier.empty());
  EXPECT_EQ(linkTexts(text), (std::vector<std::string>{"France"}));
}

TEST(HtmlRendererTest, LinkOptionsBecomeTheTwoShortcutRules) {
  // The renderer is kept in a variable because its style sheet is inspected after the render.
  HtmlRenderer renderer(answerRenderOptions());
  ASSERT_TRUE(renderer.render("<a href='https://x.example/'>x</a>").ok());
  EXPECT_EQ(renderer.styleSheet().shortcutCount(), 2u);
  EXPECT_EQ(renderer.styleSheet().parsedCount(), 0u);
  // The two shortcut rules meet in one map for the selector, just as two parsed rules for it
  // would.
  EXPECT_EQ(*renderer.styleSheet().stylesForSelector("a"),
            (StyleMap{{"color", "#2696c0"}, {"text-decoration", "none"}}));

  // Underlined links of another colour take the general path; links are then underlined.
  HtmlRenderOptions other = answerRenderOptions();
  other.defaultLinkColor = "red";
  other.linkUnderlining = true;
  HtmlRenderer second(other);
  auto text = second.render("<a href='https://x.example/'>x</a>");
  EXPECT_EQ(second.styleSheet().shortcutCount(), 0u);
  EXPECT_EQ(second.styleSheet().parsedCount(), 1u);
  // The colour was given by name but reads back in hex form.
  EXPECT_EQ(second.styleSheet().stylesForSelector("a")->at("color"), "#ff0000");
  EXPECT_TRUE(text->attributesAt(0).underline);
}

TEST(HtmlRendererTest, TrueAndFalseTemplatesShowALargeLineAboveTheAnswer) {
  StyledText text =
      render("<span style='font-size: 36px;'>Yes</span><br />Water boils at 100 &deg;C.");
  // The literal is split before the C because a hex escape takes in every hex digit after it, and
  // C is one.
  EXPECT_EQ(text.string(),
            "Yes\nWater boils at 100 \xC2\xB0"
            "C.");
  EXPECT_EQ(text.attributesAt(0).font.pointSize(), 45);  // 36 px times 1.25
  // "Yes" and its line break fill offsets 0 to 3, so offset 5 is inside "Water", past the span,
  // where the size is back to the body's 15 points.
  EXPECT_EQ(text.attributesAt(5).font.pointSize(), 15);
}

TEST(HtmlRendererTest, BlocksListsAndInlineStyles) {
  // Neighbouring blocks are parted by one line break and the last leaves none behind, while every
  // br counts, so two in a row leave an empty line. White space shrinks to one space and vanishes
  // at the start of a line, yet the space after "c" stays; pre keeps its own spacing. A nested
  // ordered list is indented by four spaces and counts from 1 again, and the outer list then goes
  // on with 2.
  struct Case {
    std::string html;
    std::string expected;
  } cases[] = {
      {"<p>One</p><p>Two</p>", "One\nTwo"},
      {"  <div>\n  a   b\n</div>  c ", "a b\nc "},
      {"a<br>b<br/><br>c", "a\nb\n\nc"},
      {"<ul><li>x</li><li>y</li></ul>after", "\xE2\x80\xA2 x\n\xE2\x80\xA2 y\nafter"},
      {"<ol><li>x<ol><li>y</li></ol></li><li>z</li></ol>", "1. x\n    1. y\n2. z"},
      {"<pre>a\n  b</pre>c", "a\n  b\nc"},
      {"<b>bold</b> <i>it</i>", "bold it"},
      {"<h1>Title</h1>text", "Title\ntext"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      {"<span style='display:none'>hidden</span>shown", "shown"},
      {"", ""},
      {"   \n ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(render(c.html).string(), c.expected);
  }
}

TEST(HtmlRendererTest, FontsFollowTagsStyleSheetsAndInlineStyles) {
  StyledText text = render(
      "<style>.big {font-size: 20px} p.quiet {color: #00ff00}</style>"
      "<b>B</b><i>I</i><u>U</u><h1>H</h1><span class='big'>S</span>"
      "<p class='quiet'>Q<span style='font: italic bold 8px serif'>F</span></p>");
  ASSERT_EQ(text.string(), "BIU\nH\nS\nQF");
  EXPECT_TRUE(text.attributesAt(0).font.isBold());
  EXPECT_TRUE(text.attributesAt(1).font.isItalic());
  EXPECT_TRUE(text.attributesAt(2).underline);
  EXPECT_TRUE(text.attributesAt(4).font.isBold());
  // An h1 is twice the body size: 2 times 15 points.
  EXPECT_EQ(text.attributesAt(4).font.pointSize(), 30);
  // Pixels are scaled by 1.25 in a style sheet as well: 20 px become 25 points.
  EXPECT_EQ(text.attributesAt(6).font.pointSize(), 25);
  EXPECT_EQ(text.attributesAt(8).color, Color::rgb255(0, 255, 0));
  const auto& f = text.attributesAt(9);
  // The inner span names no colour, so it inherits the paragraph's green; its font shorthand sets
  // slant, weight and size at once, 8 px becoming 10 points.
  EXPECT_EQ(f.color, Color::rgb255(0, 255, 0));
  EXPECT_TRUE(f.font.isBold() && f.font.isItalic());
  EXPECT_EQ(f.font.pointSize(), 10);
}

TEST(HtmlRendererTest, EntitiesAreDecoded) {
  // The named, decimal and hex forms of the same letter give the same two bytes, and the no-break
  // space stays U+00A0 instead of turning into a plain space that could collapse.
  EXPECT_EQ(render("&amp;&lt;&gt;&quot;&nbsp;&eacute;&#233;&#xE9;&euro;&hellip;").string(),
            "&<>\"\xC2\xA0\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x80\xA6");
  // What is not a valid reference stays as written: an unknown name, a number with bad digits and
  // a lone ampersand.
  EXPECT_EQ(HtmlRenderer::decodeEntities("a &amp; b &#34;x&#x22; &apos;&bogus; &#xZZ; & end"),
            "a & b \"x\" '&bogus; &#xZZ; & end");
}

TEST(HtmlRendererTest, MalformedMarkupStillRenders) {
  // The parser's repairs decide these results: in the fifth case the second opening bracket is
  // swallowed by the unfinished p tag, so only "x" is left. The last case passes its length of 8,
  // since a string built from the literal alone would end at the NUL, which is shown as a space.
  struct Case {
    std::string html;
    std::string expected;
  } cases[] = {
      {"<b>unclosed <i>tags", "unclosed tags"},
      {"</p>stray</b> end", "stray end"},
      {"<a href='https://x.example/'>one<a href='https://y.example/'>two</a>", "onetwo"},
      {"a < b and c > d", "a < b and c > d"},
      {"<p <b>x</b>", "x"},
      {"<div><span>text", "text"},
      {std::string("nul\0byte", 8), "nul byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(render(c.html).string(), c.expected);
  }
  // Overlapping anchors still give each anchor its own link.
  auto text = render("<a href='https://x.example/'>one<a href='https://y.example/'>two</a>");
  EXPECT_EQ(linkTexts(text), (std::vector<std::string>{"one", "two"}));
}

// Every level opens two elements, so 100 levels nest 200 of them, 200 levels nest 400 and 20,000
// levels nest 40,000. The words before and after show whether text around the nest is lost.
std::string nested(int levels) {
  std::string html = "before ";
  for (int i = 0; i < levels; ++i) html += "<span><b>";
  html += "deep";
  for (int i = 0; i < levels; ++i) html += "</b></span>";
  return html + " after";
}

TEST(HtmlRendererTest, DeepNestingKeepsTheTextWithoutExhaustingTheStack) {
  // Past our own depth limit the text stays; past the parser's own (256 elements) too, with
  // everything that follows.
  for (int levels : {100, 200, 20000}) {
    EXPECT_EQ(render(nested(levels) + "<p>last</p>").string(), "before deep after\nlast")
        << levels << " levels";
  }
}

TEST(HtmlRendererTest, ATextPastItsLimitsIsCutOffVisibly) {
  // "\xE2\x80\xA6" is the ellipsis.
  auto spans = [](int count, bool sizes) {
    std::string html;
    for (int i = 0; i < count; ++i) {
      // The remainder is taken before the division, so i = 1 gives 8.01 and i = 3999 gives 47.99;
      // no size comes twice among the 4,000 spans.
      html += sizes ? "<span style='font-size:" + std::to_string(8 + i % 4000 / 100.0) + "px'>"
                    : std::string("<span>");
      html += "w" + std::to_string(i) + " </span>";
    }
    return html;
  };
  HtmlRenderOptions options = answerRenderOptions();
  // Both limits are set low so that small inputs reach them: 20 plain spans make about 70
  // characters in one font and fit, while 4,000 overrun one limit or the other.
  options.maxTextLength = 300;
  options.maxDistinctFonts = 8;
  struct Case {
    const char* name;
    std::string html;
    // 0 leaves the length unchecked; 301 is the 300 characters allowed plus the ellipsis.
    size_t length;  // characters, the ellipsis included
    bool cut;
  } cases[] = {
      {"within the limits", spans(20, false), 0, false},
      // Sizes 8, 8.01, 8.02 ... px: every span a font of its own.
      {"4,000 sizes", spans(4000, true), 0, true},
      {"long", std::string(5000, 'x'), 301, true},
      {"many short texts", spans(4000, false), 301, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StyledText text = render(c.html, options);
    // None of the inputs holds an ellipsis, so one at the end can come only from the cut.
    bool cut = text.string().ends_with("\xE2\x80\xA6");
    EXPECT_EQ(cut, c.cut);
    if (c.length > 0) {
      EXPECT_EQ(text.length(), c.length);
    }
    // Runs may share a font, so distinct fonts are collected by comparison instead of counting the
    // runs.
    std::vector<Font> fonts;
    for (const auto& run : text.runs()) {
      if (std::find(fonts.begin(), fonts.end(), run.attributes.font) == fonts.end()) {
        fonts.push_back(run.attributes.font);
      }
    }
    EXPECT_LE(fonts.size(), options.maxDistinctFonts);
    EXPECT_LE(text.length(), options.maxTextLength + 1);
  }
  // The ellipsis follows the last word kept, in its font, and links nothing.
  StyledText text = render(spans(4000, true), options);
  ASSERT_GT(text.length(), 1u);
  // Three from the end is inside the last word kept, whether or not the space after it was kept
  // too, as each word has at least two characters.
  EXPECT_EQ(text.attributesAt(text.length() - 1).font, text.attributesAt(text.length() - 3).font);
  EXPECT_FALSE(text.attributesAt(text.length() - 1).hasLink());
}

TEST(HtmlRendererTest, InvalidUtf8IsReplacedAndTheRestStaysUtf8) {
  // "\xEF\xBF\xBD" is U+FFFD. One bad byte used to make the parser read the rest as Latin-1.
  struct Case {
    // Every byte that cannot be decoded gets a replacement of its own: the cut-off E2 82 gives
    // two, and ED A0 80, which would encode a surrogate, gives three. Valid letters before and
    // after a bad byte keep their bytes.
    std::string html, text;
  } cases[] = {
      {"caf\xC3\xA9 \xFF caf\xC3\xA9", "caf\xC3\xA9 \xEF\xBF\xBD caf\xC3\xA9"},
      {"<b>\xC3</b>(\xE2\x82", "\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<a href='https://x.example/'>\xED\xA0\x80</a>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.html).string(), c.text) << c.html;
  }
}

TEST(HtmlRendererTest, ElementsPastTheDepthLimitKeepTheirTextInTheStyleAboveThem) {
  HtmlRenderOptions options = answerRenderOptions();
  options.maxDepth = 3;  // html, body, p
  StyledText text = render("<p>a<b>b<i>c<br>d</i></b></p>", options);
  // b and i are the fourth and fifth elements, beyond the limit of three. Their text is kept
  // without bold or italic, and the br among them still breaks the line.
  EXPECT_EQ(text.string(), "abc\nd");
  EXPECT_FALSE(text.attributesAt(1).font.isBold());
  EXPECT_FALSE(text.attributesAt(2).font.isItalic());
}

TEST(HtmlRendererTest, ScriptsAndEmbeddedContentAreNotShown) {
  // Title, script, iframe and object lose their content altogether. Anchors with a script or data
  // address keep their text and lose only the link, and the scheme is recognised despite a leading
  // space or capital letters.
  StyledText text = render(
      "<title>t</title><script>alert('x')</script>a<iframe src='https://x.example/'>f</iframe>"
      "<object>o</object>b<noscript></noscript>"
      "<a href='javascript:alert(1)'>c</a><a href=' JavaScript:alert(1)'>d</a>"
      "<a href='data:text/html,x'>e</a><span onclick='alert(1)'>g</span>");
  EXPECT_EQ(text.string(), "abcdeg");
  EXPECT_TRUE(text.linkRanges().empty());
}

TEST(HtmlRendererTest, OversizedInputIsRefused) {
  HtmlRenderOptions options = answerRenderOptions();
  // The paragraph is 26 bytes long with its tags, well over this limit.
  options.maxInputBytes = 10;
  auto result = HtmlRenderer(options).render("<p>more than ten bytes</p>");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().domain, HtmlRenderer::kErrorDomain);
  EXPECT_EQ(result.error().code, HtmlRenderer::kTooLarge);
  // The static call has no way to report the error: refused input gives an empty text, the same as
  // empty input would.
  EXPECT_TRUE(HtmlRenderer::styledText("<p>more than ten bytes</p>", options).empty());
}

TEST(HtmlRendererTest, ImagesBecomeAttachmentsOnlyFromHttpAndHttps) {
  StyledText text = render(
      "a<img src='https://img.example/p.png' width='120' height='80'>"
      "<img src='file:///etc/passwd'><img src='data:image/png;base64,AAAA'>"
      "<img src='javascript:x'><img src='relative.png'>"
      "<img src='HTTP://img.example/q.png' style='width: 30px'>b");
  // Each image kept takes up one character, U+FFFC, which carries its attachment. Two of the six
  // images remain, at offsets 1 and 2; the relative one goes because these options have no base
  // URL. The literal is split before b, which is a hex digit.
  ASSERT_EQ(text.string(),
            "a\xEF\xBF\xBC\xEF\xBF\xBC"
            "b");
  auto first = text.attributesAt(1).attachment;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->contentType, TextAttachment::ContentType::Image);
  EXPECT_EQ(first->contentUrl, "https://img.example/p.png");
  EXPECT_EQ(first->displaySize, (Size{120, 80}));
  auto second = text.attributesAt(2).attachment;
  ASSERT_TRUE(second);
  EXPECT_EQ(second->contentUrl, "HTTP://img.example/q.png");
  // The width comes from the inline style here, not from an attribute, and a height given nowhere
  // stays 0.
  EXPECT_EQ(second->displaySize, (Size{30, 0}));
}

TEST(HtmlRendererTest, EveryLinkHasItsOwnIdentifier) {
  StyledText text = render(
      "<a href='https://x.example/'>a</a> <a href='https://x.example/'>b</a> "
      "<a href='https://x.example/'><b>c</b>d</a>");
  auto links = text.linkRanges();
  ASSERT_EQ(links.size(), 3u);
  // All three anchors have the same address, so only the identifier tells them apart.
  EXPECT_NE(links[0].identifier, links[1].identifier);
  EXPECT_NE(links[1].identifier, links[2].identifier);
  // The bold c and the plain d differ in font, yet they come from one anchor and are reported as
  // one range.
  EXPECT_EQ(text.textOf(links[2].range), "cd");
}

TEST(HtmlRendererTest, HrefsWithSpacesAndNonAsciiAreEscaped) {
  StyledText text = render("<a href=' https://x.example/a b?q=\xC3\xA9 '>x</a>");
  ASSERT_EQ(text.linkRanges().size(), 1u);
  // Spaces around the address are trimmed, the one inside becomes %20, and the accented letter is
  // escaped byte by byte.
  EXPECT_EQ(text.linkRanges()[0].url.absoluteString(), "https://x.example/a%20b?q=%C3%A9");
}

// Entity links.

std::string linkOf(const StyledText& text) {
  // With no link or several, the count in angle brackets is returned; it cannot be mistaken for an
  // address, shows up in a failure message, and serves as the expected value where no link should
  // be left.
  auto links = text.linkRanges();
  return links.size() == 1 ? links[0].url.absoluteString()
                           : "<" + std::to_string(links.size()) + " links>";
}

TEST(HtmlRendererTest, AnObidAttributeMakesAnEntityLinkThatWinsOverHref) {
  // The order of the attributes does not matter, and an obid that is empty or has no value still
  // makes a link, with nothing after the scheme. It also wins where the href alone would have been
  // dropped. An anchor with only a name links nowhere.
  struct Case {
    std::string anchor;
    std::string link;
  } cases[] = {
      {"<a obid='m.0abc'>x</a>", "obid:m.0abc"},
      {"<a href='https://x.example/' obid='m.0abc'>x</a>", "obid:m.0abc"},
      {"<a obid='m.0abc' href='https://x.example/'>x</a>", "obid:m.0abc"},
      {"<a href='https://x.example/'>x</a>", "https://x.example/"},
      {"<a obid=''>x</a>", "obid:"},
      {"<a obid>x</a>", "obid:"},
      {"<a href='javascript:alert(1)' obid='e'>x</a>", "obid:e"},
      {"<a name='top'>x</a>", "<0 links>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    EXPECT_EQ(linkOf(render(c.anchor)), c.link);
  }
}

TEST(HtmlRendererTest, EntityIdentifiersSurviveEscapingAndUnescaping) {
  // Many of these identifiers hold characters that mean something in a URL. The percent sign has
  // to be escaped itself: otherwise "%41" would come back as "A", and "100%" would end in a broken
  // escape.
  struct Case {
    std::string attribute;   // as written in the HTML
    std::string identifier;  // as the service meant it
  } cases[] = {
      {"two words", "two words"},
      {"say &quot;hi&quot;", "say \"hi\""},
      {"100%", "100%"},
      {"a#b", "a#b"},
      {"what?", "what?"},
      {"a&amp;b=c", "a&b=c"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"[phone number: [&quot;+1 555 0100&quot;]]", "[phone number: [\"+1 555 0100\"]]"},
      {"%41", "%41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    // The attribute is written in double quotes, so quotes within an identifier have to be given
    // as references or they would end it early.
    StyledText text = render("<a obid=\"" + c.attribute + "\">x</a>");
    auto links = text.linkRanges();
    ASSERT_EQ(links.size(), 1u);
    const platform::Url& url = links[0].url;
    EXPECT_EQ(url.scheme(), "obid");
    // The receiving side: unescape the resource specifier, then decode entities.
    auto unescaped = platform::PercentEncoding::unescape(url.resourceSpecifier());
    ASSERT_TRUE(unescaped.ok());
    EXPECT_EQ(HtmlRenderer::decodeEntities(unescaped.value()), c.identifier);
    // The link text is a valid URL as it stands.
    EXPECT_TRUE(platform::Url::parse(url.absoluteString()).ok());
  }
}

TEST(HtmlRendererTest, EntityAnchorsKeepTheirNameColourAndIdentifierOnEveryPart) {
  StyledText text = render("<a obid='e1' name='n'>pl<b>ace</b></a> and <a obid='e2'>more</a>");
  auto links = text.linkRanges();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(text.textOf(links[0].range), "place");
  // Offset 0 is in the plain "pl" and offset 3 in the bold "ace"; the shared identifier is what
  // holds the two parts together as one link.
  EXPECT_EQ(text.attributesAt(0).linkIdentifier, text.attributesAt(3).linkIdentifier);
  EXPECT_TRUE(text.attributesAt(3).font.isBold());
  EXPECT_EQ(text.attributesAt(3).color, *parseCssColor("#2696c0"));
  EXPECT_NE(links[0].identifier, links[1].identifier);
  EXPECT_EQ(links[1].url.absoluteString(), "obid:e2");
}

// Relative addresses in a web page.

TEST(HtmlRendererTest, RelativeImagesAndLinksResolveAgainstTheBaseUrl) {
  HtmlRenderOptions options = answerRenderOptions();
  // Resolving drops the last path segment and the query: "img/a.png" lands in /docs/guide/, and
  // "../up.png" one level higher in /docs/. An address starting with one slash keeps only scheme
  // and host, and one starting with two slashes only the scheme.
  options.baseUrl = Url::parse("https://example.org/docs/guide/page.html?q=1").value();
  struct Case {
    const char* written;
    const char* resolved;
  };
  const Case cases[] = {
      {"img/a.png", "https://example.org/docs/guide/img/a.png"},
      {"/a.png", "https://example.org/a.png"},
      {"//cdn.example.net/a.png", "https://cdn.example.net/a.png"},
      {"../up.png", "https://example.org/docs/up.png"},
      {" spaced name.png ", "https://example.org/docs/guide/spaced%20name.png"},
      {"http://other.example/b.png", "http://other.example/b.png"},
  };
  for (const auto& c : cases) {
    std::string written = c.written;
    StyledText image = render("<img src='" + written + "'>", options);
    // A dropped image leaves an empty text with no character to ask for attributes; the null
    // pointer then fails the assertion below with the address in its message.
    auto attachment = image.empty() ? nullptr : image.attributesAt(0).attachment;
    ASSERT_TRUE(attachment) << c.written;
    EXPECT_EQ(attachment->contentUrl, c.resolved) << c.written;

    StyledText link = render("<a href='" + written + "'>x</a>", options);
    EXPECT_EQ(linkOf(link), c.resolved) << c.written;
  }
  // A fragment stays on the page; script schemes stay dropped.
  EXPECT_EQ(linkOf(render("<a href='#top'>x</a>", options)),
            "https://example.org/docs/guide/page.html?q=1#top");
  EXPECT_EQ(linkOf(render("<a href='javascript:alert(1)'>x</a>", options)), "<0 links>");
}

TEST(HtmlRendererTest, WithoutABaseUrlRelativeImagesAreDroppedAndLinksKeptAsWritten) {
  // The second address names a host but no scheme, so without a base it cannot count as http or
  // https and is dropped like the first.
  StyledText text = render("a<img src='img/a.png'><img src='//cdn.example.net/a.png'>b");
  EXPECT_EQ(text.string(), "ab");
  EXPECT_EQ(linkOf(render("<a href='/towers/1'>x</a>")), "/towers/1");
}

// Heading margins.

// The space left below each line break of `text`, in order.
std::vector<double> breakSpacings(const StyledText& text) {
  std::vector<double> out;
  for (size_t i = 0; i < text.length(); ++i) {
    // The spacing sits in the attributes of the line break itself, so the result has one entry per
    // break, 0 for a plain one.
    if (text.textOf({i, 1}) == "\n") out.push_back(text.attributesAt(i).paragraphSpacing);
  }
  return out;
}

TEST(HtmlRendererTest, HeadingMarginsScaleWithTheLevelAndOnlyWhenAsked) {
  HtmlRenderOptions web = answerRenderOptions();  // 15-point body text
  web.headingMargins = true;
  struct Case {
    const char* tag;
    double margin;  // the heading's size times a browser's default margin in ems
  };
  // For h1 the size is 30 points and the margin 0.67 em, 20.1, expected as 20. The values do not
  // fall with the level, because the em factor grows as the heading shrinks.
  const Case cases[] = {
      {"h1", 20}, {"h2", 19}, {"h3", 18}, {"h4", 20}, {"h5", 21}, {"h6", 23},
  };
  for (const auto& c : cases) {
    std::string tag = c.tag;
    std::string html = "<p>before</p><" + tag + ">Title</" + tag + "><p>after</p>";
    StyledText text = render(html, web);
    EXPECT_EQ(text.string(), "before\nTitle\nafter") << tag;
    // The first break carries the margin above the heading and the second the margin below it,
    // which are equal.
    EXPECT_EQ(breakSpacings(text), (std::vector<double>{c.margin, c.margin})) << tag;
    // Answer texts keep their headings tight.
    EXPECT_EQ(breakSpacings(render(html)), (std::vector<double>{0, 0})) << tag;
  }
}

TEST(HtmlRendererTest, MarginsThatMeetCollapseToTheLargerAndNoneStandsAboveTheText) {
  HtmlRenderOptions web = answerRenderOptions();
  web.headingMargins = true;
  // The h2 opens the text, so its margin above has no line break to sit on and appears nowhere in
  // the result.
  StyledText text = render("<h2>Top</h2><h3>Next</h3>plain<br>line<ul><li>item</li></ul>", web);
  EXPECT_EQ(text.string(), "Top\nNext\nplain\nline\n\xE2\x80\xA2 item");
  // h2's 19 below meets h3's 18 above; h3's 18 below; <br> and the list break plainly.
  EXPECT_EQ(breakSpacings(text), (std::vector<double>{19, 18, 0, 0}));
}

TEST(HtmlElementTest, ACopyCarriesTheEntityIdentifierWithTheLink) {
  HtmlElement anchor;
  anchor.setLink(platform::Url::parse("obid:e1").value());
  anchor.setLinkIdentifier("L");
  anchor.setAnchorName("n");
  anchor.setObid("e1");
  HtmlElement copy = anchor;
  EXPECT_EQ(copy.obid(), std::optional<std::string>("e1"));
  EXPECT_EQ(copy.link()->absoluteString(), "obid:e1");
  EXPECT_EQ(copy.anchorName(), "n");
  EXPECT_EQ(copy.textAttributes().linkIdentifier, "L");
  // No attribute and an empty one must stay distinct, since the renderer makes a link even from an
  // empty obid.
  EXPECT_FALSE(HtmlElement().obid().has_value());
}

TEST(CssValuesTest, ColoursAndSizes) {
  EXPECT_EQ(lowerHexOfColor(*parseCssColor("#2696C0")), "2696c0");
  // In the short form each digit is doubled.
  EXPECT_EQ(lowerHexOfColor(*parseCssColor("#abc")), "aabbcc");
  EXPECT_EQ(lowerHexOfColor(*parseCssColor("rgb(38, 150, 192)")), "2696c0");
  // Names are matched without regard to case or surrounding spaces.
  EXPECT_EQ(lowerHexOfColor(*parseCssColor(" Navy ")), "000080");
  // In turn: nothing at all, a wrong number of digits, digits that are not hex, a missing
  // component, an unknown name, and components that are not numbers.
  for (const char* bad : {"", "#12", "#ggg", "rgb(1,2)", "blurple", "rgb(a,b,c)"}) {
    EXPECT_FALSE(parseCssColor(bad).has_value()) << bad;
  }
  EXPECT_EQ(parseCssFontSize("36px", 12, 12), 36);
  EXPECT_EQ(parseCssFontSize("1.5em", 12, 12), 18);
  EXPECT_EQ(parseCssFontSize("50%", 12, 12), 6);
  // The two sizes differ here to show which one a keyword uses: 12 is 1.2 times the last argument,
  // 10.
  EXPECT_EQ(parseCssFontSize("large", 20, 10), 12);
  // Huge sizes are capped at 500, whereas a negative size is rejected and gives no value.
  EXPECT_EQ(parseCssFontSize("99999px", 12, 12), 500);
  EXPECT_FALSE(parseCssFontSize("-3px", 12, 12).has_value());
  EXPECT_FALSE(parseCssFontSize("big", 12, 12).has_value());
}

}  // namespace
}  // namespace ui
