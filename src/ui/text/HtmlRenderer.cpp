/*
 * Turns HTML into styled text by parsing it with libxml2 and walking the tree depth first. render
 * resets the state, builds a root element from the options and hands the top-level nodes to visit,
 * which derives each element's style from its parent's, writes what it shows and goes on to its
 * children. Block breaks are only noted in pendingBreak_ and pendingSpace_ and are written by
 * flushBlockBreak when something visible follows. Output passes through attributesOf and
 * appendCapped; when either meets its limit, cutOff adds an ellipsis and cut_ stops the rest.
 */
#include "ui/text/HtmlRenderer.h"

#include <cctype>
#include <cmath>
#include <set>
#include <utility>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/Log.h"
#include "platform/PercentEncoding.h"
#include "platform/Uuid.h"
#include "ui/text/CssValues.h"
#include "ui/text/Utf8Repair.h"

namespace ui {
namespace {

// An image is an attribute of text, so it needs a character of its own to sit on.
constexpr std::string_view kAttachmentCharacter = "\xEF\xBF\xBC";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

const char* name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The value of attribute `attr` (any case); "" for an attribute written without a value.
std::optional<std::string> attribute(xmlNode* node, const char* attr) {
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (a->name && xmlStrcasecmp(a->name, reinterpret_cast<const xmlChar*>(attr)) == 0) {
      // libxml2 allocates the content for the caller, so it is copied into the string and then
      // released with xmlFree.
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      std::string s = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      return s;
    }
  }
  return std::nullopt;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A URL from attribute text as browsers read it: trimmed, and characters that may not stand in a
// URL (spaces, non-ASCII, a stray "%") percent-escaped.
std::optional<platform::Url> lenientUrl(std::string_view text) {
  text = trimWhitespace(text);
  static const std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  std::string escaped;
  // Only a "%" followed by two hexadecimal digits is taken as an escape already made; the other
  // bytes are judged one by one. "a b%zz" becomes "a%20b%25zz".
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    auto u = static_cast<unsigned char>(c);
    if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      escaped += c;
    } else if (u < 0x80 && (std::isalnum(u) || kAllowed.find(c) != std::string_view::npos)) {
      escaped += c;
    } else {
      escaped += platform::stringf("%%%02X", u);
    }
  }
  auto url = platform::Url::parse(escaped);
  if (!url) return std::nullopt;
  return url.value();
}

// Links of these schemes are not attached to the text. Schemes are compared in lower case because
// they are case-insensitive.
bool isScriptScheme(const platform::Url& url) {
  std::string scheme = lowercased(url.scheme());
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

// Elements whose content is never shown.
bool isSkipped(const std::string& tag) {
  // "style" is missing here because visit reads its rules, and "head" because style elements
  // inside it must still be reached; "title" is listed so that its text does not show up with
  // them.
  static const std::set<std::string, std::less<>> kSkipped = {
      "script", "noembed", "title",    "template", "iframe", "frame",  "frameset",
      "object", "embed",   "applet",   "svg",      "math",   "canvas", "audio",
      "video",  "select",  "textarea", "button",   "input",  "meta",   "link"};
  return kSkipped.contains(tag);
}

// An element of these tags stands on lines of its own: visit notes a break before and after it.
// For "html" and "body" this costs nothing, since a break at the start of the text is dropped.
bool isBlock(const std::string& tag) {
  static const std::set<std::string, std::less<>> kBlocks = {
      "p",       "div",      "ul",         "ol",   "li",      "h1",     "h2",
      "h3",      "h4",       "h5",         "h6",   "pre",     "table",  "tr",
      "dl",      "dt",       "dd",         "hr",   "address", "center", "section",
      "article", "header",   "footer",     "nav",  "aside",   "figure", "figcaption",
      "form",    "fieldset", "blockquote", "body", "html",    "main"};
  return kBlocks.contains(tag);
}

// Takes the first entry of a font-family list without its quotes and maps the generic names to
// concrete families; the later entries are not tried. An empty list gives an empty name.
std::string firstFamily(std::string_view list) {
  size_t comma = list.find(',');
  std::string family(trimWhitespace(list.substr(0, comma)));
  if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
      family.back() == family.front()) {
    family = family.substr(1, family.size() - 2);
  }
  std::string generic = lowercased(family);
  if (generic == "sans-serif") return "Helvetica";
  if (generic == "serif") return "Times New Roman";
  if (generic == "monospace") return "Courier";
  return family;
}

