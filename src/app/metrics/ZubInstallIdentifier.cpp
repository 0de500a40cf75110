/*
 * Looks for the identifier in a keychain item, or else makes a UUID, saves it and tells a
 * callback. The form without arguments supplies the shared keychain and a callback that counts the
 * creation.
 */
#include "app/metrics/ZubInstallIdentifier.h"

#include <mutex>

#include "app/metrics/ZubMetricsManager.h"
#include "platform/GlobalQueue.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

std::string ZubInstallIdentifier::current() {
  return current(*platform::Keychain::shared(), [] {
    // Queued, not run here: `created` is called with the creation lock held, and building the
    // shared metrics manager calls current() again, which would lock the same mutex twice on one
    // thread.
    platform::GlobalQueue::shared()->async([] {
      auto manager = ZubMetricsManager::sharedInstance();
      if (!manager) return;
      auto event = manager->metricEventWithSource(kZubMetricSourceApplication);
      event->addCounterWithName("CreateInstallIdentifier", 1);
      manager->recordMetricEvent(*event);
    });
  });
}

std::string ZubInstallIdentifier::current(platform::Keychain& keychain,
                                          const std::function<void()>& created) {
  // One lock for the process: the first creation happens once, whichever threads ask.
  static std::mutex creation;
  std::lock_guard lock(creation);
  // An item with empty data counts as missing and is overwritten.
  if (auto item = keychain.find(kItem); item && !item->data.empty()) return item->data;
  std::string identifier = platform::Uuid::randomString();
  auto accountError = keychain.setAccount(kItem, kAccount);
  auto dataError = keychain.setData(kItem, identifier);
  if (accountError || dataError) {
    // Kept for this call only; the next call makes another.
    platform::Log::write(platform::LogLevel::Error,
                         "ZubClient: the install identifier could not be saved");
  }
  if (created) created();
  return identifier;
}
