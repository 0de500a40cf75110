#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/_ZubAnswer.h"
#include "platform/Url.h"

// The card an answer's header shows (widget()).
enum ZubWidgetType : unsigned {
  ZubWidgetNone = 0,
  ZubWidgetTime = 1,
  ZubWidgetPerson = 2,
  ZubWidgetLocal = 3
};

// A question and its answer, as stored, with the values the conversation derives from it.
// Thread of its context (main loop for the main context, the storage queue for the store
// manager's contexts).
class ZubAnswer : public _ZubAnswer {
 public:
  // Fills the answer's texts, feedback flag, main, list and question entities and properties from
  // a reply's "answer" object, inserting the records into this record's context (unsaved).
  // Called once per answer, on the first reply for its request.
  void populateFromAnswerDictionary(const nlohmann::json& answer);

  // Whether the conversation shows the answer's entity list in full. Not stored: false for a
  // new object, kept by this object only (another context's object for the same record has its
  // own), lost with the object.
  bool isExpanded() const { return isExpanded_; }
  void setIsExpanded(bool expanded) { isExpanded_ = expanded; }

  // The header card, from the main entity's "widget" property.
  ZubWidgetType widget();
  // Only answers with a local card can be selected.
  bool isSelectable() { return widget() == ZubWidgetLocal; }

  // Seconds after sending at which an unanswered question counts as failed: the preference
  // "kZub_Timeout" (milliseconds, as text) divided by 1000, or 20 when it is absent or empty.
  // Read afresh on every call.
  static int failureTime();
  // The preference "kZub_Timeout_Text" when it is a non-empty string, else "TIMEOUT_TEXT".
  static std::string failureText();
  // The waiting text of an unanswered question for its age, the failure time and the network
  // status (ZubNetworkStatus).
  std::string noResultText();
  // noResultText() with where it came from: the answer service's own time-out text
  // ("kZub_Timeout_Text") is HTML, as its answers are; the string table's texts are plain.
  struct WaitingText {
    std::string text;
    bool isHtml = false;
  };
  WaitingText waitingText();
  // Seconds until the waiting text may change; 0 when it no longer does.
  double waitingTimeInterval();

  static std::array<std::string, 3> thinkingNewTextArray();
  static std::array<std::string, 3> thinkingMidTextArray();
  static std::array<std::string, 3> thinkingOldTextArray();
  // One text of the family, chosen at random on every call.
  static std::string thinkingNewText();
  static std::string thinkingMidText();
  static std::string thinkingOldText();
  static std::string unreachableText();
  static std::string sendingNewText();
  static std::string sendingOldText();
  static std::string connectingNewText();
  static std::string connectingOldText();

  // The text of the answer's header: a list answer with a long display text shows its spoken
  // text instead.
  std::string cascadedText();
  // `spokenAnswer` when it is set (even empty), else `displayAnswer`.
  std::string speechText();
  // The image of the first question entity that has a non-empty image address; nothing when
  // there is none or the address is no URL.
  std::optional<platform::Url> questionImageURL();
  // The `value` of one of the answer's own properties whose key is `name`; nothing when none.
  std::optional<std::string> propertyNamed(const std::string& name);

  // Longest display text (in UTF-16 code units) that a list answer's header shows.
  static constexpr size_t kCascadedTextLimit = 150;
  // The request id of the welcome answer stored at the first launch.
  static constexpr const char* kWelcomeRequestID = "welcomerequest";

 private:
  // failureText() and whether it is the service's.
  static WaitingText failureWaitingText();
  // Seconds since `date` on the current clock.
  static double elapsedSince(double date);

  bool isExpanded_ = false;
};
