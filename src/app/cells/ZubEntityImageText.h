#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/Geometry.h"

namespace ui {
class Image;
class ImageView;
}  // namespace ui

// Reads the image text of an entity, which is either the address of a picture or the picture
// itself in Base64, and puts the picture into an image view. Only absolute http and https
// addresses with a host are fetched; any other address (relative, "file:", "ftp:" ...) shows the
// placeholder and loads nothing; only text that is no address is read as Base64. Main loop only.
//
//   ZubEntityImageText::show(*entity.imageURL(), imageView, ui::Image::named("generic_list"));
class ZubEntityImageText {
 public:
  // Longest Base64 text decoded: enough for the largest picture data an image may hold.
  static constexpr size_t kMaxBase64Length = 4 * 1024 * 1024;

  enum class Kind {
    WebAddress,    // fetched
    OtherAddress,  // an address that is not fetched: the placeholder shows
    Inline,        // the picture's data as Base64
  };
  // What the text is. Text made only of the Base64 alphabet and white space is the picture's
  // data (a JPEG's Base64 starts "/9j/", which would also pass for a path); other text that
  // parses as a URL reference is an address; anything else is taken as data.
  static Kind kind(const std::string& text);
  // The text as an address worth fetching: absolute http or https with a host; nothing else.
  static std::optional<std::string> webURL(const std::string& text);
  // Decodes Base64 leniently (line breaks, spaces and missing padding are forgiven) and reads the
  // bytes as a picture (ui::ImageDecoder), no larger than needed to cover `target` pixels (empty:
  // whole). nullptr when the text is longer than kMaxBase64Length, is no Base64, or its bytes are
  // no picture.
  static std::shared_ptr<ui::Image> decodeBase64ImageCapped(const std::string& text,
                                                            ui::Size target = {});

  // Shows the picture of `text` in `view`: a web address loads through the shared image loader
  // with `placeholder` shown meanwhile; another address, and no text, show `placeholder`; inline
  // data shows its decoded picture (no image when it does not decode). A load still running for
  // `view` is dropped first, so a picture asked for earlier never replaces this one.
  static void show(const std::optional<std::string>& text,
                   const std::shared_ptr<ui::ImageView>& view,
                   const std::shared_ptr<ui::Image>& placeholder);
};
