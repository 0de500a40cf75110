// A transient message is shown in the conversation (the client's notification with its text) and
// said to a screen reader, errors assertively and the rest politely.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/service/ZubClient.h"
#include "app/service/ZubClientNotifications.h"
#include "platform/NotificationCenter.h"
#include "ui/Accessibility.h"

namespace {

using Politeness = ui::Accessibility::Politeness;

// Registers one recorder for the notification and one for the announcement, sends two messages
// through the client and compares both records, order included.
TEST(ZubTransientMessageTest, EveryMessageShownIsAlsoSaidToAScreenReader) {
  std::vector<std::string> shown;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto token = center.addObserver(ZubClientMessageNotification, ZubClient::classSender(),
                                  [&](const platform::Notification& note) {
                                    // A notification without this value, or without a text in it,
                                    // adds nothing to shown, so the comparison below fails instead
                                    // of the lookup.
                                    const nlohmann::json* line = note.userInfo.json("byTheWay");
                                    if (line && line->contains("text")) {
                                      shown.push_back((*line)["text"].get<std::string>());
                                    }
                                  });
  std::vector<std::pair<std::string, Politeness>> said;
  ui::Accessibility::setAnnouncementHandler(
      [&](const std::string& text, Politeness politeness) { said.emplace_back(text, politeness); });

  // No politeness is passed here, so this call covers the default, expected to be Polite.
  ZubClient::injectTransientMessage("Sorry, I didn't catch that. Please try again.");
  ZubClient::injectTransientMessage("No microphone was found.", Politeness::Assertive);

  // Compared straight after the calls, with no run loop in between, so both deliveries have to
  // happen inside injectTransientMessage.
  EXPECT_EQ(shown, (std::vector<std::string>{"Sorry, I didn't catch that. Please try again.",
                                             "No microphone was found."}));
  EXPECT_EQ(said, (std::vector<std::pair<std::string, Politeness>>{
                      {"Sorry, I didn't catch that. Please try again.", Politeness::Polite},
                      {"No microphone was found.", Politeness::Assertive}}));
  // The handler and the observer hold references to locals of this test, so both must be gone
  // before shown and said go out of scope.
  ui::Accessibility::setAnnouncementHandler(nullptr);
  ui::Accessibility::clearAnnouncements();
  center.removeObserver(token);
}

}  // namespace
