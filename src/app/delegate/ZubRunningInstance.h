#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InstanceChannel.h"

class ZubAppDelegate;

// One Zub per user and data root. The Zub that holds the data root's lock listens; `zub URL`
// while it runs hands the URL to it and leaves, as the phone hands a URL to an application that
// is already open, and a plain `zub` brings its window to the front. The running instance opens
// URLs once its main screen is there.
//
//   auto path = ZubRunningInstance::socketPath();
//   std::string error;
//   if (path && ZubRunningInstance::handOver(*path, urls, error, 5) == HandOver::Done) return 0;
//   auto channel = ZubRunningInstance::listen(*path, app, raise);  // kept while the program runs
//
// Main loop only.
class ZubRunningInstance {
 public:
  enum class HandOver {
    NoInstance,  // nobody is running: this program goes on and asks itself
    Done,        // the running instance has every URL
    Failed,      // `error` says why (a URL that is not taken, or the running instance refused)
  };

  // What a `zub` without a URL sends: a "zub" URL that asks nothing, so that the running Zub
  // only comes to the front.
  static constexpr const char* kRaiseMessage = "zub://";

  // The socket of the data root in use (ZUB_HOME or the standard directories), or nothing when
  // there is no private place for it.
  static std::optional<std::filesystem::path> socketPath();
  // Why `text` is not taken (ZubApplicationURL: no "zub" URL, or one whose question cannot be
  // read), or nothing for a URL the running instance takes.
  static std::optional<std::string> refusal(std::string_view text);
  // The running instance's check of what arrives: true when taken; a refusal is logged with its
  // reason, and the sender hears that it was not accepted.
  static bool accept(std::string_view text);
  // Hands `urls` (none: kRaiseMessage) to the instance listening at `path`, in order. While
  // nobody listens yet it tries again until `waitSeconds` have passed (an instance that has just
  // taken the data root listens a moment later).
  static HandOver handOver(const std::filesystem::path& path, const std::vector<std::string>& urls,
                           std::string& error, double waitSeconds = 0);
  // Listens at `path`; every URL that arrives is opened by `app` once its launch has finished,
  // and `raise` (when set) brings the window to the front for each. Null, with `error` set, when
  // the channel cannot be made (kAlreadyRunning among others).
  static std::shared_ptr<platform::InstanceChannel> listen(const std::filesystem::path& path,
                                                           std::weak_ptr<ZubAppDelegate> app,
                                                           std::function<void()> raise = {},
                                                           platform::Error* error = nullptr);
};
