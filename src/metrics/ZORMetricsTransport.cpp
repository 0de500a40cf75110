/*
 * Decides for a batch whether a permitted network is up, which credential applies and therefore
 * which endpoint, then posts it and reduces the reply to a result code. The checks come first, so
 * a failed one returns before any request is built. Network state comes from two callables fixed
 * at construction. The trust hook is the one member that changes later, and lock_ guards it
 * together with the exchange.
 */
#include "metrics/ZORMetricsTransport.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "metrics/ZORLog.h"
#include "platform/HttpError.h"
#include "platform/Reachability.h"
#include "platform/Url.h"

namespace {

// The lambda copies the handle, because the local variable is gone by the time the status is asked
// for.
ZORMetricsTransport::StatusSource defaultWifiStatus() {
  auto reachability = platform::Reachability::forLocalWiFi();
  return [reachability] { return static_cast<int>(reachability->currentStatus()); };
}

ZORMetricsTransport::StatusSource defaultWanStatus() {
  auto reachability = platform::Reachability::forInternetConnection();
  return [reachability] { return static_cast<int>(reachability->currentStatus()); };
}

}  // namespace

// The null client and empty sources passed on here select the defaults in the other constructor.
ZORMetricsTransport::ZORMetricsTransport(
    std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration,
    std::shared_ptr<ZORDeviceUtil> deviceUtil)
    : ZORMetricsTransport(std::move(networkConfiguration), std::move(deviceUtil), nullptr, {}, {}) {
}

ZORMetricsTransport::ZORMetricsTransport(
    std::shared_ptr<const ZORNetworkConfiguration> networkConfiguration,
    std::shared_ptr<ZORDeviceUtil> deviceUtil, std::shared_ptr<platform::HttpClient> httpClient,
    StatusSource wifiStatus, StatusSource wanStatus)
    : networkConfiguration_(std::move(networkConfiguration)),
      deviceUtil_(std::move(deviceUtil)),
      httpClient_(httpClient ? std::move(httpClient) : platform::HttpClient::shared()),
      wifiStatus_(wifiStatus ? std::move(wifiStatus) : defaultWifiStatus()),
      wanStatus_(wanStatus ? std::move(wanStatus) : defaultWanStatus()) {}

void ZORMetricsTransport::setTrustHook(std::function<bool(const platform::ServerTrust&)> hook) {
  // This is the lock an upload holds, so a call from another thread waits for a running upload and
  // the new hook applies from the next one.
  std::lock_guard lock(lock_);
  trustHook_ = std::move(hook);
}

bool ZORMetricsTransport::allows(int networkType) const {
  // Without a configuration no network is allowed, so transmitMetricBatchData returns before it
  // dereferences the configuration for an endpoint.
  if (!networkConfiguration_) return false;
  const auto& allowed = networkConfiguration_->allowedNetworkTypes();
  return std::find(allowed.begin(), allowed.end(), networkType) != allowed.end();
}

bool ZORMetricsTransport::isWifiUsable() {
  // The status source is not asked when the configuration forbids this network.
  return allows(ZORNetworkTypeWifi) && wifiStatus_() == 1;
}

// Only status 2 counts: with the WAN alone allowed and the device online through Wi-Fi (status 1),
// nothing is sent.
bool ZORMetricsTransport::isWanUsable() { return allows(ZORNetworkTypeWan) && wanStatus_() == 2; }

bool ZORMetricsTransport::isUnreachableEndpoint(const std::string& url) {
  platform::Result<platform::Url> parsed = platform::Url::parse(url);
  if (!parsed.ok()) return false;  // the HTTP client reports a malformed URL itself
  std::string host = parsed->host();
  // A fully qualified "host.invalid." is compared as "host.invalid".
  if (!host.empty() && host.back() == '.') host.pop_back();
  // The unsigned char parameter matters: passing a negative char value to std::tolower is
  // undefined.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kReserved = "invalid";
  if (host == kReserved) return true;
  // The character before the suffix must be a dot, so that only whole labels match.
  // "metrics.invalid" has 15 characters and a dot at index 15 - 7 - 1 = 7, so it matches;
  // "notinvalid" has 't' at index 2 and does not.
  return host.size() > kReserved.size() &&
         host.compare(host.size() - kReserved.size(), kReserved.size(), kReserved) == 0 &&
         host[host.size() - kReserved.size() - 1] == '.';
}

