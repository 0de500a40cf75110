#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/service/ZubClient.h"
#include "platform/Url.h"

namespace ui {
class NavigationController;
class View;
class ViewController;
}  // namespace ui
class ZubConversationScreen;
class ZubTextField;

// What the rest of the application asks of the main screen: the application delegate sends the
// questions of "zub" URLs, routes links and times the screens on its inner navigation stack; the
// other screens reach the conversation, the query field, the tutorial state and clearing.
// Main loop only.
class ZubMainScreen {
 public:
  // The store-deletion command: typed into the query field, it clears the conversation instead.
  static constexpr const char* kClearStoreCommand = "__nxjhrjlqjnndquvhq__";

  virtual ~ZubMainScreen() = default;

  // Trims Unicode white space and line ends; an empty text sends nothing (false); the
  // store-deletion command of type ZubQueryTypeText (typed into the query field) clears the
  // conversation (false); any other text, the command of any other type included, returns to the
  // conversation and goes to the question client with `type` and `interpretations` (true).
  virtual bool sendQuery(const std::string& text, ZubQueryType type,
                         const ZubClient::Interpretations& interpretations) = 0;

  // Routes a tapped link ("tel", "zub", referral, web); nothing for an absent URL.
  virtual void handleURL(const std::optional<platform::Url>& url) = 0;

  // The inner navigation stack, whose bottom screen is the conversation; null when the screen
  // has none.
  virtual std::shared_ptr<ui::NavigationController> navigationController() = 0;

  // The conversation at the bottom of the inner stack, and the field questions are typed into;
  // null before the screen's view has loaded.
  virtual std::shared_ptr<ZubConversationScreen> conversationViewController() const {
    return nullptr;
  }
  virtual std::shared_ptr<ZubTextField> queryTextField() const { return nullptr; }
  // Empties the store and the conversation.
  virtual void clearConversation() {}
  // Whether the tutorial is on screen (the status bar follows it).
  virtual void setIsShowingTutorial(bool showing) { (void)showing; }

  // A touch began on the navigation bar's mascot: the help panel is made and dragged open by the
  // touch that follows. Nothing by default.
  virtual void handleIconTouchDown() {}
  // Fade the toolbar's web-browser buttons out or in; a web browser opened with its navigation
  // hidden calls them itself. Nothing by default.
  virtual void hideBrowserControls(bool animated) { (void)animated; }
  virtual void showBrowserControls(bool animated) { (void)animated; }

  // The help panel last opened, which receives the mascot touch's moves; null when none.
  virtual std::shared_ptr<ui::ViewController> helpViewController() { return nullptr; }

  // Whether the screen awaits an answer that may not show yet: a question sent, until the
  // store's update that holds its answer has reached the screen, or a spoken question being
  // recorded or recognised. A scripted run waits on it. False by default.
  virtual bool isAwaitingAnswer() const { return false; }
  // Whether an answer is being spoken: handed to the text-to-speech client and not yet played to
  // its end. False by default.
  virtual bool isSpeaking() const { return false; }
  // Says lastingly that answers are held unsaved (the answer store refuses saves), with `text`
  // saying why, until cleared; showing again replaces the text. Nothing by default.
  virtual void showUnsavedAnswersNotice(const std::string& text) { (void)text; }
  virtual void clearUnsavedAnswersNotice() {}
};
