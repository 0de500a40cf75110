/*
 * Turns the answer's JSON into utterances, each built from its id and the interpretations made
 * from its hypotheses.
 */
#include "speech/KFArrf.h"

#include "speech/KFJsonReads.h"

void KFArrf::parseResult() {
  const nlohmann::json& answer = originalResult();
  setIdentifier(KFJsonReads::string(answer, "id"));
  // Cleared before the array is looked up, so an answer without "utterances" leaves an empty list.
  utterances_.clear();
  const nlohmann::json* utterances = KFJsonReads::array(answer, "utterances");
  if (utterances == nullptr) return;
  for (const nlohmann::json& entry : *utterances) {
    // An entry with no status is skipped too, since an absent string differs from "match".
    if (KFJsonReads::string(entry, "status") != "match") continue;
    KFUtterance::Interpretations interpretations;
    if (const nlohmann::json* hypotheses = KFJsonReads::array(entry, "hypotheses")) {
      for (const nlohmann::json& hypothesis : *hypotheses) {
        int64_t score = KFJsonReads::integerValue(KFJsonReads::member(hypothesis, "confidence"));
        auto interpretation =
            KFInterpretation::create(KFJsonReads::string(hypothesis, "utterance"), score);
        // A hypothesis for which create() gives null is left out; the others keep their order.
        if (interpretation) interpretations.push_back(std::move(interpretation));
      }
    }
    auto utterance = KFUtterance::create(KFJsonReads::string(entry, "id"), interpretations);
    if (utterance) utterances_.push_back(std::move(utterance));
  }
}
