/*
 * Walks a chain of redirects one request at a time and reports where it ends. Each hop's delegate
 * passes the reply head or the failure back with the number of its walk, and a redirect leads to
 * the next hop while anything else finishes the walk. A single deadline task covers all the hops.
 * Success, failure and time-out meet in one finishing step, which frees the follower for another
 * link and posts the report to the main loop. Two counters, the current walk and the last
 * cancelled one, decide which late callbacks and reports still count.
 */
#include "app/main/ZubReferralFollower.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/HttpTask.h"
#include "platform/HttpTaskDelegate.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isWebScheme(const std::string& scheme) {
  std::string lower = lowercased(scheme);
  return lower == "http" || lower == "https";
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Hands a hop's reply head or failure back to the follower; the body is never wanted.
class ZubReferralFollower::HopDelegate : public platform::HttpTaskDelegate {
 public:
  // The weak pointer keeps a request in flight from prolonging the follower's life, and the walk
  // number lets the follower tell which walk a callback belongs to.
  HopDelegate(std::weak_ptr<ZubReferralFollower> follower, uint64_t walk)
      : follower_(std::move(follower)), walk_(walk) {}

  void didReceiveResponse(platform::HttpTask& task,
                          const platform::HttpResponse& response) override {
    // The head holds all that is needed, so the transfer stops before the follower possibly starts
    // the next hop.
    task.cancel();
    if (auto follower = follower_.lock()) follower->received(walk_, response);
  }
  void didFail(platform::HttpTask& /*task*/, const platform::Error& error) override {
    if (auto follower = follower_.lock()) follower->failed(walk_, error);
  }

 private:
  std::weak_ptr<ZubReferralFollower> follower_;
  uint64_t walk_;
};

std::string ZubReferralFollower::referralHost() {
  const char* setting = std::getenv("ZUB_REFERRAL_HOST");
  // A variable that is set but empty counts as unset, and so does an empty preference.
  if (setting != nullptr && *setting != '\0') return setting;
  std::optional<std::string> preference =
      platform::Preferences::standard()->stringForKey(kReferralHostKey);
  if (preference && !preference->empty()) return *preference;
  return kDefaultReferralHost;
}

std::shared_ptr<ZubReferralFollower> ZubReferralFollower::create(Options options) {
  return std::make_shared<ZubReferralFollower>(std::move(options));
}

ZubReferralFollower::ZubReferralFollower(Options options) : options_(std::move(options)) {}

ZubReferralFollower::~ZubReferralFollower() {
  if (task_) task_->cancel();
  if (deadline_) deadline_->cancel();
}

bool ZubReferralFollower::follow(const platform::Url& url, Completion completion) {
  if (following_) return false;
  following_ = true;
  ++walk_;
  redirects_ = 0;
  completion_ = std::move(completion);
  if (!isWebScheme(url.scheme())) {
    // This failure also goes through finish(), so the caller still gets true and hears of the
    // error later from the main loop.
    finish(platform::httpError(platform::HttpErrorCode::UnsupportedURL));
    return true;
  }
  uint64_t walk = walk_;
  deadline_ = platform::RunLoop::main().postAfter(
      options_.timeoutSeconds,
      platform::weakCall(weak_from_this(),
                         [walk](ZubReferralFollower& self) { self.timedOut(walk); }));
  hop(url);
  return true;
}

void ZubReferralFollower::cancel() {
  // Taken before the increment: cancelling walk 3 sets droppedThrough_ to 3 and walk_ to 4, so
  // callbacks of walk 3 no longer match and its posted report is dropped too.
  droppedThrough_ = walk_;
  ++walk_;
  following_ = false;
  completion_ = nullptr;
  if (task_) task_->cancel();
  task_.reset();
  if (deadline_) deadline_->cancel();
  deadline_.reset();
}

void ZubReferralFollower::hop(const platform::Url& url) {
  current_ = url;
  platform::HttpRequest request;
  request.url = url.absoluteString();
  request.timeoutSeconds = options_.timeoutSeconds;
  // Only a hop's status and Location count; its body is never read.
  request.maxReplyBytes = kMaxHopReplyBytes;
  std::shared_ptr<platform::HttpClient> client =
      options_.client ? options_.client : platform::HttpClient::shared();
  task_ = client->start(std::move(request), std::make_shared<HopDelegate>(weak_from_this(), walk_));
}

void ZubReferralFollower::received(uint64_t walk, const platform::HttpResponse& response) {
  // The number rejects callbacks of earlier walks; the flag rejects those that arrive after this
  // walk has finished, since finish() leaves walk_ unchanged.
  if (walk != walk_ || !following_) return;
  task_.reset();
  std::optional<std::string> location = response.headers.value("Location");
  // A redirect status without a usable Location cannot lead further, so the URL just requested is
  // taken as the destination.
  if (!isRedirect(response.statusCode) || !location || location->empty()) {
    finish(current_);
    return;
  }
  // Location may be relative, so it is resolved against the URL of the hop that sent it.
  platform::Result<platform::Url> next = current_.resolve(*location);
  if (!next.ok()) {
    finish(platform::httpError(platform::HttpErrorCode::BadServerResponse, "bad redirect"));
    return;
  }
  if (!isWebScheme(next->scheme())) {
    finish(*next);
    return;
  }
  // With a limit of 10, the tenth redirect finds redirects_ at 9 and is followed; the eleventh
  // finds 10 and fails.
  if (redirects_ >= options_.maxRedirects) {
    finish(platform::httpError(platform::HttpErrorCode::TooManyRedirects));
    return;
  }
  ++redirects_;
  hop(*next);
}

void ZubReferralFollower::failed(uint64_t walk, const platform::Error& error) {
  if (walk != walk_ || !following_) return;
  task_.reset();
  finish(error);
}

void ZubReferralFollower::timedOut(uint64_t walk) {
  if (walk != walk_ || !following_) return;
  if (task_) task_->cancel();
  task_.reset();
  finish(platform::httpError(platform::HttpErrorCode::TimedOut));
}

void ZubReferralFollower::finish(platform::Result<platform::Url> outcome) {
  // Cleared before the report is posted, so the completion may itself call follow().
  following_ = false;
  if (deadline_) deadline_->cancel();
  deadline_.reset();
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (!completion) return;
  uint64_t walk = walk_;
  platform::RunLoop::main().post(platform::weakCall(
      weak_from_this(), [walk, completion = std::move(completion),
                         outcome = std::move(outcome)](ZubReferralFollower& self) {
        // Compared with droppedThrough_ rather than walk_: a report of walk 3 still arrives if
        // walk 4 has begun meanwhile, but not if cancel() was called after walk 3 finished.
        if (walk > self.droppedThrough_) completion(outcome);
      }));
}
