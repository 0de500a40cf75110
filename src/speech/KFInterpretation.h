#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// One scored interpretation of an utterance: its text, its confidence score (a JSON number: an
// integer for recognition, a floating-point number for intents) and its confidence bin (0 none,
// 1 LOW, 2 MEDIUM, 3 HIGH). Immutable; any thread.
class KFInterpretation {
 public:
  // nullptr when there is no value or the score is not a number.
  static std::shared_ptr<const KFInterpretation> create(std::optional<std::string> value,
                                                        nlohmann::json confidenceScore,
                                                        unsigned confidenceBin = 0);

  const std::string& value() const { return value_; }
  const nlohmann::json& confidenceScore() const { return confidenceScore_; }
  unsigned confidenceBin() const { return confidenceBin_; }

 private:
  KFInterpretation(std::string value, nlohmann::json score, unsigned bin)
      : value_(std::move(value)), confidenceScore_(std::move(score)), confidenceBin_(bin) {}

  std::string value_;
  nlohmann::json confidenceScore_;
  unsigned confidenceBin_ = 0;
};
