/*
 * Builds the callbacks through which the help panel and the tutorial reach the main screen and
 * each other. The callbacks capture the screen weakly and look it up when they run, so a host may
 * outlive the screen without keeping it alive. The two builders refer to each other, but only from
 * inside callbacks.
 */
#include "app/composition/ZubScreenHosts.h"

#include <string>
#include <vector>

#include "app/service/ZubHelpQuestionsCache.h"
#include "app/main/ZubMainViewController.h"
#include "app/main/ZubTextField.h"

namespace {

// The main screen's view, or null once the screen has gone.
std::function<std::shared_ptr<ui::View>()> mainViewOf(
    const std::weak_ptr<ZubMainViewController>& main) {
  return [main]() -> std::shared_ptr<ui::View> {
    auto screen = main.lock();
    return screen ? screen->view() : nullptr;
  };
}

}  // namespace

ZubHelpViewController::Host ZubScreenHosts::helpHostFor(
    const std::weak_ptr<ZubMainViewController>& main) {
  ZubHelpViewController::Host host;
  host.mainView = mainViewOf(main);
  host.fadingControls = [main]() {
    std::vector<std::shared_ptr<ui::View>> views;
    auto screen = main.lock();
    // The controls are asked for only once the screen's view is loaded; before that, or with the
    // screen gone, the list is empty. Controls that are null are left out below.
    if (!screen || !screen->isViewLoaded()) return views;
    if (auto v = screen->recordButton()) views.push_back(v);
    if (auto v = screen->queryTextField()) views.push_back(v);
    if (auto v = screen->queryTextLabel()) views.push_back(v);
    return views;
  };
  host.resignQueryField = [main] {
    auto screen = main.lock();
    if (screen && screen->isViewLoaded()) {
      if (auto field = screen->queryTextField()) field->resignFirstResponder();
    }
  };
  // Example questions go to the question client as they are written: not trimmed, and never
  // taken for a command of the query field.
  host.askQuestion = [main](const std::string& question) {
    // The screen stays locked in a local until the question is sent, so it outlives the use of its
    // client. With no screen or no client the question is dropped.
    auto screen = main.lock();
    auto client = screen ? screen->questionClient() : nullptr;
    if (client) client->sendZubQuery(question, {}, ZubQueryTypeTutorial);
  };
  host.categories = [] { return ZubHelpQuestionsCache::categories(); };
  // The tutorial's host is made when this runs, not while the help host is being built. Building
  // it at once would make helpHostFor and tutorialHostFor call each other without end.
  host.makeTutorial = [main]() -> std::shared_ptr<ui::ViewController> {
    if (main.expired()) return nullptr;
    return ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(
        false, tutorialHostFor(main), /*hideWhatsNew=*/true);
  };
  return host;
}

ZubTutorialViewController::Host ZubScreenHosts::tutorialHostFor(
    const std::weak_ptr<ZubMainViewController>& main) {
  ZubTutorialViewController::Host host;
  host.mainView = mainViewOf(main);
  // Our window draws no status bar over the pages, so they start at its top.
  host.statusBarOverContent = false;
  host.setIsShowingTutorial = [main](bool showing) {
    if (auto screen = main.lock()) screen->setIsShowingTutorial(showing);
  };
  // Asks the main screen to show its help, unlike makeHelpCategories below, which creates a
  // separate panel and returns it to the caller.
  host.openHelpPanel = [main] {
    if (auto screen = main.lock()) screen->showHelp(true);
  };
  host.makeHelpCategories =
      [main](bool statusBarOverContent) -> std::shared_ptr<ui::ViewController> {
    // Checked before anything is made, so no panel is built over a screen that has gone; the
    // caller must expect null.
    if (main.expired()) return nullptr;
    auto panel = ZubHelpViewController::create(helpHostFor(main));
    // The panel is marked as part of the tutorial and takes the caller's status bar setting before
    // it is handed over.
    panel->setIsTutorial(true);
    panel->setStatusBarOverContent(statusBarOverContent);
    return panel;
  };
  return host;
}