std::string linkIdentifier() {
  static unsigned long fallback = 0;
  std::string id = platform::Uuid::randomString();
  // The counter keeps identifiers distinct within the process when no random one could be made.
  return id.empty() ? platform::stringf("link-%lu", ++fallback) : id;
}

// Appends one code point as UTF-8. Zero, surrogates and values past 0x10FFFF become U+FFFD, so the
// output stays valid. For example, 0xE9 takes two bytes: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The space a browser's default style sheet leaves above and below a heading of `fontSize`
// points; 0 for any other tag.
double headingMargin(std::string_view tag, double fontSize) {
  if (tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '6') return 0;
  static const double kEms[] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};
  // The smaller headings have the larger factors because they multiply the heading's own size: an
  // h1 of 24 points gets 24 * 0.67 = 16.08, rounded to 16.
  return std::round(fontSize * kEms[tag[1] - '1']);
}

// The attributes for characters the renderer adds itself (breaks, list markers, cell gaps, the
// ellipsis): the look of the text around them, but no link, underline or image.
TextAttributes plainAttributes(const TextAttributes& attributes) {
  TextAttributes a = attributes;
  a.link.reset();
  a.linkIdentifier.clear();
  a.attachment.reset();
  a.underline = false;
  return a;
}

}  // namespace

HtmlRenderer::HtmlRenderer(HtmlRenderOptions options) : options_(std::move(options)) {}

std::optional<platform::Url> HtmlRenderer::resolvedUrl(std::string_view text) const {
  auto url = lenientUrl(text);
  // Without a base address a relative URL is returned as it is, and so is one that fails to
  // resolve below; callers must expect relative results.
  if (!url || url->isAbsolute() || !options_.baseUrl) return url;
  auto resolved = options_.baseUrl->resolve(url->absoluteString());
  if (!resolved) return url;
  return std::move(resolved).value();
}

// Decodes character references in one pass, so "&amp;lt;" gives "&lt;" and not "<". What cannot be
// decoded stays as written.
std::string HtmlRenderer::decodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t semi = text.find(';', i + 1);
    // A semicolon more than 12 bytes away is not taken as the end of this reference, which also
    // keeps a stray "&" from swallowing a long stretch of text.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += text[i++];
      continue;
    }
    std::string_view entity = text.substr(i + 1, semi - i - 1);
    bool decoded = false;
    if (entity.size() > 1 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      unsigned long cp = 0;
      bool valid = !digits.empty();
      for (char c : digits) {
        if (hex ? !isHexDigit(c) : !std::isdigit(static_cast<unsigned char>(c))) valid = false;
        if (!valid) break;
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(hex && std::isalpha(c)
                                                                   ? (std::tolower(c) - 'a' + 10)
                                                                   : (c - '0'));
        // Holding the value just past the valid range keeps further digits from overflowing it;
        // appendUtf8 then writes U+FFFD.
        if (cp > 0x10FFFF) cp = 0x110000;
      }
      if (valid) {
        appendUtf8(out, cp);
        decoded = true;
      }
    } else if (!entity.empty()) {
      std::string entityName(entity);
      if (const htmlEntityDesc* desc =
              htmlEntityLookup(reinterpret_cast<const xmlChar*>(entityName.c_str()))) {
        appendUtf8(out, desc->value);
        decoded = true;
      } else if (entityName == "apos") {
        out += '\'';
        decoded = true;
      }
    }
    if (decoded) {
      i = semi + 1;
    } else {
      // Only the "&" is written and the scan goes on right behind it, so a reference inside the
      // failed stretch is still found: "&x&lt;" gives "&x<".
      out += text[i++];
    }
  }
  return out;
}