ZORMetricTransportResult ZORMetricsTransport::transmitMetricBatchData(const std::string& data) {
  std::lock_guard lock(lock_);
  ZORLog::verboseWithFormat("ZORMetricsTransport::transmitMetricBatchData Transmitting metrics.");
  if (!isWifiUsable() && !isWanUsable()) return ZORMetricTransportResultNoUsableConnection;

  std::string endpoint = networkConfiguration_->primaryUrlEndpoint();
  // Without a device utility the signer, token and static credential all stay unset, which ends in
  // the credentials error below.
  std::shared_ptr<ZORRequestSigner> signer = deviceUtil_ ? deviceUtil_->requestSigner() : nullptr;
  std::optional<std::string> token;
  if (deviceUtil_) {
    // The token is fetched even when there is a signer; with both, the request carries the token
    // header and is signed as well.
    if (auto helper = deviceUtil_->oAuthHelper()) token = helper->accessToken();
  }
  std::optional<std::string> staticCredential;
  if (!signer && !token) {
    ZORLog::verboseWithFormat(
        "ZORMetricsTransport::transmitMetricBatchData Falling back to static credential.");
    if (deviceUtil_) staticCredential = deviceUtil_->staticCredential();
    // An empty credential is no credential: nothing would authenticate the upload.
    if (!staticCredential || staticCredential->empty()) {
      return ZORMetricTransportResultCredentialsError;
    }
    endpoint = networkConfiguration_->secondaryUrlEndpoint();
  }
  ZORLog::verboseWithFormat("ZORMetricsTransport::transmitMetricBatchData Using endpoint %s",
                            endpoint.c_str());
  // Tested only now because the credential decides which endpoint is in use.
  if (isUnreachableEndpoint(endpoint)) {
    ZORLog::verboseWithFormat(
        "ZORMetricsTransport::transmitMetricBatchData No metrics service is configured; nothing "
        "sent.");
    return ZORMetricTransportResultNetworkError;
  }

  platform::HttpRequest request;
  request.url = endpoint + kPath;
  request.method = "POST";
  request.timeoutSeconds = kTimeoutSeconds;
  request.ignoresReplyBody = true;
  request.body = data;
  request.headers.set("Content-type", "application/json");
  request.headers.set("x-codec-format", "ProtocolBuffers");
  request.headers.set("x-codec-version", "1.0");
  if (token) {
    ZORLog::verboseWithFormat("ZORMetricsTransport::transmitMetricBatchData Using oAuthToken %s",
                              ZORLog::redacted(*token).c_str());
    request.headers.set("x-tnx-access-token", *token);
  } else if (staticCredential) {
    ZORLog::verboseWithFormat(
        "ZORMetricsTransport::transmitMetricBatchData Using staticCredential %s",
        ZORLog::redacted(*staticCredential).c_str());
    request.headers.set("x-credential-token", *staticCredential);
  }
  request.trustHook = trustHook_;
  // Signing comes last so that the signer sees the final URL, body and headers; a header set after
  // it would not be covered.
  if (signer) signer->signRequest(request);

  platform::Result<platform::HttpReply> reply = httpClient_->sendSynchronously(std::move(request));
  // A failed exchange has no status; 0 passes the three status tests and reaches the error check.
  long status = reply.ok() ? reply->response.statusCode : 0;
  if (status == 200) return ZORMetricTransportResultSuccess;
  // The order of the tests sets the ranges: 503 stops here, 404 stops at the next test, and a
  // status below 400 other than 200, such as 204 or 302, ends as a network error.
  if (status > 499) return ZORMetricTransportResultServiceError;
  if (status > 399) return ZORMetricTransportResultClientError;
  if (!reply.ok() && reply.error().code ==
                         static_cast<long>(platform::HttpErrorCode::UserCancelledAuthentication)) {
    return ZORMetricTransportResultAuthenticationError;
  }
  return ZORMetricTransportResultNetworkError;
}
