/*
 * Sorts an entity's image text into one of three kinds and puts the matching picture into a view.
 * The web address test runs first, then the Base64 alphabet test, then the URL parse, and their
 * order settles text that would pass more than one. Fetching is left to the shared image loader,
 * while inline data is decoded here before the call returns.
 */
#include "app/cells/ZubEntityImageText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/Base64.h"
#include "platform/Url.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"

namespace {

// Checks the alphabet only, not the length or where the padding stands, so a bare word such as
// "abcd" passes. Empty text passes too. Taking each character as unsigned char keeps isalnum and
// isspace defined for bytes above 127.
bool isBase64Text(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=' || std::isspace(c);
  });
}

}  // namespace

ZubEntityImageText::Kind ZubEntityImageText::kind(const std::string& text) {
  if (webURL(text)) return Kind::WebAddress;
  // The alphabet test must come before the parse: "/9j/4AAQ" would parse as a path but is kept as
  // data, while the dot in "images/a.png" fails the test and leaves it an address.
  if (!isBase64Text(text) && platform::Url::parse(text).ok()) return Kind::OtherAddress;
  return Kind::Inline;
}

std::optional<std::string> ZubEntityImageText::webURL(const std::string& text) {
  auto url = platform::Url::parse(text);
  if (!url || !url->hasAuthority() || url->host().empty()) return std::nullopt;
  std::string scheme = url->scheme();
  // Lowercased for the comparison only; the caller gets the text back as it was written.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return text;
}

std::shared_ptr<ui::Image> ZubEntityImageText::decodeBase64ImageCapped(const std::string& text,
                                                                       ui::Size target) {
  // Checked before decoding, so overlong text costs no decoding work. Four characters carry three
  // bytes, so text at the limit of 4,194,304 characters yields at most 3,145,728 bytes.
  if (text.size() > kMaxBase64Length) return nullptr;
  auto bytes = platform::Base64::decodeLenient(text);
  if (!bytes || bytes->empty()) return nullptr;
  ui::ImageDecoder::Limits limits;
  limits.maxBytes = kMaxBase64Length;
  limits.maxPixels = ui::Image::kMaxPixels;
  ui::ImageDecoder::Options options;
  options.target = target;
  auto image = ui::ImageDecoder::decode(*bytes, limits, options);
  return image ? *image : nullptr;
}

void ZubEntityImageText::show(const std::optional<std::string>& text,
                              const std::shared_ptr<ui::ImageView>& view,
                              const std::shared_ptr<ui::Image>& placeholder) {
  if (!view) return;
  auto loader = ui::ImageLoader::shared();
  // Missing and empty text must not reach kind(), which would call empty text Inline and leave the
  // view without its placeholder.
  Kind shown = text && !text->empty() ? kind(*text) : Kind::OtherAddress;
  if (shown == Kind::WebAddress) {
    loader->setImageWithURL(view, *text, placeholder);
    return;
  }
  // Cancelled before the image is set, or an earlier fetch for this view could finish later and
  // replace it.
  loader->cancelImageLoad(*view);
  view->setImage(shown == Kind::Inline
                     ? decodeBase64ImageCapped(*text, ui::ImageLoader::targetPixelsForView(
                                                          *view, false, loader->displayScale()))
                     : placeholder);
}
