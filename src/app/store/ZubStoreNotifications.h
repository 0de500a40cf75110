#pragma once

// Posted after a background save has been merged into the main context, on the saving thread;
// sender: the application delegate; user info: the save notification's ("inserted", "updated",
// "deleted": std::vector<platform::ObjectID>).
inline constexpr const char* ZubStoreUpdatedNotification = "ZubStoreUpdatedNotification";
