#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/KFInterpretation.h"

// One recognised utterance with its interpretations in the service's order. Immutable; any thread.
class KFUtterance {
 public:
  using Interpretations = std::vector<std::shared_ptr<const KFInterpretation>>;

  // nullptr when the identifier is absent or empty.
  static std::shared_ptr<const KFUtterance> create(const std::optional<std::string>& identifier,
                                                   Interpretations interpretations);

  const std::string& identifier() const { return identifier_; }
  const Interpretations& interpretations() const { return interpretations_; }

 private:
  KFUtterance(std::string identifier, Interpretations interpretations)
      : identifier_(std::move(identifier)), interpretations_(std::move(interpretations)) {}

  std::string identifier_;
  Interpretations interpretations_;
};
