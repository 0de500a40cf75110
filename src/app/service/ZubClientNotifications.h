#pragma once

// Names of the question client's notifications, posted on the main thread through
// platform::NotificationCenter::defaultCenter() (sender: the question client). Their user info
// carries JSON values under the answer service's keys:
//
// ZubClientQueuedMessageNotification: the query before it is sent: "requestId", "query"
//   ("inputType", "location", "inputTexts" [{"text", "confidence"}]) and "history".
// ZubClientSentMessageNotification: the same query, right after the transport has it.
// ZubClientMessageNotification: a reply ("requestId", "answer", "ttsParameters", "byTheWay")
//   with the question's metric event under "event" (std::shared_ptr<ZORMetricEvent>) when
//   there is one; a failure ("requestId" and "answer" only); or a transient message ("byTheWay"
//   only).
inline constexpr const char* ZubClientQueuedMessageNotification =
    "ZubClientQueuedMessageNotification";
inline constexpr const char* ZubClientSentMessageNotification = "ZubClientSentMessageNotification";
inline constexpr const char* ZubClientMessageNotification = "ZubClientMessageNotification";
