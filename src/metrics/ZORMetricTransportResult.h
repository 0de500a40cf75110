#pragma once

// The outcome of uploading one batch.
enum ZORMetricTransportResult : int {
  ZORMetricTransportResultSuccess = 0,              // status 200
  ZORMetricTransportResultNoUsableConnection = 1,   // no allowed network is usable; nothing sent
  ZORMetricTransportResultClientError = 2,          // status 400-499
  ZORMetricTransportResultServiceError = 3,         // status 500 and above
  ZORMetricTransportResultNetworkError = 4,         // no reply, or another status below 400
  ZORMetricTransportResultCredentialsError = 5,     // no token, signer or static credential
  ZORMetricTransportResultAuthenticationError = 6,  // the server was refused (-1012)
};

// "SUCCESS", "CLIENT_ERROR", ...: the name used in the self-metrics counters.
inline const char* ZORMetricTransportResultName(ZORMetricTransportResult result) {
  switch (result) {
    case ZORMetricTransportResultSuccess:
      return "SUCCESS";
    case ZORMetricTransportResultNoUsableConnection:
      return "NO_USABLE_CONNECTION";
    case ZORMetricTransportResultClientError:
      return "CLIENT_ERROR";
    case ZORMetricTransportResultServiceError:
      return "SERVICE_ERROR";
    case ZORMetricTransportResultNetworkError:
      return "NETWORK_ERROR";
    case ZORMetricTransportResultCredentialsError:
      return "CREDENTIALS_ERROR";
    case ZORMetricTransportResultAuthenticationError:
      return "AUTHENTICATION_ERROR";
  }
  return "UNKNOWN";
}
