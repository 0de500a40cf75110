// Start-up in a window: the splash with its loading view, then the main screen as the root; and
// the conversation written as lines for runs without a display.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/composition/ZubWindowScreens.h"
#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubConversationTranscript.h"
#include "app/main/ZubLoadingView.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"
#include "ui/ImageView.h"
#include "ui/Window.h"

namespace {

using mainscreentest::MainScreenFixture;

class ZubWindowScreensTest : public MainScreenFixture {};

TEST_F(ZubWindowScreensTest, TheSplashGivesWayToTheMainScreen) {
  auto window = std::make_shared<ui::Window>();
  ZubWindowScreens screens(window, services());
  screens.showSplash();
  ASSERT_TRUE(screens.splashView());
  EXPECT_EQ(screens.splashView()->superview().get(), window.get());
  EXPECT_EQ(screens.splashView()->frame(), window->bounds());
  EXPECT_EQ(screens.splashView()->image(), ui::Image::named("Default-568h"));
  ASSERT_TRUE(screens.loadingView());
  // The loading view is created together with the splash but stays hidden until it is asked for.
  EXPECT_TRUE(screens.loadingView()->isHidden());
  EXPECT_EQ(screens.splashView()->subviews().front(), screens.loadingView());
  screens.showLoadingView();
  EXPECT_FALSE(screens.loadingView()->isHidden());

  auto main = screens.makeMainScreen();
  // Making the main screen and installing it are separate steps. After the second one the main
  // screen is the window's root and the splash has left the window.
  screens.installMainScreen(main);
  EXPECT_EQ(window->rootViewController(), screens.mainViewController());
  EXPECT_EQ(screens.splashView()->superview(), nullptr);
  EXPECT_EQ(screens.mainViewController()->view()->frame(), window->bounds());
  screens.mainViewController()->viewDidDisappear(false);
}

TEST_F(ZubWindowScreensTest, AShortScreenGetsTheShortSplash) {
  // A height of 480 selects the short picture, while the window of default size in the test above
  // gets the 568 one.
  auto window = std::make_shared<ui::Window>(ui::Size{320, 480});
  ZubWindowScreens screens(window, services());
  screens.showSplash();
  EXPECT_EQ(screens.splashView()->image(), ui::Image::named("Default"));
}

TEST_F(ZubWindowScreensTest, TheTranscriptWritesEachQuestionAndAnswerOnce) {
  // Declared before the store and the context, so the directory outlives both and the database
  // file is not removed beneath them.
  testsupport::TempDir dir;
  auto store = platform::PersistentStore::open(dir.path() / "Zub.cd.sqlite", ZubModel::shared());
  ASSERT_TRUE(store);
  auto context = platform::ManagedObjectContext::create(*store);
  std::vector<std::string> lines;
  auto transcript = ZubConversationTranscript::create(
      [context] { return context; }, [&lines](const std::string& line) { lines.push_back(line); });

  auto record = [&](const std::string& id, const std::string& question) {
    auto answer = ZubAnswer::insertInManagedObjectContext(context);
    answer->setRequestID(id);
    answer->setInputText(question);
    // save() returns an optional error, so having no value means success.
    EXPECT_FALSE(context->save().has_value());
    return answer;
  };
  // Inserted together with the real question below, but expected to leave no line: its greeting is
  // missing from the transcript at the end.
  auto welcome = record("welcomerequest", "Hello");
  auto asked = record("r1", "How tall\nis it?");
  using IDs = std::vector<platform::ObjectID>;
  // Builds the user info of a store update, with both lists present even when one is empty, and
  // hands it straight to the transcript without a notification.
  auto update = [&](IDs inserted, IDs updated) {
    platform::UserInfo info;
    info.setObject("inserted", std::make_shared<const IDs>(std::move(inserted)));
    info.setObject("updated", std::make_shared<const IDs>(std::move(updated)));
    transcript->storeUpdated(info);
  };
  update({welcome->objectID(), asked->objectID()}, {});
  // The question is already written and there is no answer yet, so this update must add nothing.
  update({}, {asked->objectID()});
  // The received time and the spoken text are both set before the save, so the next update finds a
  // complete answer.
  asked->setReceived(10.0);
  asked->setSpokenAnswer(std::string("It is\n330 metres."));
  EXPECT_FALSE(context->save().has_value());
  update({}, {asked->objectID()});
  // The same update once more, to show that an answer already written is not repeated.
  update({}, {asked->objectID()});
  // Four updates leave two lines, one for the question and one for its answer. The line break
  // inside each text has become a space, so every entry stays on one line.
  EXPECT_EQ(lines, (std::vector<std::string>{"Q: How tall is it?", "A: It is 330 metres."}));
}

}  // namespace
