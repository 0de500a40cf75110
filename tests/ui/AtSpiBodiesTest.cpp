// The bodies the accessibility registry and the accessibility bus launcher send: each reader
// takes the body of its own type, and answers nothing for any other, whatever a program on the
// bus sends.
#include "ui/AtSpiBodies.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ParsedVariant.h"

namespace ui {
namespace {

using testsupport::ParsedVariant;
using Listener = AtSpiBodies::EventListener;

TEST(AtSpiBodiesTest, EventListenerSignalsOfTheirTypeAloneAreRead) {
  // Bodies are in GVariant text form, where a null pointer means no body and "@() ()" an empty
  // tuple. Two strings must come first, and an array of properties may follow. Strings boxed as
  // variants, a bare string and an array of two strings are refused, though they hold the same
  // text.
  struct Case {
    const char* body;
    std::optional<Listener> read;
  } cases[] = {
      {"(':1.5', 'object:state-changed')", Listener{":1.5", "object:state-changed"}},
      // The properties newer registries add after the two names.
      {"(':1.5', 'focus:', ['accessible-name'])", Listener{":1.5", "focus:"}},
      {"(':1.5', 'focus:', @as [])", Listener{":1.5", "focus:"}},
      {nullptr, std::nullopt},
      {"@() ()", std::nullopt},
      {"(':1.5',)", std::nullopt},
      {"(':1.5', 7)", std::nullopt},
      {"(7, 'focus:')", std::nullopt},
      {"(['a', 'b'], ['c'])", std::nullopt},
      {"(<':1.5'>, <'focus:'>)", std::nullopt},
      {"':1.5'", std::nullopt},
      {"[':1.5', 'focus:']", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null body has no text to print, so the trace gets a label of its own.
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    EXPECT_EQ(AtSpiBodies::eventListener(body.variant), c.read);
  }
}

TEST(AtSpiBodiesTest, RegisteredEventsRepliesOfTheirTypeAloneAreRead) {
  using Listeners = std::vector<Listener>;
  // An empty list is a valid answer, that nobody listens, and differs from no answer at all. An
  // entry with three strings changes the type of the whole array, so nothing is read from it.
  // Unlike the signal above, this reply may not carry anything after the list.
  struct Case {
    const char* body;
    std::optional<Listeners> read;
  } cases[] = {
      {"([(':1.5', 'object:'), (':1.9', 'focus:')],)",
       Listeners{{":1.5", "object:"}, {":1.9", "focus:"}}},
      {"(@a(ss) [],)", Listeners{}},
      {nullptr, std::nullopt},
      {"@() ()", std::nullopt},
      {"([(':1.5', 'object:', 'extra')],)", std::nullopt},
      {"([':1.5', 'object:'],)", std::nullopt},
      {"(@a(ss) [], 'more')", std::nullopt},
      {"[(':1.5', 'object:')]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    EXPECT_EQ(AtSpiBodies::registeredEvents(body.variant), c.read);
  }
}

TEST(AtSpiBodiesTest, AddressAndEmbedRepliesOfTheirTypeAloneAreRead) {
  using Desktop = std::pair<std::string, std::string>;
  // The reply is a tuple of exactly one string. An empty string has the right type but still reads
  // as no address.
  struct AddressCase {
    const char* body;
    std::optional<std::string> read;
  } addresses[] = {
      {"('unix:path=/run/user/1000/at-spi/bus',)",
       std::string("unix:path=/run/user/1000/at-spi/bus")},
      {"('',)", std::nullopt},
      {nullptr, std::nullopt},
      {"@() ()", std::nullopt},
      {"(7,)", std::nullopt},
      {"('unix:path=/a', 'unix:path=/b')", std::nullopt},
      {"(<'unix:path=/a'>,)", std::nullopt},
  };
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    EXPECT_EQ(AtSpiBodies::busAddress(body.variant), c.read);
  }
  // The name and path sit in a structure of their own inside the reply, hence the double brackets;
  // the same pair without the outer tuple is refused. The path must have the object path type, so
  // a plain string with the same characters is refused too.
  struct EmbedCase {
    const char* body;
    std::optional<Desktop> read;
  } embeds[] = {
      {"((':1.2', objectpath '/org/a11y/atspi/accessible/root'),)",
       Desktop{":1.2", "/org/a11y/atspi/accessible/root"}},
      {nullptr, std::nullopt},
      {"((':1.2', '/org/a11y/atspi/accessible/root'),)", std::nullopt},
      {"(':1.2', objectpath '/org/a11y/atspi/accessible/root')", std::nullopt},
      {"((':1.2',),)", std::nullopt},
      {"@() ()", std::nullopt},
  };
  for (const EmbedCase& c : embeds) {
    SCOPED_TRACE(c.body ? c.body : "(no body)");
    ParsedVariant body(c.body);
    EXPECT_EQ(AtSpiBodies::embedded(body.variant), c.read);
  }
}

}  // namespace
}  // namespace ui
