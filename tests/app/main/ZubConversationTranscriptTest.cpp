// The conversation's lines go to a terminal: no question or answer can put a control character
// on them (an escape sequence, a clipboard write, a NUL, a line of its own).
#include "app/main/ZubConversationTranscript.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A bad sequence is replaced byte by byte, a well-formed control character as a whole: C2 9B is
// the single character U+009B and gives one mark, while C0 9B is not UTF-8 and gives two. CR and
// LF each become a space, so "\r\n" leaves two.
TEST(ZubConversationTranscriptTest, NoControlCharacterReachesALine) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x9B"
  // directly followed by "31m" would be read as one number too large for a char. The NUL row gives
  // its length, or the string would end at "a".
  const Case cases[] = {
      {"plain text", "How tall is it?", "How tall is it?"},
      {"accents and emoji stay", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a tab stays", "a\tb", "a\tb"},
      {"line ends become spaces", "one\ntwo\r\nthree", "one two  three"},
      {"NUL", std::string("a\0b", 3), "a" + kReplacement + "b"},
      {"a colour escape", "\x1B[31mred", kReplacement + "[31mred"},
      {"a clipboard write (OSC 52, ended by BEL)", "\x1B]52;c;cHduZWQ=\x07",
       kReplacement + "]52;c;cHduZWQ=" + kReplacement},
      {"backspace and form feed", "a\bb\fc", "a" + kReplacement + "b" + kReplacement + "c"},
      {"the last C0 and DEL", "\x1F\x7F", kReplacement + kReplacement},
      {"C1 CSI (U+009B) as UTF-8",
       "\xC2\x9B"
       "31m",
       kReplacement + "31m"},
      {"the first and last C1", "\xC2\x80\xC2\x9F", kReplacement + kReplacement},
      {"the first character past C1 stays", "\xC2\xA0", "\xC2\xA0"},
      {"a lone CSI byte (no UTF-8)",
       "\x9B"
       "2J",
       kReplacement + "2J"},
      {"an overlong ESC (no UTF-8)", "\xC0\x9B", kReplacement + kReplacement},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZubConversationTranscript::lineText(c.text), c.line) << c.what;
  }
}

TEST(ZubConversationTranscriptTest, QuestionsAndAnswersAreWrittenCleaned) {
  testsupport::TempDir dir;
  auto store = platform::PersistentStore::open(dir.path() / "Zub.cd.sqlite", ZubModel::shared());
  ASSERT_TRUE(store);
  auto context = platform::ManagedObjectContext::create(*store);
  std::vector<std::string> lines;
  // The lines vector is captured by reference and declared first, so it outlives the transcript.
  auto transcript = ZubConversationTranscript::create(
      [context] { return context; }, [&lines](const std::string& line) { lines.push_back(line); });

  // A question from a URL another program opened, answered with an escape sequence.
  auto answer = ZubAnswer::insertInManagedObjectContext(context);
  answer->setRequestID("r1");
  // An array, not a pointer, so that sizeof counts past the inner NUL. Less the closing NUL that
  // makes 16 bytes; read as a plain C string it would end after "who".
  const char question[] = "who\0\x1B]52;c;eA==\x07";
  answer->setInputText(std::string(question, sizeof question - 1));
  answer->setReceived(10.0);
  answer->setSpokenAnswer(std::string("\x1B[2JNobody.\xC2\x9B"));
  // save() returns an error or nothing, so no value means success. The answer is stored before its
  // ID is announced.
  ASSERT_FALSE(context->save().has_value());
  platform::UserInfo info;
  info.setObject("inserted", std::make_shared<const std::vector<platform::ObjectID>>(
                                 std::vector<platform::ObjectID>{answer->objectID()}));
  transcript->storeUpdated(info);

  const std::string r = kReplacement;
  // Comparing the whole vector also proves that there are just two lines, the question first. The
  // question's NUL, ESC and BEL give three marks, the answer's ESC and U+009B two.
  EXPECT_EQ(lines, (std::vector<std::string>{"Q: who" + r + r + "]52;c;eA==" + r,
                                             "A: " + r + "[2JNobody." + r}));
}

}  // namespace
