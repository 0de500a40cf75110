/*
 * Turns the answer's JSON into interpretations, each made from one intent's token texts, its SLU
 * score and its confidence bin.
 */
#include "speech/KFBif.h"

#include "speech/KFInterpretationConfidenceBinParser.h"
#include "speech/KFJsonReads.h"

void KFBif::parseResult() {
  const nlohmann::json& answer = originalResult();
  setIdentifier(KFJsonReads::string(answer, "utteranceId"));
  interpretations_.clear();
  const nlohmann::json* entries = KFJsonReads::array(answer, "interpretations");
  if (entries == nullptr) return;
  for (const nlohmann::json& entry : *entries) {
    const nlohmann::json* intent = KFJsonReads::member(entry, "intent");
    // Every level may be missing: a null pointer is passed down the chain, and without "SLU" the
    // score is 0.0 and the bin 0.
    const nlohmann::json* scores =
        intent ? KFJsonReads::member(*intent, "confidenceScores") : nullptr;
    const nlohmann::json* slu = scores ? KFJsonReads::member(*scores, "SLU") : nullptr;
    double score = slu ? KFJsonReads::doubleValue(KFJsonReads::member(*slu, "value")) : 0.0;
    unsigned bin =
        slu ? KFInterpretationConfidenceBinParser::parse(KFJsonReads::string(*slu, "bin")) : 0;
    std::string words;
    const nlohmann::json* tokens = intent ? KFJsonReads::array(*intent, "tokens") : nullptr;
    if (tokens != nullptr) {
      // The flag tracks the first token with text, not the first token. Values "play", none and
      // "jazz" give "play jazz", without a double space.
      bool first = true;
      for (const nlohmann::json& token : *tokens) {
        std::optional<std::string> word = KFJsonReads::string(token, "value");
        if (!word) continue;  // a token without text is left out
        if (!first) words += ' ';
        words += *word;
        first = false;
      }
    }
    auto interpretation = KFInterpretation::create(std::move(words), score, bin);
    // An entry for which create() gives null is dropped.
    if (interpretation) interpretations_.push_back(std::move(interpretation));
  }
}
