#pragma once

#include <memory>
#include <string>

#include "Recognizer.h"

namespace standin {

// Picks the speech service's recognizer from ZUB_STANDIN_RECOGNIZER: "fixed" hears "hello" in
// every request; "pocketsphinx" recognises the audio with the model in
// PocketsphinxRecognizer::defaultModelDirectory(); unset or empty picks pocketsphinx when its
// model is installed, else the fixed one. Any thread.
class RecognizerChoice {
 public:
  // The choice named by `name` (the variable's value; empty for unset).
  static RecognizerChoice named(const std::string& name);
  static RecognizerChoice fromEnvironment();

  // nullptr when the choice cannot be made; error() says why.
  const std::shared_ptr<Recognizer>& recognizer() const { return recognizer_; }
  // "fixed" or "pocketsphinx"; empty on an error.
  const std::string& name() const { return name_; }
  // A line for the log: which recognizer, or why the default fell back to the fixed one.
  const std::string& description() const { return description_; }
  const std::string& error() const { return error_; }

 private:
  std::shared_ptr<Recognizer> recognizer_;
  std::string name_;
  std::string description_;
  std::string error_;
};

}  // namespace standin
