#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/UserInfo.h"

namespace platform {
class ManagedObjectContext;
}

// Writes the conversation as lines of text, for runs without a window and for scripts that follow
// them: when a question's record first reaches the main context through a store update,
// "Q: <question>", and when it has been answered, "A: <the answer's spoken text>", each once per
// request id; the welcome answer is not written. Line ends inside a text become spaces.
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

 private:
  void observe();

  ContextSource context_;
  LineWriter writer_;
  std::set<std::string> asked_;
  std::set<std::string> answered_;
  platform::ObserverToken token_ = 0;
};
