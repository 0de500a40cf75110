#pragma once

#include <nlohmann/json.hpp>

#include "app/models/_ZubByTheWay.h"

// A by-the-way line shown in the conversation. Thread of its context.
class ZubByTheWay : public _ZubByTheWay {
 public:
  // Fills `text`, `url` and `question` from a reply's by-the-way object; a line without a text
  // shows its question.
  void populateFromResultDictionary(const nlohmann::json& byTheWay);
};
