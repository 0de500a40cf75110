#pragma once

#include <string>
#include <string_view>

namespace ui {

// A mailto: link rebuilt from the fields a link may fill in a mail program and from nothing
// else: the addresses before the "?", and the fields "to", "cc", "bcc", "subject" and "body"
// after it (names in any case, percent-encoded or not). Everything past the "?" is fields up to
// the end of the link, "#" included, since that is how mail programs read it; fields are split
// at "&". Each address and value is decoded and written again percent-encoded (a text that does
// not decode is taken as written), so that nothing in it can start another field; control
// characters go (a body keeps its line breaks and tabs). Any other field ("attach",
// "attachment", a header of the program's own) is dropped, as are empty ones. Rebuilding a
// rebuilt link gives it back unchanged. Pure; any thread.
//
//   ui::MailtoLink::rebuilt("mailto:a@example.org?subject=Hi#&attach=/etc/passwd")
//     // "mailto:a@example.org?subject=Hi%23"
class MailtoLink {
 public:
  // Whether `url` starts with "mailto:" (in any case).
  static bool isMailto(std::string_view url);
  // `url` rebuilt as above; `url` itself when it is not a mailto: link.
  static std::string rebuilt(std::string_view url);
};

}  // namespace ui
