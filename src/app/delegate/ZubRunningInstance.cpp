/*
 * Carries URLs between two copies of the program over a platform::InstanceChannel socket: handOver
 * is the sending end, listen the receiving one. Both ends put each message through refusal, so a
 * URL turned down by the receiver's parser is normally stopped before it is sent. The functions
 * keep no state of their own; what lasts is the channel that listen returns, which its caller has
 * to hold.
 */
#include "app/delegate/ZubRunningInstance.h"

#include <chrono>
#include <thread>

#include "app/ZubApplicationURL.h"
#include "app/delegate/ZubAppDelegate.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace {

// How often a hand-over that found nobody listening tries again.
constexpr auto kRetryInterval = std::chrono::milliseconds(50);

}  // namespace

std::optional<std::filesystem::path> ZubRunningInstance::socketPath() {
  return platform::InstanceChannel::defaultPath("zub", platform::Paths::dataRoot());
}

std::optional<std::string> ZubRunningInstance::refusal(std::string_view text) {
  platform::Result<ZubApplicationURL> url = ZubApplicationURL::parse(text);
  if (url) return std::nullopt;
  return url.error().description;
}

bool ZubRunningInstance::accept(std::string_view text) {
  std::optional<std::string> why = refusal(text);
  // The sender hears "not accepted"; this log says why (the text itself came from another
  // program and is not repeated).
  if (why) ZUB_LOG_ERROR("Zub: a URL handed over by another program was refused: %s", why->c_str());
  return !why;
}

ZubRunningInstance::HandOver ZubRunningInstance::handOver(const std::filesystem::path& path,
                                                          const std::vector<std::string>& urls,
                                                          std::string& error, double waitSeconds) {
  std::vector<std::string> messages = urls;
  // The raise message joins the list like a URL, so it goes through the same check and the same
  // retries.
  if (messages.empty()) messages.push_back(kRaiseMessage);
  // Every message is checked before the first is sent, so one bad URL fails the whole call with
  // nothing delivered.
  for (const std::string& url : messages) {
    if (std::optional<std::string> why = refusal(url)) {
      error = *why + ": " + url;
      return HandOver::Failed;
    }
  }
  // The steady clock keeps a change of the system time from stretching or cutting the wait. The
  // cast is needed because fractional seconds do not convert implicitly to the clock's whole
  // ticks.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(waitSeconds));
  for (size_t i = 0; i < messages.size(); ++i) {
    std::optional<platform::Error> failure = platform::InstanceChannel::send(path, messages[i]);
    // Only the first message waits for a listener. A sleep starts only if it would end before the
    // deadline: 0 seconds means one attempt, 0.12 seconds means attempts at about 0, 50 and 100
    // ms.
    while (i == 0 && failure && failure->code == platform::InstanceChannel::kNoInstance &&
           std::chrono::steady_clock::now() + kRetryInterval < deadline) {
      std::this_thread::sleep_for(kRetryInterval);
      failure = platform::InstanceChannel::send(path, messages[i]);
    }
    if (!failure) continue;
    // Nobody to reach (or no way to reach anyone): this program asks itself.
    if (i == 0 && (failure->code == platform::InstanceChannel::kNoInstance ||
                   failure->code == platform::InstanceChannel::kSocketFailed)) {
      return HandOver::NoInstance;
    }
    // From the second message on, a vanished instance is a failure too: earlier URLs were already
    // taken, and answering NoInstance would make the caller ask them again.
    error = "the running Zub did not take " + messages[i] + ": " + failure->description;
    return HandOver::Failed;
  }
  return HandOver::Done;
}

std::shared_ptr<platform::InstanceChannel> ZubRunningInstance::listen(
    const std::filesystem::path& path, std::weak_ptr<ZubAppDelegate> app,
    std::function<void()> raise, platform::Error* error) {
  auto channel = platform::InstanceChannel::listen(path, &ZubRunningInstance::accept,
                                                   [app, raise](const std::string& url) {
                                                     auto running = app.lock();
                                                     if (!running) return;
                                                     // Another program opened a URL of ours: the
                                                     // window comes to the front, as an application
                                                     // does on the phone.
                                                     if (raise) raise();
                                                     // The launch may finish after this callback has
                                                     // returned, so the inner function copies the URL and
                                                     // looks the application up again.
                                                     running->whenLaunchFinished([app, url] {
                                                       if (auto launched = app.lock())
                                                         launched->openURL(url);
                                                     });
                                                   });
  if (!channel) {
    if (error != nullptr) *error = channel.error();
    return nullptr;
  }
  return *channel;
}
