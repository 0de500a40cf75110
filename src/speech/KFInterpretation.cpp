/*
 * Checks its inputs before building, so each object made here holds a text, possibly empty, and a
 * numeric score.
 */
#include "speech/KFInterpretation.h"

std::shared_ptr<const KFInterpretation> KFInterpretation::create(std::optional<std::string> value,
                                                                 nlohmann::json confidenceScore,
                                                                 unsigned confidenceBin) {
  if (!value.has_value() || !confidenceScore.is_number()) return nullptr;
  // The private constructor rules out std::make_shared here.
  return std::shared_ptr<const KFInterpretation>(
      new KFInterpretation(std::move(*value), std::move(confidenceScore), confidenceBin));
}