// For callers with no use for the error: a refusal is logged and gives empty text.
StyledText HtmlRenderer::styledText(std::string_view html, const HtmlRenderOptions& options) {
  auto result = HtmlRenderer(options).render(html);
  if (!result) {
    ZUB_LOG_WARNING("HTML not rendered: %s", result.error().description.c_str());
    return StyledText();
  }
  return std::move(result).value();
}

platform::Result<StyledText> HtmlRenderer::render(std::string_view html) {
  if (html.size() > options_.maxInputBytes) {
    return platform::Error(kErrorDomain, kTooLarge,
                           platform::stringf("HTML of %zu bytes is larger than the limit of %zu",
                                             html.size(), options_.maxInputBytes));
  }
  // A renderer can be used again, so everything an earlier call left behind is cleared, including
  // the style rules of the earlier document.
  sheet_ = StyleSheet();
  out_ = StyledText();
  pendingBreak_ = false;
  pendingSpace_ = 0;
  endsWithSpace_ = false;
  lists_.clear();
  fonts_.clear();
  cut_ = false;
  if (trimWhitespace(html).empty()) return out_;

  linkColor_ = Color::rgb255(0, 0, 0xEE);
  if (options_.defaultLinkColor) {
    if (auto color = parseCssColor(*options_.defaultLinkColor)) {
      linkColor_ = *color;
      // The colour is given as a rule as well as in linkColor_, which applyTagDefaults uses for
      // anchors before any rule is applied.
      sheet_.parseStyleBlock("a {color:#" + lowerHexOfColor(*color) + ";}");
    }
  }
  if (!options_.linkUnderlining) sheet_.parseStyleBlock("a {text-decoration:none;}");

  HtmlElement root;
  root.setTagName("");
  root.setFontFamily(options_.defaultFontFamily);
  // The multiplier enters here once, and sizes relative to the parent inherit it: 12 points at
  // 1.25 make a root of 15, and an h1 directly under it is 30.
  root.setFontSize(std::clamp(options_.defaultFontSize * options_.textSizeMultiplier, 1.0, 500.0));
  Color textColor = Color::black();
  if (options_.defaultTextColor) {
    if (auto color = parseCssColor(*options_.defaultTextColor)) textColor = *color;
  }
  root.setTextColor(textColor);

  // Invalid bytes would make the parser read the rest of the document as Latin-1.
  std::string repaired;
  if (!isValidUtf8(html)) {
    // The repaired copy is declared outside this block because html becomes a view of it and is
    // read until parsing ends.
    repaired = repairedUtf8(html);
    html = repaired;
  }
  xmlInitParser();
  // Without the parser's depth limit (XML_PARSE_HUGE), whatever follows an element nested more
  // than 256 deep would be lost; the input is already bounded by maxInputBytes.
  int flags = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
              XML_PARSE_HUGE;
  htmlDocPtr doc =
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", flags);
  if (!doc) return out_;
  // A long page: the text is never much longer than its markup, and runs seldom follow each
  // other more closely than every couple of dozen bytes. Room made now saves moving them as they
  // grow; short texts (answers) just grow, keeping little spare room.
  constexpr size_t kReserveFromBytes = 16 * 1024;
  // A page of 48 KB (49152 bytes) reserves room for that many bytes of text and 49152 / 24 + 8 =
  // 2056 runs.
  if (html.size() >= kReserveFromBytes) out_.reserve(html.size(), html.size() / 24 + 8);
  // The document's children can include a doctype and comments beside the root element; visit
  // passes over them.
  for (xmlNode* node = doc->children; node; node = node->next) visit(node, root, 1);
  xmlFreeDoc(doc);
  return std::move(out_);
}

