#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ModalChoice.h"

namespace ui {

// A list of choices that rises from the bottom of the screen over a dimmed window, for picking
// one entry of a longer list (a page's <select>): one row per entry, the chosen one ticked, rows
// that cannot be chosen greyed, and a cancel button set apart at the bottom. A list taller than
// the screen scrolls, starting at the chosen entry. Buttons are numbered from 0 in the order of
// the entries, the cancel button last. The arrows pick an entry from the chosen one on, Return or
// Space chooses it, Escape cancels (ModalChoice). The chosen handler gets the entry's index, or
// nothing for cancel and for a dismissal by code. Main loop only.
//
//   auto list = std::make_shared<ChoiceList>(std::vector<ChoiceList::Entry>{{"Red"}, {"Blue"}},
//                                            "Cancel");
//   list->setChosenHandler([](std::optional<long> index) { ... });
//   list->showInWindow(window);
class ChoiceList : public ModalChoice {
 public:
  static constexpr double kMargin = 8;
  // The space kept above the list, where the dimmed screen shows.
  static constexpr double kTopSpace = 40;

  struct Entry {
    std::string title;
    bool enabled = true;
    bool chosen = false;
    // Drawn as a heading of the entries that follow it (never chosen).
    bool heading = false;
  };

  ChoiceList(std::vector<Entry> entries, std::string cancelButtonTitle);

  const std::vector<Entry>& entries() const { return entries_; }
  void setChosenHandler(std::function<void(std::optional<long>)> handler) {
    chosenHandler_ = std::move(handler);
  }
  // Shows the list over `window`; false when it already shows.
  bool showInWindow(Window& window) { return present(window); }

 private:
  std::shared_ptr<View> buildPanel(Size screen) override;
  // The keys pick from the chosen entry on.
  long keyboardStartIndex() const override;
  void didClickButton(long index) override;
  void willDismiss(long index) override { (void)index; }
  void didDismiss(long index) override;

  std::vector<Entry> entries_;
  std::function<void(std::optional<long>)> chosenHandler_;
  std::optional<long> clicked_;
};

}  // namespace ui
