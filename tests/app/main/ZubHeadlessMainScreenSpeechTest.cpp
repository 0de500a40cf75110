/*
 * Checks that creating a headless screen makes it the shared speech manager's delegate, and drives
 * its callbacks by hand to see the count follow them.
 */
#include <gtest/gtest.h>

#include "app/main/ZubHeadlessMainScreen.h"
#include "app/tts/ZubTextToSpeechManager.h"

namespace {

TEST(ZubHeadlessMainScreenSpeechTest, ScreenIsTheSpeechDelegateAndItsCountNeverGoesBelowZero) {
  auto screen = ZubHeadlessMainScreen::create([](const std::string&) {});
  EXPECT_EQ(ZubTextToSpeechManager::sharedInstance()->delegate(), screen);

  // A failed request reports a finish without a begin.
  screen->textToSpeechManagerDidFinishSpeakingWithError(
      platform::Error(ZubTextToSpeechManager::kErrorDomain, 403, "(403) HTTP Error code received"));
  // Had the count gone to -1 here, the two begins below would give 1, not 2.
  EXPECT_EQ(screen->speakingCount(), 0);
  screen->textToSpeechManagerWillBeginSpeaking();
  screen->textToSpeechManagerWillBeginSpeaking();
  EXPECT_EQ(screen->speakingCount(), 2);
  screen->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
  EXPECT_EQ(screen->speakingCount(), 1);
  screen->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
  screen->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
  // Four finishes have now met two begins; the surplus ones leave no debt.
  EXPECT_EQ(screen->speakingCount(), 0);
  EXPECT_EQ(screen->speechState(), 0);
}

}  // namespace
