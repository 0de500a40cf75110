/*
 * Turns a recognizer name into a recognizer with a log line, or into an error with no recognizer.
 * fromEnvironment() reads the variable and hands it to named(), which treats an unset variable
 * like an empty one. A missing model is an error when pocketsphinx was asked for by name, but only
 * a fallback to the fixed recognizer when no name was given.
 */
#include "RecognizerChoice.h"

#include <cstdlib>

#include "FixedRecognizer.h"
#include "PocketsphinxRecognizer.h"

namespace standin {

RecognizerChoice RecognizerChoice::named(const std::string& name) {
  RecognizerChoice choice;
  if (name == "fixed") {
    choice.recognizer_ = std::make_shared<FixedRecognizer>();
    choice.name_ = "fixed";
    choice.description_ = "speech recognition: fixed (\"hello\")";
    return choice;
  }
  if (!name.empty() && name != "pocketsphinx") {
    choice.error_ = "unknown speech recognizer \"" + name +
                    "\" in ZUB_STANDIN_RECOGNIZER (use fixed or pocketsphinx)";
    return choice;
  }
  const std::string directory = PocketsphinxRecognizer::defaultModelDirectory();
  std::string missing;
  auto pocketsphinx = PocketsphinxRecognizer::create(directory, missing);
  if (pocketsphinx) {
    // The first spoken question should not wait for the model to load.
    pocketsphinx->preload();
    // The move empties the local pointer, so preload() has to be called before it.
    choice.recognizer_ = std::move(pocketsphinx);
    choice.name_ = "pocketsphinx";
    choice.description_ = "speech recognition: pocketsphinx (" + directory + ")";
  } else if (name.empty()) {
    choice.recognizer_ = std::make_shared<FixedRecognizer>();
    choice.name_ = "fixed";
    choice.description_ = "speech recognition: fixed (\"hello\"), because there is " + missing +
                          " (install pocketsphinx-en-us or set ZUB_POCKETSPHINX_MODEL)";
  } else {
    choice.error_ = missing + " (install pocketsphinx-en-us or set ZUB_POCKETSPHINX_MODEL)";
  }
  return choice;
}

RecognizerChoice RecognizerChoice::fromEnvironment() {
  const char* value = std::getenv("ZUB_STANDIN_RECOGNIZER");
  // getenv returns null for an unset variable, and a std::string cannot be built from null.
  return named(value ? value : "");
}

}  // namespace standin
