#include "app/delegate/ZubRunningInstance.h"

#include "app/delegate/ZubAppDelegate.h"
#include "platform/Paths.h"
#include "platform/Url.h"

std::optional<std::filesystem::path> ZubRunningInstance::socketPath() {
  return platform::InstanceChannel::defaultPath("zub", platform::Paths::root());
}

bool ZubRunningInstance::isZubURL(std::string_view text) {
  platform::Result<platform::Url> url = platform::Url::parse(std::string(text));
  return url && url->scheme() == "zub";
}

ZubRunningInstance::HandOver ZubRunningInstance::handOver(const std::filesystem::path& path,
                                                          const std::vector<std::string>& urls,
                                                          std::string& error) {
  if (urls.empty()) return HandOver::NoInstance;
  for (const std::string& url : urls) {
    if (!isZubURL(url)) {
      error = "not a zub URL: " + url;
      return HandOver::Failed;
    }
  }
  for (size_t i = 0; i < urls.size(); ++i) {
    std::optional<platform::Error> failure = platform::InstanceChannel::send(path, urls[i]);
    if (!failure) continue;
    // Nobody to reach (or no way to reach anyone): this program asks itself.
    if (i == 0 && (failure->code == platform::InstanceChannel::kNoInstance ||
                   failure->code == platform::InstanceChannel::kSocketFailed)) {
      return HandOver::NoInstance;
    }
    error = "the running Zub did not take " + urls[i] + ": " + failure->description;
    return HandOver::Failed;
  }
  return HandOver::Done;
}

std::shared_ptr<platform::InstanceChannel> ZubRunningInstance::listen(
    const std::filesystem::path& path, std::weak_ptr<ZubAppDelegate> app, platform::Error* error) {
  auto channel = platform::InstanceChannel::listen(path, &ZubRunningInstance::isZubURL,
                                                   [app](const std::string& url) {
                                                     auto running = app.lock();
                                                     if (!running) return;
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
