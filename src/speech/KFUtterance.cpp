/*
 * Creates utterances through a checked factory, so none exists with an empty identifier.
 */
#include "speech/KFUtterance.h"

#include "speech/KFStringUtils.h"

std::shared_ptr<const KFUtterance> KFUtterance::create(const std::optional<std::string>& identifier,
                                                       Interpretations interpretations) {
  if (KFStringUtils::isNullOrEmpty(identifier)) return nullptr;
  // The constructor is private, which rules out make_shared here.
  return std::shared_ptr<const KFUtterance>(
      new KFUtterance(*identifier, std::move(interpretations)));
}