// Gives nothing once the text is cut, and also when this very element needs one font too many, in
// which case the ellipsis has already been written. Callers must then append nothing.
std::optional<TextAttributes> HtmlRenderer::attributesOf(const HtmlElement& element) {
  if (cut_) return std::nullopt;
  // A page has thousands of text pieces in a handful of fonts: each font is resolved once.
  for (const auto& known : fonts_) {
    if (known.size == element.fontSize() && known.bold == element.isBold() &&
        known.italic == element.isItalic() && known.family == element.fontFamily()) {
      return element.textAttributes(known.font);
    }
  }
  // Every distinct font costs its metrics and its glyphs wherever the text is laid out and drawn.
  if (fonts_.size() >= options_.maxDistinctFonts) {
    cutOff();
    return std::nullopt;
  }
  Font font = element.font();
  fonts_.push_back(
      {element.fontFamily(), element.fontSize(), element.isBold(), element.isItalic(), font});
  return element.textAttributes(font);
}

// The way for text into out_ that keeps the length limit. Text is appended first and trimmed
// after, so a piece crossing the limit keeps the part that fits; a text of exactly the limit is
// not cut.
void HtmlRenderer::appendCapped(std::string_view text, const TextAttributes& attributes) {
  if (cut_ || text.empty()) return;
  out_.append(text, attributes);
  if (out_.length() > options_.maxTextLength) {
    out_.truncate(options_.maxTextLength);
    cutOff();
  }
}

// Ends the text for good; a second call does nothing. The ellipsis comes on top of the length
// limit.
void HtmlRenderer::cutOff() {
  if (cut_) return;
  cut_ = true;
  TextAttributes attributes;
  if (!out_.empty()) {
    attributes = plainAttributes(out_.attributesAt(out_.length() - 1));
  } else if (!fonts_.empty()) {
    attributes.font = fonts_.front().font;
  }
  // The last character may be a break carrying a heading's space, which the ellipsis must not take
  // over.
  attributes.paragraphSpacing = 0;
  // Appended directly, because appendCapped drops everything once cut_ is set.
  out_.append(kEllipsis, attributes);
}

bool HtmlRenderer::atLineStart() const { return out_.empty() || out_.string().back() == '\n'; }

// Writes the noted block break, if there is one. Since breaks wait until content follows, nested
// blocks opening or closing together give a single line break, and the text does not end in an
// empty line.
void HtmlRenderer::flushBlockBreak() {
  if (!pendingBreak_) return;
  pendingBreak_ = false;
  // The line is already fresh, or nothing has been written yet, so both the break and its space
  // are dropped; a heading at the very top gets no space above it.
  if (atLineStart()) {
    pendingSpace_ = 0;
    return;
  }
  // A space before the break would only hang at the end of the line.
  if (endsWithSpace_ && out_.string().back() == ' ') out_.truncate(out_.length() - 1);
  double space = std::exchange(pendingSpace_, 0);
  // Removing the space may have left nothing in front, and the break takes its attributes from the
  // character before it.
  if (atLineStart()) return;
  TextAttributes attributes = plainAttributes(out_.attributesAt(out_.length() - 1));
  attributes.paragraphSpacing = space;
  appendCapped("\n", attributes);
  endsWithSpace_ = false;
}

// A br adds its own line break after any noted one, so "<div>a</div><br>b" leaves an empty line
// between a and b.
void HtmlRenderer::appendLineBreak(const HtmlElement& element) {
  flushBlockBreak();
  std::optional<TextAttributes> attributes = attributesOf(element);
  if (!attributes) return;
  appendCapped("\n", plainAttributes(*attributes));
  endsWithSpace_ = false;
}

