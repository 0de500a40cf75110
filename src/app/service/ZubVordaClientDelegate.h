#pragma once

#include <nlohmann/json.hpp>

#include "platform/Error.h"

class ZubVordaClient;

// Hears the outcome of a ZubVordaClient's requests, always on the main loop. Both methods are
// optional: a delegate that overrides only the reply never hears of failures.
class ZubVordaClientDelegate {
 public:
  virtual ~ZubVordaClientDelegate() = default;

  // The parsed JSON body of a reply (an object, or an array), whatever the HTTP status was.
  virtual void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply) {
    (void)client;
    (void)reply;
  }
  // A parsed body that came with an HTTP error status (400 and above): an error document of the
  // service, or a reply it sent with that status. `failure` is the error the status stands for
  // ("ZubVorda", the status as its code), with the request's JSON body under "requestBody". By
  // default it is an ordinary reply.
  virtual void zubVordaClient(ZubVordaClient& client, const nlohmann::json& reply,
                              const platform::Error& failure) {
    (void)failure;
    zubVordaClient(client, reply);
  }
  // A failure: "ZubVorda" 500 when no body (or an empty one) came back, the parser's error for a
  // body that is not JSON. Its user info holds the failed request's JSON body under
  // "requestBody" (a string). That body carries the question and the location: never log it.
  virtual void zubVordaClient(ZubVordaClient& client, const platform::Error& error) {
    (void)client;
    (void)error;
  }
};
