#pragma once

#include <functional>
#include <memory>

#include "ui/ViewController.h"

namespace platform {
class ManagedObjectContext;
}
namespace ui {
class Button;
class TextField;
}  // namespace ui

// The conversation as the main screen holds it: the bottom screen of its inner navigation stack,
// made by the application's composition (ZubMainViewController::Services::makeConversation) and
// given the store's context, the speaker switch for its bar, the query field and the main
// screen's wishes.
// Main loop only.
class ZubConversationScreen : public ui::ViewController {
 public:
  ~ZubConversationScreen() override = default;

  // The main-thread context; setting another one forgets the answers shown.
  virtual void setManagedObjectContext(std::shared_ptr<platform::ManagedObjectContext> context) = 0;
  // Shown as the left item of the navigation bar.
  virtual void setVocalizeButton(std::shared_ptr<ui::Button> button) = 0;
  // Called when the about button at the right of the navigation bar is tapped.
  virtual void setShowAboutHandler(std::function<void()> handler) = 0;
  // Called when a way to a web page comes into view (a web link in an answer, the offer to
  // search the web): a web page may open soon.
  virtual void setWebPageLikelyHandler(std::function<void()> handler) = 0;
  // The field that a question header's edit buttons fill (the main screen's query field).
  virtual void setQueryFieldSource(std::function<std::shared_ptr<ui::TextField>()> source) = 0;
  // Whether a new unsolicited by-the-way item scrolls into view.
  virtual void setShouldScrollUnsolicitedBTW(bool value) = 0;
  // Empties the shown answers and items; the table reloads and fetches what the (reset) store
  // now holds.
  virtual void clearConversation() = 0;
};