void HtmlRenderer::appendText(std::string_view text, const HtmlElement& element) {
  if (element.isHidden() || text.empty()) return;
  std::string s;
  if (element.preservesWhitespace()) {
    // Line ends of every kind become "\n": "a\r\nb\rc" gives three lines. Otherwise the text is
    // kept byte for byte.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        s += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        s += text[i];
      }
    }
    // Asked before the noted break is written: if the font limit ends the text here, the ellipsis
    // follows the last character instead of starting a new line.
    std::optional<TextAttributes> attributes = attributesOf(element);
    if (!attributes) return;
    flushBlockBreak();
    appendCapped(s, *attributes);
    endsWithSpace_ = false;
    return;
  }
  s.reserve(text.size());
  for (char c : text) {
    // Runs of these characters shrink to one space. A no-break space is not among them and is
    // kept.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (s.empty() || s.back() != ' ') s += ' ';
    } else {
      s += c;
    }
  }
  // A space is also collapsed across element borders: after "foo ", the piece " bar" adds only
  // "bar".
  if (!s.empty() && s.front() == ' ' && (endsWithSpace_ || pendingBreak_ || atLineStart())) {
    s.erase(0, 1);
  }
  // White space between block tags ends here, before the flush, so the indentation of the source
  // makes no lines.
  if (s.empty()) return;
  std::optional<TextAttributes> attributes = attributesOf(element);
  if (!attributes) return;
  flushBlockBreak();
  appendCapped(s, *attributes);
  endsWithSpace_ = s.back() == ' ';
}

void HtmlRenderer::appendImage(xmlNode* node, const HtmlElement& element) {
  if (element.isHidden()) return;
  auto src = attribute(node, "src");
  if (!src) return;
  auto url = resolvedUrl(*src);
  if (!url) return;
  std::string scheme = lowercased(url->scheme());
  // This also drops relative sources that could not be resolved, as they have no scheme.
  if (scheme != "http" && scheme != "https") return;
  auto attachment = std::make_shared<TextAttachment>();
  attachment->contentType = TextAttachment::ContentType::Image;
  attachment->contentUrl = url->absoluteString();
  constexpr double kMaxSide = 4096;
  // The attribute comes first, then the inline style; a value that is no plain length, such as
  // "50%", falls through to the next. The result is at most kMaxSide, and 0 when neither gives a
  // length.
  auto side = [&](const char* attr) -> double {
    std::optional<double> value;
    if (auto text = attribute(node, attr)) value = parsePixelLength(*text);
    if (!value) {
      if (auto style = attribute(node, "style")) {
        auto styles = StyleSheet::parseDeclarations(*style);
        if (auto it = styles.find(attr); it != styles.end()) value = parsePixelLength(it->second);
      }
    }
    return value ? std::min(*value, kMaxSide) : 0;
  };
  attachment->displaySize = {side("width"), side("height")};
  std::optional<TextAttributes> attributes = attributesOf(element);
  if (!attributes) return;
  flushBlockBreak();
  // The attachment joins the element's own attributes, so an image inside an anchor keeps the
  // anchor's link.
  attributes->attachment = std::move(attachment);
  appendCapped(kAttachmentCharacter, *attributes);
  endsWithSpace_ = false;
}

