/*
 * Ignores the audio it is fed and returns a preset list of texts when the session finishes.
 */
#include "FixedRecognizer.h"

#include <utility>

namespace standin {
namespace {

class FixedSession : public Recognizer::Session {
 public:
  explicit FixedSession(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  void feed(std::span<const int16_t>) override {}
  Recognizer::Result finish() override { return {texts_, {}}; }

 private:
  std::vector<std::string> texts_;
};

}  // namespace

FixedRecognizer::FixedRecognizer(std::vector<std::string> texts) : texts_(std::move(texts)) {}

std::unique_ptr<Recognizer::Session> FixedRecognizer::begin() {
  // The session gets its own copy, so sessions share no texts.
  return std::make_unique<FixedSession>(texts_);
}

}  // namespace standin
