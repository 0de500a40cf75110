// Fuzzes the speech service's answer formats: the body is read as the streaming connection reads
// it, then made into every result kind. Each kind is made for any JSON object, never for anything
// else, and keeps the answer it was made from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "speech/KFArrf.h"
#include "speech/KFBif.h"
#include "speech/KFSpeechToIntentDictionaryResult.h"
#include "speech/KFSpeechToStorageIdResult.h"
#include "speech/KFSpeechToTextDictionaryResult.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <class Result>
void checkCommon(const std::shared_ptr<Result>& result, const nlohmann::json& answer) {
  check((result != nullptr) == answer.is_object());
  if (!result) return;
  check(result->requestId() == "request");
  check(result->originalResult() == answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded()) return 0;
  const std::optional<std::string> requestId = "request";

  check(KFArrf::create(std::nullopt, answer) == nullptr);
  check(KFBif::create(std::string(), answer) == nullptr);

  auto arrf = KFArrf::create(requestId, answer);
  checkCommon(arrf, answer);
  if (arrf) {
    for (const auto& utterance : arrf->utterances()) {
      check(utterance != nullptr);
      for (const auto& interpretation : utterance->interpretations()) {
        check(interpretation != nullptr);
        check(interpretation->confidenceBin() <= 3);
      }
    }
  }

  auto bif = KFBif::create(requestId, answer);
  checkCommon(bif, answer);
  if (bif) {
    for (const auto& interpretation : bif->interpretations()) {
      check(interpretation != nullptr);
      check(interpretation->confidenceBin() <= 3);
      check(interpretation->confidenceScore().is_number());
    }
  }

  auto text = KFSpeechToTextDictionaryResult::create(requestId, answer);
  checkCommon(text, answer);
  if (text) check(text->data() == answer);
  auto intent = KFSpeechToIntentDictionaryResult::create(requestId, answer);
  checkCommon(intent, answer);
  if (intent) check(intent->data() == answer);
  auto storage = KFSpeechToStorageIdResult::create(requestId, answer);
  checkCommon(storage, answer);
  return 0;
}