// Gives the element the look its tag has without any style rule. It still holds the parent's
// values at this point, so its own size is the parent's and relative sizes build up through
// nesting.
void HtmlRenderer::applyTagDefaults(HtmlElement& element, xmlNode* node, const std::string& tag) {
  double parentSize = element.fontSize();
  if (tag == "b" || tag == "strong" || tag == "th") {
    element.setBold(true);
  } else if (tag == "i" || tag == "em" || tag == "cite" || tag == "var" || tag == "dfn") {
    element.setItalic(true);
  } else if (tag == "u" || tag == "ins") {
    element.setUnderline(true);
  } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
    static const double kScale[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
    element.setBold(true);
    element.setFontSize(std::clamp(parentSize * kScale[tag[1] - '1'], 1.0, 500.0));
  } else if (tag == "big") {
    element.setFontSize(std::min(parentSize * 1.2, 500.0));
  } else if (tag == "small") {
    element.setFontSize(std::max(parentSize / 1.2, 1.0));
  } else if (tag == "code" || tag == "tt" || tag == "kbd" || tag == "samp") {
    element.setFontFamily("Courier");
  } else if (tag == "pre") {
    element.setFontFamily("Courier");
    element.setPreservesWhitespace(true);
  } else if (tag == "a") {
    element.setTextColor(linkColor_);
    element.setUnderline(true);
  } else if (tag == "font") {
    if (auto color = attribute(node, "color")) {
      if (auto c = parseCssColor(*color)) element.setTextColor(*c);
    }
    if (auto face = attribute(node, "face"); face && !trimWhitespace(*face).empty()) {
      element.setFontFamily(firstFamily(*face));
    }
    if (auto size = attribute(node, "size")) {
      static const double kSizes[] = {0.63, 0.82, 1.0, 1.13, 1.5, 2.0, 3.0};
      std::string_view s = trimWhitespace(*size);
      int n = 0;
      // Sizes are one digit, with or without a sign; anything else, such as "10", is ignored.
      if (!s.empty() && s.size() <= 2) {
        bool relative = s[0] == '+' || s[0] == '-';
        std::string_view digits = relative ? s.substr(1) : s;
        if (digits.size() == 1 && std::isdigit(static_cast<unsigned char>(digits[0]))) {
          n = digits[0] - '0';
          // Signed sizes count from 3, the normal one. With 12-point text "+2" is 5, giving 12 *
          // 1.5 = 18 points, and "-4" would be -1 and is raised to 1.
          if (relative) n = 3 + (s[0] == '+' ? n : -n);
          n = std::clamp(n, 1, 7);
          double medium = options_.defaultFontSize * options_.textSizeMultiplier;
          element.setFontSize(std::clamp(medium * kSizes[n - 1], 1.0, 500.0));
        }
      }
    }
  }
}

// Lays declarations over what the element already has. Each property changes a field of its own,
// so their order in the map does not matter, and a value that cannot be read leaves the field
// alone.
void HtmlRenderer::applyStyles(HtmlElement& element, const StyleMap& styles) {
  for (const auto& [key, value] : styles) {
    if (key == "color") {
      if (auto c = parseCssColor(value)) element.setTextColor(*c);
    } else if (key == "background-color") {
      if (auto c = parseCssColor(value)) element.setBackgroundColor(*c);
    } else if (key == "font-size") {
      std::string v = lowercased(trimWhitespace(value));
      double medium = options_.defaultFontSize * options_.textSizeMultiplier;
      if (auto size = parseCssFontSize(v, element.fontSize(), medium)) {
        // Sizes in points or bare numbers do not include the text multiplier yet, while keywords
        // and relative sizes got it through medium or the element's size. At 1.25, "16px" becomes
        // 20 points; "large" on 12-point text is already 15 * 1.2 = 18.
        bool absolute =
            v.ends_with("px") || v.ends_with("pt") ||
            (!v.empty() && (std::isdigit(static_cast<unsigned char>(v.back())) || v.back() == '.'));
        double points = absolute ? *size * options_.textSizeMultiplier : *size;
        element.setFontSize(std::clamp(points, 1.0, 500.0));
      }
    } else if (key == "font-weight") {
      std::string v = lowercased(trimWhitespace(value));
      if (v == "bold" || v == "bolder") {
        element.setBold(true);
      } else if (v == "normal" || v == "lighter") {
        element.setBold(false);
      } else if (v.size() == 3 && std::isdigit(static_cast<unsigned char>(v[0]))) {
        // Numeric weights from 600 up are bold; 500 and below are regular.
        element.setBold(v[0] >= '6');
      }
    } else if (key == "font-style") {
      std::string v = lowercased(trimWhitespace(value));
      if (v == "italic" || v == "oblique") element.setItalic(true);
      if (v == "normal") element.setItalic(false);
    } else if (key == "font-family") {
      std::string family = firstFamily(value);
      if (!family.empty()) element.setFontFamily(family);
    } else if (key == "text-decoration") {
      std::string v = lowercased(value);
      // Found anywhere in the value, so "underline dotted" counts, whereas "none" must stand
      // alone. Other decorations leave the underline as it was.
      if (v.find("underline") != std::string::npos) {
        element.setUnderline(true);
      } else if (trimWhitespace(v) == "none") {
        element.setUnderline(false);
      }
    } else if (key == "display") {
      if (lowercased(trimWhitespace(value)) == "none") element.setHidden(true);
    } else if (key == "white-space") {
      std::string v = lowercased(trimWhitespace(value));
      // Other values switch collapsing back on, even inside a pre element.
      element.setPreservesWhitespace(v == "pre" || v == "pre-wrap");
    }
  }
}

