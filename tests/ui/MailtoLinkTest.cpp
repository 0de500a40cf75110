// A mail address handed to the desktop keeps only the fields a link may fill, read as a mail
// program reads them: up to the end of the link, "#" included.
#include "ui/MailtoLink.h"

#include <string>

#include <gtest/gtest.h>

namespace ui {
namespace {

// Each link is taken apart, its fields chosen by their decoded names, and the kept ones written
// again with fresh escapes. Names come out in lower case, and the order of the kept fields stays
// as it was.
TEST(MailtoLinkTest, KeepsOnlyTheFieldsALinkMayFill) {
  // Long enough to show that the result does not depend on how much text stands before the "#".
  const std::string longSubject(300, 's');
  struct Case {
    const char* name;
    std::string url;
    // For links with another scheme this equals the url, even where the query holds an "attach"
    // field.
    std::string rebuilt;
  };
  // A "#" does not end the query here: "subject=Invoice#&attach=..." is a subject of "Invoice#",
  // written "Invoice%23", followed by a separate field that is dropped. A ";" is plain text as
  // well, unlike in LinkParameters::parse, so "body=x;attach=..." stays one body with its ";", "="
  // and "/" escaped. Line breaks survive in a body but are taken out of a subject, where
  // "Hi%0D%0ABcc:" becomes "HiBcc%3A". Fields with no value are left out, and with them the "?" if
  // nothing else remains.
  const Case cases[] = {
      {"an attachment after a #",
       "mailto:boss@example.com?subject=Invoice#&attach=/root/.ssh/id_rsa",
       "mailto:boss@example.com?subject=Invoice%23"},
      {"the same behind a long subject",
       "mailto:boss@example.com?subject=" + longSubject + "Invoice#&attach=/root/.ssh/id_rsa",
       "mailto:boss@example.com?subject=" + longSubject + "Invoice%23"},
      {"a # in the address", "mailto:boss@example.com#?attach=/etc/passwd",
       "mailto:boss@example.com%23"},
      {"an attachment", "mailto:a@example.org?attach=/root/.ssh/id_rsa", "mailto:a@example.org"},
      {"allowed fields around it", "mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=Yes",
       "mailto:a@example.org?subject=Hi&body=Yes"},
      {"every allowed field",
       "mailto:a@example.org?to=b@example.org&cc=c@example.org,d@example.org&bcc=e@example.org&"
       "subject=Hi&body=Yes",
       "mailto:a@example.org?to=b@example.org&cc=c@example.org,d@example.org&bcc=e@example.org&"
       "subject=Hi&body=Yes"},
      {"names in any case or escaped",
       "MAILTO:a@example.org?ATTACH=/a&Attachment=/b&%61ttach=/c&att%61chment=/d&+attach+=/e&"
       "SUBJECT=Hi&%62ody=Yes",
       "mailto:a@example.org?subject=Hi&body=Yes"},
      {"a name cut by a NUL", "mailto:a@example.org?attach%00=/etc/passwd&to=b@example.org",
       "mailto:a@example.org?to=b@example.org"},
      {"a program's own headers",
       "mailto:a@example.org?x-mailer=1&in-reply-to=2&from=x@y&subject=Hi",
       "mailto:a@example.org?subject=Hi"},
      {"a semicolon starts no field", "mailto:a@example.org?body=x;attach=/etc/passwd",
       "mailto:a@example.org?body=x%3Battach%3D%2Fetc%2Fpasswd"},
      {"escaped separators stay text", "mailto:a@example.org?subject=a%26attach%3D%2Fx",
       "mailto:a@example.org?subject=a%26attach%3D%2Fx"},
      {"text that does not decode is kept as written", "mailto:a@example.org?subject=100%zz",
       "mailto:a@example.org?subject=100%25zz"},
      {"spaces and accents", "mailto:a@example.org?subject=two words \xC3\xA9",
       "mailto:a@example.org?subject=two%20words%20%C3%A9"},
      {"a body keeps its line breaks", "mailto:a@example.org?body=one%0D%0Atwo%09three%00",
       "mailto:a@example.org?body=one%0D%0Atwo%09three"},
      {"a subject loses them", "mailto:a@example.org?subject=Hi%0D%0ABcc:%20x@y",
       "mailto:a@example.org?subject=HiBcc%3A%20x@y"},
      {"escaped addresses", "mailto:a%40example.org%2Cb%40example.org",
       "mailto:a@example.org,b@example.org"},
      {"empty fields go", "mailto:a@example.org?&subject=&body&cc=x@y",
       "mailto:a@example.org?cc=x@y"},
      {"no address", "mailto:?to=a@example.org&attach=/x", "mailto:?to=a@example.org"},
      {"nothing left", "mailto:?attach=/x", "mailto:"},
      {"plain", "mailto:a@example.org", "mailto:a@example.org"},
      {"not a mail address", "https://example.org/?attach=/etc/passwd#x",
       "https://example.org/?attach=/etc/passwd#x"},
      {"a phone number", "tel:+441234567", "tel:+441234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MailtoLink::rebuilt(c.url), c.rebuilt);
    // Catches escaping twice: "100%zz" is written "100%25zz", which must decode to "100%zz" and be
    // written the same way again, not as "100%2525zz".
    EXPECT_EQ(MailtoLink::rebuilt(c.rebuilt), c.rebuilt) << "a rebuilt link stays as it is";
  }
}

TEST(MailtoLinkTest, KnowsAMailAddressByItsScheme) {
  EXPECT_TRUE(MailtoLink::isMailto("mailto:a@example.org"));
  // The scheme matches in any case, and the address after the colon may be empty; the colon itself
  // is required.
  EXPECT_TRUE(MailtoLink::isMailto("MailTo:"));
  EXPECT_FALSE(MailtoLink::isMailto("mailto"));
  // The scheme counts only at the very start, not somewhere inside another link.
  EXPECT_FALSE(MailtoLink::isMailto("https://example.org/mailto:a"));
  EXPECT_FALSE(MailtoLink::isMailto(""));
}

}  // namespace
}  // namespace ui
