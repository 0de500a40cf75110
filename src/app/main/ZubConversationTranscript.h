#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/NotificationCenter.h"
#include "platform/UserInfo.h"

namespace platform {
class ManagedObjectContext;
}

// Writes the conversation as lines of text, for runs without a window and for scripts that follow
// them: when a question's record first reaches the main context through a store update,
// "Q: <question>", and when it has been answered, "A: <the answer's spoken text>", each once per
// request id; the welcome answer is not written. Line ends inside a text become spaces, and no
// other control character reaches the lines (see lineText): the lines go to a terminal, and the
// texts come from the answer service and from URLs other programs open.
//
//   auto transcript = ZubConversationTranscript::create(mainContext);   // to standard output
//
// Main loop only; store updates arrive on the storage queue and are handled on the main loop.
class ZubConversationTranscript : public std::enable_shared_from_this<ZubConversationTranscript> {
  struct Private {};

 public:
  using LineWriter = std::function<void(const std::string& line)>;
  using ContextSource = std::function<std::shared_ptr<platform::ManagedObjectContext>()>;

  // `writer` receives each line without its line end; empty: standard output, flushed per line.
  static std::shared_ptr<ZubConversationTranscript> create(ContextSource context,
                                                           LineWriter writer = nullptr);
  ZubConversationTranscript(Private, ContextSource context, LineWriter writer);
  ~ZubConversationTranscript();
  ZubConversationTranscript(const ZubConversationTranscript&) = delete;
  ZubConversationTranscript& operator=(const ZubConversationTranscript&) = delete;

  // One store update's user info ("inserted" and "updated" object ids).
  void storeUpdated(const platform::UserInfo& info);

  // `text` as it goes into a line: line ends (LF, CR) become spaces; every other control
  // character (C0, DEL, C1) but tab, and every byte that is no UTF-8, becomes U+FFFD, so that no
  // text can send a terminal a command (an escape sequence, a clipboard write) or cut a line.
  static std::string lineText(std::string_view text);

 private:
  void observe();

  ContextSource context_;
  LineWriter writer_;
  std::set<std::string> asked_;
  std::set<std::string> answered_;
  platform::ObserverToken token_ = 0;
};