// Sets the link of an anchor. The identifier is made once here and copied to the descendants, so
// the separate runs of one anchor can be told to belong together.
void HtmlRenderer::startAnchor(HtmlElement& element, xmlNode* node) {
  // The usual link, from "href".
  if (auto href = attribute(node, "href")) {
    auto url = resolvedUrl(*href);
    // Checked on the resolved URL, which is the one that would be opened. A refused href sets no
    // link here.
    if (url && !isScriptScheme(*url)) {
      element.setLink(std::move(url));
      element.setLinkIdentifier(linkIdentifier());
    }
  }
  // An entity link replaces it.
  if (auto obid = attribute(node, "obid")) {
    element.setObid(*obid);
    auto url = platform::Url::parse("obid:" + platform::PercentEncoding::escape(*obid));
    if (url) {
      element.setLink(std::move(url).value());
      element.setLinkIdentifier(linkIdentifier());
    } else {
      // With an unusable entity identifier the anchor has no link at all, not even the one from
      // its href.
      element.setLink(std::nullopt);
      element.setLinkIdentifier("");
    }
  }
  if (auto anchorName = attribute(node, "name")) element.setAnchorName(*anchorName);
}

// Builds the element's style in layers, each overriding the one before: the parent's copy, the
// tag's defaults, the style sheet's rules, then the inline style. Changing this order changes
// which one wins.
HtmlElement HtmlRenderer::elementFor(xmlNode* node, const std::string& tag,
                                     const HtmlElement& parent) {
  HtmlElement element = parent;
  element.setTagName(tag);
  applyTagDefaults(element, node, tag);
  std::vector<std::string> classes;
  if (auto cls = attribute(node, "class")) {
    std::string_view rest = *cls;
    while (!rest.empty()) {
      size_t start = rest.find_first_not_of(" \t\n\r\f");
      if (start == std::string_view::npos) break;
      // Without a further blank, end is npos and substr takes the rest, so the last class needs no
      // case of its own.
      size_t end = rest.find_first_of(" \t\n\r\f", start);
      classes.emplace_back(rest.substr(start, end - start));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
  }
  std::string id = attribute(node, "id").value_or("");
  applyStyles(element, sheet_.stylesForElement(tag, classes, id));
  if (auto style = attribute(node, "style")) {
    StyleMap inlineStyles = StyleSheet::parseDeclarations(*style);
    StyleSheet::expandShorthands(inlineStyles);
    applyStyles(element, inlineStyles);
  }
  if (tag == "a") startAnchor(element, node);
  return element;
}

void HtmlRenderer::visitChildren(xmlNode* node, const HtmlElement& element, int depth) {
  for (xmlNode* child = node->children; child; child = child->next) {
    // visit and this method call each other, and the depth counted here is what bounds that
    // recursion: past maxDepth, visit turns to appendPlainText.
    visit(child, element, depth + 1);
  }
}

// Adds the text below a node in the style of the given element. Tags have no effect here except
// br, and the skipped ones and style, whose content is left out; block tags break no lines.
void HtmlRenderer::appendPlainText(xmlNode* node, const HtmlElement& element) {
  // Iterative, so that no depth of nesting can exhaust the stack.
  xmlNode* current = node->children;
  while (current && current != node && !cut_) {
    bool descend = false;
    if (current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) {
      if (current->content) appendText(reinterpret_cast<const char*>(current->content), element);
    } else if (current->type == XML_ELEMENT_NODE) {
      std::string tag = lowercased(name(current));
      if (tag == "br") appendLineBreak(element);
      descend = !isSkipped(tag) && tag != "style" && current->children;
    }
    // Goes down first, then to the next sibling, and climbs when there is none. In "a<i>b</i>c"
    // the walk takes a, enters i for b, climbs back to i and moves on to c; reaching the starting
    // node ends it.
    if (descend) {
      current = current->children;
      continue;
    }
    while (current != node && !current->next) current = current->parent;
    if (current == node) break;
    current = current->next;
  }
}

void HtmlRenderer::visit(xmlNode* node, const HtmlElement& parent, int depth) {
  if (cut_) return;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    if (node->content) appendText(reinterpret_cast<const char*>(node->content), parent);
    return;
  }
  if (node->type != XML_ELEMENT_NODE || !node->name) return;
  std::string tag = lowercased(name(node));
  // Rules are read when the walk meets them, so they style the elements that follow, not those
  // already written.
  if (tag == "style") {
    xmlChar* css = xmlNodeGetContent(node);
    if (css) sheet_.parseStyleBlock(reinterpret_cast<const char*>(css));
    xmlFree(css);
    return;
  }
  if (isSkipped(tag)) return;
  if (depth > options_.maxDepth) {
    appendPlainText(node, parent);
    return;
  }
  HtmlElement element = elementFor(node, tag, parent);
  // Returning before any break is noted means a hidden block leaves no gap, and its children are
  // not visited.
  if (element.isHidden()) return;
  bool block = isBlock(tag);
  if (block) pendingBreak_ = true;
  double margin = options_.headingMargins ? headingMargin(tag, element.fontSize()) : 0;
  // Adjoining spaces do not add up; the larger counts. Below a 24-point h1 (16) and above an
  // 18-point h2 (15), the break between them gets 16.
  pendingSpace_ = std::max(pendingSpace_, margin);
  if (tag == "br") {
    appendLineBreak(element);
    return;
  }
  if (tag == "img") {
    appendImage(node, element);
    return;
  }
  // The first cell of a row needs no gap, because the row has just noted a break.
  if ((tag == "td" || tag == "th") && !pendingBreak_ && !atLineStart() && !endsWithSpace_) {
    // Cells of a row stand apart.
    if (std::optional<TextAttributes> attributes = attributesOf(element)) {
      appendCapped(" ", plainAttributes(*attributes));
      endsWithSpace_ = true;
    }
  }
  bool list = tag == "ul" || tag == "ol";
  // The entry is removed after the children are visited, so no return may come between the two or
  // later items would be indented wrongly.
  if (list) lists_.push_back({tag == "ol", 0});
  if (tag == "li") {
    // Written at once, unlike other blocks, because the marker itself is content: even an empty
    // item shows one.
    flushBlockBreak();
    std::string prefix;
    size_t levels = lists_.empty() ? 1 : lists_.size();
    // Four spaces for each list around the innermost one. An item outside any list counts as first
    // level and gets a bullet.
    for (size_t i = 1; i < levels; ++i) prefix += "    ";
    if (!lists_.empty() && lists_.back().ordered) {
      prefix += platform::stringf("%d.", ++lists_.back().counter);
    } else {
      prefix += "\xE2\x80\xA2";
    }
    prefix += ' ';
    if (std::optional<TextAttributes> attributes = attributesOf(element)) {
      appendCapped(prefix, plainAttributes(*attributes));
      // Makes appendText drop white space at the start of the item, since the marker already ends
      // in a space.
      endsWithSpace_ = true;
    }
  }
  visitChildren(node, element, depth);
  if (list) lists_.pop_back();
  // Noted again for the end of the block, as text inside it has used up the break from its start.
  if (block) pendingBreak_ = true;
  pendingSpace_ = std::max(pendingSpace_, margin);
}

}  // namespace ui
