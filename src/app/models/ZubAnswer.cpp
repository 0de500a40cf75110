/*
 * Fills an answer and its child objects from a reply dictionary, and derives from the stored
 * values the texts, widget and image that stand for the answer. Children are created in the
 * answer's own managed object context, so without one only the answer's own fields are filled. The
 * waiting text and the waiting interval are both worked out from the sent and queued times with
 * shared age limits, so a change to one usually needs a matching change to the other.
 */
#include "app/models/ZubAnswer.h"

#include <random>

#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubNetworkStatus.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubReplyValues.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/Preferences.h"
#include "platform/StringTable.h"

namespace {

// These values are in seconds, like the result of elapsedSince(); the timeout preference is
// divided by 1000 to match them.
constexpr int kDefaultFailureTime = 20;
constexpr double kThinkingNewAge = 2;
constexpr double kThinkingMidAge = 6;
constexpr double kSendingNewAge = 15;
constexpr double kQueuedInterval = 0.5;

std::string text(const char* key) { return platform::StringTable::localizedString(key); }

std::array<std::string, 3> family(const char* prefix) {
  std::string base(prefix);
  return {text((base + "1").c_str()), text((base + "2").c_str()), text((base + "3").c_str())};
}

std::string randomElement(const std::array<std::string, 3>& texts) {
  // Each thread has its own generator, so picking a text needs no lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  uint32_t pick = static_cast<uint32_t>(generator());
  return texts[pick % texts.size()];
}

// Length in UTF-16 code units of UTF-8 text: four-byte sequences count twice.
size_t utf16Length(const std::string& text) {
  size_t length = 0;
  for (unsigned char c : text) {
    // Continuation bytes add nothing; only the first byte of a sequence counts. "é" (C3 A9) gives
    // 1, and an emoji such as F0 9F 98 80 gives 2, its surrogate pair.
    if ((c & 0xC0) == 0x80) continue;
    length += c >= 0xF0 ? 2 : 1;
  }
  return length;
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

void ZubAnswer::populateFromAnswerDictionary(const nlohmann::json& answer) {
  setDisplayAnswer(ZubReplyValues::string(answer, "fullAnswerText"));
  setDisplayListIntroduction(ZubReplyValues::string(answer, "listIntroductionText"));
  setSpokenAnswer(ZubReplyValues::string(answer, "spokenAnswerText"));
  setSpokenAnswerSSML(ZubReplyValues::string(answer, "spokenAnswerSSML"));
  if (std::optional<bool> allow = ZubReplyValues::boolean(answer, "allowFeedback")) {
    // The flag can only be raised here: allowFeedback false marks feedback as already sent, while
    // true or a missing value leaves the flag as it was.
    setIsFeedbackSentValue(isFeedbackSentValue() || !*allow);
  }

  auto context = managedObjectContext();
  if (!context) return;
  auto self = std::static_pointer_cast<ZubAnswer>(shared_from_this());

  const nlohmann::json* main = ZubReplyValues::object(answer, "mainEntity");
  // A main entity without a non-empty "obid" is not stored; the same test filters both lists
  // below.
  if (main != nullptr && !main->empty() && ZubReplyValues::nonEmptyString(*main, "obid")) {
    if (auto entity = std::dynamic_pointer_cast<ZubEntity>(
            context->insertNewObject(ZubEntity::entityName()))) {
      entity->setAnswer(self);
      entity->populateFromAnswerDictionary(*main);
    }
  }

  if (const nlohmann::json* list = ZubReplyValues::array(answer, "answerEntities")) {
    std::vector<std::shared_ptr<ZubAnswerEntity>> stored;
    bool anyImage = false;
    for (const nlohmann::json& element : *list) {
      if (!ZubReplyValues::nonEmptyString(element, "obid")) continue;
      auto entity = std::dynamic_pointer_cast<ZubAnswerEntity>(
          context->insertNewObject(ZubAnswerEntity::entityName()));
      if (!entity) continue;
      entity->setAnswer(self);
      entity->populateFromAnswerDictionary(element);
      anyImage = anyImage || nonEmpty(entity->imageURL());
      stored.push_back(std::move(entity));
    }
    // Decided only after the whole list is read, because one image keeps every entity's layout as
    // it was filled. With three stored entities and an image on the second alone, none is changed;
    // elements skipped above do not count.
    if (!anyImage) {
      for (const auto& entity : stored) entity->setLayout(std::string("no-image"));
    }
  }

  if (const nlohmann::json* list = ZubReplyValues::array(answer, "questionEntities")) {
    for (const nlohmann::json& element : *list) {
      if (!ZubReplyValues::nonEmptyString(element, "obid")) continue;
      if (auto entity = std::dynamic_pointer_cast<ZubQuestionEntity>(
              context->insertNewObject(ZubQuestionEntity::entityName()))) {
        entity->setAnswer(self);
        entity->populateFromAnswerDictionary(element);
      }
    }
  }

  if (const nlohmann::json* properties = ZubReplyValues::object(answer, "properties")) {
    // Each key holds an array of objects and each object becomes its own property, so an array of
    // three gives three properties with the same key.
    for (const auto& [key, values] : properties->items()) {
      if (!values.is_array()) continue;
      for (const nlohmann::json& value : values) {
        if (!value.is_object()) continue;
        if (auto property = std::dynamic_pointer_cast<ZubProperty>(
                context->insertNewObject(ZubProperty::entityName()))) {
          property->setAnswer(self);
          property->populateFromAnswerDictionary(value, key);
        }
      }
    }
  }
}

ZubWidgetType ZubAnswer::widget() {
  std::shared_ptr<ZubEntity> main = mainEntity();
  if (!main) return ZubWidgetNone;
  std::optional<std::string> kind = main->propertyNamed("widget");
  if (!kind) return ZubWidgetNone;
  if (*kind == "time") return ZubWidgetTime;
  // A person without an image URL gets no widget.
  if (*kind == "person") return main->imageURL() ? ZubWidgetPerson : ZubWidgetNone;
  if (*kind == "local") return ZubWidgetLocal;
  return ZubWidgetNone;
}

int ZubAnswer::failureTime() {
  std::optional<std::string> timeout =
      platform::Preferences::standard()->stringForKey("kZub_Timeout");
  if (!timeout || timeout->empty()) return kDefaultFailureTime;
  // Whole seconds, with the fraction dropped: 12500 gives 12 and 999 gives 0. The range checks
  // below must come before the cast, which would otherwise change a value too large for an int.
  int64_t seconds = platform::NumberText::leadingInteger(*timeout) / 1000;
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < INT32_MIN) return INT32_MIN;
  return static_cast<int>(seconds);
}

std::string ZubAnswer::failureText() { return failureWaitingText().text; }

ZubAnswer::WaitingText ZubAnswer::failureWaitingText() {
  std::optional<nlohmann::json> configured =
      platform::Preferences::standard()->objectForKey("kZub_Timeout_Text");
  // The preference may hold any JSON type, and get_ref throws on a type mismatch, so is_string()
  // must be tested first. The flag in the result tells a configured text (true) from the localized
  // one (false).
  if (configured && configured->is_string() && !configured->get_ref<const std::string&>().empty()) {
    return {configured->get<std::string>(), true};
  }
  return {text("TIMEOUT_TEXT"), false};
}

double ZubAnswer::elapsedSince(double date) {
  // Dividing by 1000.0 keeps the milliseconds as a fraction; `date` must be in seconds from the
  // same origin as nowMillis().
  return static_cast<double>(platform::nowMillis()) / 1000.0 - date;
}

std::string ZubAnswer::noResultText() { return waitingText().text; }

ZubAnswer::WaitingText ZubAnswer::waitingText() {
  // The sent time wins over the queued time, so an answer that has both is treated as sent.
  if (std::optional<double> sentAt = sent()) {
    double elapsed = elapsedSince(*sentAt);
    if (elapsed < kThinkingNewAge) return {thinkingNewText()};
    if (elapsed < kThinkingMidAge) return {thinkingMidText()};
    // With a failure time of 6 or less this stage never appears, because younger ages are caught
    // above; a failure time of 5 still shows the middle text until 6.
    if (elapsed < failureTime()) return {thinkingOldText()};
    return failureWaitingText();
  }
  if (std::optional<double> queuedAt = queued()) {
    if (ZubNetworkStatus::current() == 0) return {unreachableText()};
    if (elapsedSince(*queuedAt) < kSendingNewAge) return {sendingNewText()};
    return {sendingOldText()};
  }
  // An answer neither sent nor queued shows the failure text at once.
  return failureWaitingText();
}

double ZubAnswer::waitingTimeInterval() {
  if (std::optional<double> sentAt = sent()) {
    double elapsed = elapsedSince(*sentAt);
    int failure = failureTime();
    // Each value is the full length of a stage, not the time left in it: 1.5 seconds after sending
    // still gives 2.0. With the default failure time the stages last 2, 4 and 14 seconds, ending
    // at 2, 6 and 20. Zero means that no further change is due.
    if (elapsed < kThinkingNewAge) return 2.0;
    if (elapsed < kThinkingMidAge) return 4.0;
    if (elapsed < failure) return static_cast<double>(failure) - kThinkingMidAge;
    return 0;
  }
  if (queued()) return kQueuedInterval;
  return 0;
}

std::array<std::string, 3> ZubAnswer::thinkingNewTextArray() { return family("THINKING_NEW_"); }
std::array<std::string, 3> ZubAnswer::thinkingMidTextArray() { return family("THINKING_MID_"); }
std::array<std::string, 3> ZubAnswer::thinkingOldTextArray() { return family("THINKING_OLD_"); }
std::string ZubAnswer::thinkingNewText() { return randomElement(thinkingNewTextArray()); }
std::string ZubAnswer::thinkingMidText() { return randomElement(thinkingMidTextArray()); }
std::string ZubAnswer::thinkingOldText() { return randomElement(thinkingOldTextArray()); }
std::string ZubAnswer::unreachableText() { return text("UNREACHABLE_TEXT"); }
std::string ZubAnswer::sendingNewText() { return text("SENDING_NEW_TEXT"); }
std::string ZubAnswer::sendingOldText() { return text("SENDING_OLD_TEXT"); }
std::string ZubAnswer::connectingNewText() { return text("CONNECTING_NEW_TEXT"); }
std::string ZubAnswer::connectingOldText() { return text("CONNECTING_OLD_TEXT"); }

std::string ZubAnswer::cascadedText() {
  std::optional<std::string> display = displayAnswer();
  // With at most one list entity the display text is used whatever its length.
  if (answerEntitiesSet().count() <= 1) return display.value_or("");
  std::optional<std::string> spoken = spokenAnswer();
  // A display text over the limit gives way to the spoken one. The two checks below then look for
  // a non-empty text, spoken first, so a long display text is still used when there is no spoken
  // one.
  std::optional<std::string> chosen =
      display && utf16Length(*display) > kCascadedTextLimit ? spoken : display;
  if (!nonEmpty(chosen)) chosen = spoken;
  if (!nonEmpty(chosen)) chosen = display;
  return chosen.value_or("");
}

std::string ZubAnswer::speechText() {
  if (std::optional<std::string> spoken = spokenAnswer()) return *spoken;
  return displayAnswer().value_or("");
}

std::optional<platform::Url> ZubAnswer::questionImageURL() {
  for (const auto& entity : questionEntities()) {
    if (!entity) continue;
    std::optional<std::string> image = entity->imageURL();
    if (!nonEmpty(image)) continue;
    platform::Result<platform::Url> url = platform::Url::parse(*image);
    // The first entity with a non-empty image decides the result: if its address does not parse,
    // later entities are not tried.
    if (!url) return std::nullopt;
    return *url;
  }
  return std::nullopt;
}

std::optional<std::string> ZubAnswer::propertyNamed(const std::string& name) {
  for (const auto& property : properties()) {
    // When several properties share the key, the first one met is used.
    if (property && property->key() == name) return property->value();
  }
  return std::nullopt;
}
