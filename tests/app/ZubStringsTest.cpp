/*
 * Compares the English string table with a hand-kept list of keys, in both directions. The test
 * loads strings/en.json through the resource path, requires a non-empty text for every key in the
 * list, and then requires the table to have as many entries as the list. A text added to or
 * removed from the JSON therefore has to be added to or removed from the list as well, or the test
 * fails.
 */
#include <gtest/gtest.h>

#include "platform/Resources.h"
#include "platform/StringTable.h"

namespace {

// Every key the application looks up has an English text.
TEST(ZubStringsTest, TheEnglishTableHoldsEveryKey) {
  // The load result is checked before it is dereferenced: ASSERT ends the test here, because the
  // loop below would otherwise read through a table that was not loaded. The loader's own error
  // becomes the failure message.
  auto table = platform::StringTable::load(platform::Resources::path("strings/en.json"));
  ASSERT_TRUE(table) << table.error().toString();
  // A key may stand here once. A duplicate would pass the loop but raise std::size(keys) above the
  // number of distinct keys, and the size comparison at the end would then fail. The order has no
  // effect.
  const char* keys[] = {"WELCOME_REQUEST",
                        "WELCOME_CANNED_RESPONSE",
                        "TIMEOUT_TEXT",
                        "THINKING_NEW_1",
                        "THINKING_NEW_2",
                        "THINKING_NEW_3",
                        "THINKING_MID_1",
                        "THINKING_MID_2",
                        "THINKING_MID_3",
                        "THINKING_OLD_1",
                        "THINKING_OLD_2",
                        "THINKING_OLD_3",
                        "SENDING_NEW_TEXT",
                        "SENDING_OLD_TEXT",
                        "UNREACHABLE_TEXT",
                        "CONNECTING_NEW_TEXT",
                        "CONNECTING_OLD_TEXT",
                        "VORDA_SERVER_FAIL",
                        "NO_ANSWER_SERVICE",
                        "ANSWER_SERVICE_UNREACHABLE",
                        "UNANSWERED_ON_LAUNCH",
                        "UNSENT_ON_LAUNCH",
                        "STORE_SAVE_FAILED",
                        "STORE_UNSAVED_FULL",
                        "STORE_UNSAVED_READ_ONLY",
                        "STORE_UNSAVED_BUSY",
                        "STORE_UNSAVED",
                        "NO_ASR_URL",
                        "MIC_PERMISSION_EXPLANATION",
                        "NO_MICROPHONE",
                        "MICROPHONE_LOST",
                        "ASR_NO_RESULTS",
                        "ANSWER_TRUE",
                        "ANSWER_FALSE",
                        "GOOD_FEEDBACK",
                        "BAD_FEEDBACK",
                        "FEEDBACK_FAILED",
                        "BING_SEARCH_LABEL",
                        "A11Y_LISTEN_L",
                        "A11Y_LISTEN_H",
                        "A11Y_SPEAKER_L",
                        "A11Y_MASCOT_L",
                        "QUERY_HINT",
                        "LOADING_WAITING",
                        "FLEXIBLE_MATCHING_EXPLANATION",
                        "BUTTON_ABOUT",
                        "BUTTON_BACK",
                        "BUTTON_BACK_CONVERSATION",
                        "BUTTON_CANCEL",
                        "BUTTON_DELETE",
                        "BUTTON_FORWARD",
                        "BUTTON_OK",
                        "BUTTON_RELOAD",
                        "BUTTON_STOP_LABEL",
                        "MAP_DIRECTIONS",
                        "MAP_NO_LOCATION",
                        "MAP_NO_LOCATION_BODY",
                        "MAP_OFFLINE",
                        "MAP_CANNOT_OPEN",
                        "MAP_CANNOT_OPEN_BODY",
                        "MENU_ABOUT",
                        "MENU_CREDITS",
                        "MENU_OPTIONS",
                        "MENU_PRIVACY",
                        "SETTINGS_HISTORY",
                        "SETTINGS_CLEAR_ALL",
                        "SETTINGS_DELETE_CONFIRM_TITLE",
                        "WEB_BUSY",
                        "WEB_CANNOT_DISPLAY_PAGE",
                        "WEB_DECODE",
                        "WEB_EMPTY",
                        "WEB_GENERIC_ERROR",
                        "WEB_HOST_NOT_FOUND",
                        "WEB_INSECURE",
                        "WEB_LOST_CONNECTION",
                        "WEB_MAX_REDIRECTS",
                        "WEB_MAX_SIZE",
                        "WEB_NOT_EXIST",
                        "WEB_NO_NET",
                        "WEB_UNAVAILABLE",
                        "WEB_UNREACHABLE",
                        "WEB_NO_DISPLAY",
                        "WEB_NO_ENGINE",
                        "WEB_DOWNLOAD_REFUSED",
                        "WEB_DIALOGS_STOP",
                        "WEB_PORT_NOT_ALLOWED",
                        "WEB_OVER_MEMORY_BUDGET",
                        "WEB_ADDRESS_NOT_ALLOWED",
                        "LINK_OPEN_TITLE",
                        "LINK_OPEN_BUTTON",
                        "LINK_CANNOT_OPEN"};
  for (const char* key : keys) {
    // The two checks catch different mistakes: a key that is present with "" as its text passes
    // contains() and fails the second check. EXPECT lets the loop go on, so one run reports the
    // faulty keys together, named by the streamed key.
    EXPECT_TRUE((*table)->contains(key)) << key;
    EXPECT_FALSE((*table)->text(key).empty()) << key;
  }
  // With the listed keys found and distinct, equal sizes mean equal sets: one further entry in the
  // JSON makes size() one larger than the list.
  EXPECT_EQ((*table)->size(), std::size(keys));  // and nothing else
  // The web-search label is used as a format with the question.
  EXPECT_NE((*table)->text("BING_SEARCH_LABEL").find("%@"), std::string::npos);
}

}  // namespace
