/*
 * Counts the requests in flight and runs the owner's callback when the last one has ended, whether
 * by a reply or a failure.
 */
#include "app/service/ZubJsonCacheRefresher.h"

#include <utility>

void ZubJsonCacheRefresher::sendRequest() {
  if (!vordaClient_) {
    // Made here and not in the constructor, because shared_from_this() needs a std::shared_ptr
    // that already owns the object.
    vordaClient_ = ZubVordaClient::create();
    vordaClient_->setDelegate(shared_from_this());
  }
  ++pending_;
  vordaClient_->sendRequestWithActivity(activity_, nullptr);
}

void ZubJsonCacheRefresher::zubVordaClient(ZubVordaClient&, const nlohmann::json& reply) {
  takeReplyFromService(reply);
  finish();
}

void ZubJsonCacheRefresher::zubVordaClient(ZubVordaClient&, const platform::Error&) { finish(); }

void ZubJsonCacheRefresher::finish() {
  if (pending_ > 0) --pending_;
  if (pending_ == 0 && finished_) {
    // Moved out and cleared first, so the callback runs once and may set another or let go of this
    // object; no member is touched after the call.
    std::function<void()> finished = std::move(finished_);
    finished_ = nullptr;
    finished();
  }
}
