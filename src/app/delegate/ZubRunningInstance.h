#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InstanceChannel.h"

class ZubAppDelegate;

// One Zub per user and data root: `zub URL` while Zub is running hands the URL to the running
// instance and leaves, as the phone hands a URL to an application that is already open; the
// running instance opens it once its main screen is there.
//
//   auto path = ZubRunningInstance::socketPath();
//   std::string error;
//   if (path && ZubRunningInstance::handOver(*path, urls, error) == HandOver::Done) return 0;
//   auto channel = ZubRunningInstance::listen(*path, app);  // kept while the program runs
//
// Main loop only.
class ZubRunningInstance {
 public:
  enum class HandOver {
    NoInstance,  // nobody is running: this program goes on and asks itself
    Done,        // the running instance has every URL
    Failed,      // `error` says why (a URL that is not a "zub" URL, a refusal)
  };

  // The socket of the data root in use (ZUB_HOME or the standard directories), or nothing when
  // there is no private place for it.
  static std::optional<std::filesystem::path> socketPath();
  // True for a "zub" URL: the only messages the running instance takes.
  static bool isZubURL(std::string_view text);
  // Hands `urls` to the instance listening at `path`, in order.
  static HandOver handOver(const std::filesystem::path& path, const std::vector<std::string>& urls,
                           std::string& error);
  // Listens at `path`; every URL that arrives is opened by `app` once its launch has finished.
  // Null, with `error` set, when the channel cannot be made (kAlreadyRunning among others).
  static std::shared_ptr<platform::InstanceChannel> listen(const std::filesystem::path& path,
                                                           std::weak_ptr<ZubAppDelegate> app,
                                                           platform::Error* error = nullptr);
};
