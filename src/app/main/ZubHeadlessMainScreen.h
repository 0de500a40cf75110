#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/main/ZubMainScreen.h"
#include "app/tts/ZubTextToSpeechManagerDelegate.h"
#include "platform/NotificationCenter.h"

// The main screen of a run without a window: it shows the conversation as lines of text. When a
// question's record first reaches the main context through a store update it writes
// "Q: <question>", and when that question has been answered "A: <the answer's spoken text>",
// each once per request id; the welcome answer is not written. Typed questions and "zub" URLs
// reach the question client through sendQuery as on the windowed screen. Each answer's spoken
// text is also spoken, once, through the text-to-speech client, whose delegate the screen is:
// it counts the playbacks in progress and leaves the speaking state when the last one ends.
//
//   auto screen = ZubHeadlessMainScreen::create();   // writes to standard output
//
// Main loop only; store updates arrive on the storage queue and are handled on the main loop.
class ZubHeadlessMainScreen : public ZubMainScreen,
                              public ZubTextToSpeechManagerDelegate,
                              public std::enable_shared_from_this<ZubHeadlessMainScreen> {
  struct Private {};

 public:
  using LineWriter = std::function<void(const std::string& line)>;

  // `writer` receives each line without its line end; empty: standard output, flushed per line.
  static std::shared_ptr<ZubHeadlessMainScreen> create(LineWriter writer = nullptr);
  ZubHeadlessMainScreen(Private, LineWriter writer);
  ~ZubHeadlessMainScreen() override;

  // ZubMainScreen
  bool sendQuery(const std::string& text, ZubQueryType type,
                 const ZubClient::Interpretations& interpretations) override;
  void handleURL(const std::optional<platform::Url>& url) override;
  std::shared_ptr<ui::NavigationController> navigationController() override { return nullptr; }

  // Empties the store (the application delegate's resetStore).
  void clearConversation();

  // ZubTextToSpeechManagerDelegate
  void textToSpeechManagerWillBeginSpeaking() override;
  void textToSpeechManagerDidFinishSpeakingWithError(
      const std::optional<platform::Error>& error) override;

  // The speech state (4 while answers are spoken, otherwise 0) and the playbacks in progress.
  int speechState() const { return speechState_; }
  int speakingCount() const { return speakingCount_; }

 private:
  void observe();
  void storeUpdated(const platform::UserInfo& info);
  void speakString(const std::string& text);

  LineWriter writer_;
  std::set<std::string> asked_;
  std::set<std::string> answered_;
  platform::ObserverToken token_ = 0;
  int speechState_ = 0;
  int speakingCount_ = 0;
};
