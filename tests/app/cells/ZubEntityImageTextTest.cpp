#include "app/cells/ZubEntityImageText.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using Kind = ZubEntityImageText::Kind;

TEST(ZubEntityImageTextTest, OnlyTextThatIsNoAddressIsPictureData) {
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"https://img.example/a.png", Kind::WebAddress},
      {"HTTP://img.example/a.png?w=41", Kind::WebAddress},
      {"http:///a.png", Kind::OtherAddress},
      {"file:///etc/passwd", Kind::OtherAddress},
      {"ftp://img.example/a.png", Kind::OtherAddress},
      {"data:image/png;base64,iVBORw0KGgo=", Kind::OtherAddress},
      {"/img/a.png", Kind::OtherAddress},
      {"img/a.png?w=2#top", Kind::OtherAddress},
      // Base64 that would also parse as a path: a JPEG's and a PNG's beginnings.
      {"/9j/4AAQSkZJRgABAQ==", Kind::Inline},
      {"iVBORw0KGgo+/w==", Kind::Inline},
      {"iVBORw0K\r\nGgo=", Kind::Inline},
      // Neither: read as data, which decodes to no picture.
      {"not a picture!", Kind::Inline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZubEntityImageText::kind(c.text), c.kind);
  }
}

}  // namespace
