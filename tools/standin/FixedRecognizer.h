#pragma once

#include <string>
#include <vector>

#include "Recognizer.h"

namespace standin {

// Hears the same texts in every request, whatever its audio: for tests that need a known answer.
// Any thread.
class FixedRecognizer : public Recognizer {
 public:
  explicit FixedRecognizer(std::vector<std::string> texts = {"hello"});

  std::unique_ptr<Session> begin() override;

 private:
  const std::vector<std::string> texts_;
};

}  // namespace standin
