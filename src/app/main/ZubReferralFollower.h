#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Task.h"
#include "platform/Url.h"

namespace platform {
class HttpClient;
class HttpTask;
struct HttpResponse;
}  // namespace platform

// Follows a tracked link of the answer service to where it leads. It makes the hops itself, one
// GET each, and reads only the status and the Location of each reply (no page is downloaded):
//
// - only http and https hops are made (plain http only where the HTTP client allows it);
// - at most `maxRedirects` redirects are followed after the first request; one more fails with
//   TooManyRedirects;
// - the whole walk has one time-out, after which it fails with TimedOut;
// - the destination is the URL of the first reply that is not a redirect, or the target of a
//   redirect to another scheme, which is not fetched (whoever opens it checks it);
// - one link at a time: follow() refuses a second link while one is followed.
//
//   auto follower = ZubReferralFollower::create();
//   follower->follow(url, [](platform::Result<platform::Url> destination) { ... });
//
// Failures are errors of platform::kHttpErrorDomain. The completion is posted to the main loop,
// never called from inside follow(), and dropped when the follower is cancelled or destroyed.
// Main loop only.
class ZubReferralFollower : public std::enable_shared_from_this<ZubReferralFollower> {
 public:
  static constexpr int kMaxRedirects = 10;
  static constexpr double kTimeoutSeconds = 20;
  // A hop's body is never read: a longer one ends the hop.
  static constexpr size_t kMaxHopReplyBytes = size_t{64} << 10;

  // The host of the answer service's tracked links: the setting ZUB_REFERRAL_HOST, else the
  // preference kReferralHostKey, else kDefaultReferralHost.
  static constexpr const char* kReferralHostKey = "ZubReferralHost";
  static constexpr const char* kDefaultReferralHost = "r.zub.invalid";
  static std::string referralHost();

  struct Options {
    int maxRedirects = kMaxRedirects;
    double timeoutSeconds = kTimeoutSeconds;
    // The client of the hops; null: platform::HttpClient::shared().
    std::shared_ptr<platform::HttpClient> client;
  };

  using Completion = std::function<void(platform::Result<platform::Url> destination)>;

  static std::shared_ptr<ZubReferralFollower> create(Options options);
  static std::shared_ptr<ZubReferralFollower> create() { return create(Options{}); }
  explicit ZubReferralFollower(Options options);
  virtual ~ZubReferralFollower();
  ZubReferralFollower(const ZubReferralFollower&) = delete;
  ZubReferralFollower& operator=(const ZubReferralFollower&) = delete;

  // Starts following `url`; `completion` gets the destination or the failure (a URL that is not
  // http or https fails with UnsupportedURL). False, and `completion` is never called, while
  // another link is being followed.
  virtual bool follow(const platform::Url& url, Completion completion);
  // Stops the link being followed; its completion is never called.
  virtual void cancel();
  virtual bool isFollowing() const { return following_; }

 private:
  class HopDelegate;

  void hop(const platform::Url& url);
  void received(uint64_t walk, const platform::HttpResponse& response);
  void failed(uint64_t walk, const platform::Error& error);
  void timedOut(uint64_t walk);
  void finish(platform::Result<platform::Url> outcome);

  const Options options_;
  bool following_ = false;
  // Each walk's number: the callbacks of an earlier walk are recognised and dropped.
  uint64_t walk_ = 0;
  // Walks up to this number were cancelled: their posted reports are dropped.
  uint64_t droppedThrough_ = 0;
  int redirects_ = 0;
  platform::Url current_;
  Completion completion_;
  std::shared_ptr<platform::HttpTask> task_;
  platform::TaskHandle deadline_;
};
