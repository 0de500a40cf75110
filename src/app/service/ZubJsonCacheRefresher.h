#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/service/ZubVordaClient.h"

// Asks the answer service for a newer copy of one cached document (see ZubJsonCache) and hands
// each reply to the kind's takeReply(). The owner keeps the object until finished() runs:
//
//   auto refresher = ZubWhatsNewCache::create();
//   refresher->setFinished([...] { ... });
//   refresher->refreshCachedWhatsNew();
//
// Main loop only.
class ZubJsonCacheRefresher : public ZubVordaClientDelegate,
                              public std::enable_shared_from_this<ZubJsonCacheRefresher> {
 public:
  const std::shared_ptr<ZubVordaClient>& vordaClient() const { return vordaClient_; }

  // Runs once every request sent has been answered or has failed, so that the owner may let go.
  void setFinished(std::function<void()> finished) { finished_ = std::move(finished); }

  // ZubVordaClientDelegate
  void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) override;
  void zubVordaClient(ZubVordaClient& client, const platform::Error& error) override;

 protected:
  // `activity` is what each request asks the service for.
  explicit ZubJsonCacheRefresher(std::string activity) : activity_(std::move(activity)) {}

  // Sends one request on this object's own transport client (made on first use).
  void sendRequest();
  // Caches the reply when it is acceptable; anything else changes nothing.
  virtual void takeReplyFromService(const nlohmann::json& reply) = 0;

 private:
  void finish();

  std::string activity_;
  std::shared_ptr<ZubVordaClient> vordaClient_;
  std::function<void()> finished_;
  int pending_ = 0;
};
