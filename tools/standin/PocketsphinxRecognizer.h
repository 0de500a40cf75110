#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Recognizer.h"

struct ps_decoder_s;

namespace standin {

// Recognises US English with pocketsphinx: a model directory holding the acoustic model
// (`en-us/`), the language model (`en-us.lm.bin`) and the dictionary (`cmudict-en-us.dict`).
// Each session has a decoder of its own; loading one takes about a second, so finished sessions
// hand theirs back for the next request. Any thread.
//
//   std::string error;
//   auto recognizer = PocketsphinxRecognizer::create(
//       PocketsphinxRecognizer::defaultModelDirectory(), error);
//   auto session = recognizer->begin();
//   session->feed(samples);
//   Recognizer::Result heard = session->finish();
class PocketsphinxRecognizer : public Recognizer,
                               public std::enable_shared_from_this<PocketsphinxRecognizer> {
 public:
  // ZUB_POCKETSPHINX_MODEL when it is set, else the directory the build found.
  static std::string defaultModelDirectory();
  // Empty when the directory holds the model's files, else a message naming what is missing.
  static std::string checkModel(const std::string& directory);
  // nullptr with `error` set when the model is missing. Loads no decoder yet.
  static std::shared_ptr<PocketsphinxRecognizer> create(const std::string& directory,
                                                        std::string& error);
  ~PocketsphinxRecognizer() override;

  // Starts loading one decoder in the background, so that the first session need not wait for
  // it. Once at the most; the destructor waits for the load to end.
  void preload();

  // A session whose finish() reports the error when no decoder could be loaded.
  std::unique_ptr<Session> begin() override;

  // Decoders loaded and waiting for a session.
  size_t idleDecoderCount();

  const std::string& modelDirectory() const { return directory_; }

 private:
  class PocketsphinxSession;
  explicit PocketsphinxRecognizer(std::string directory);
  // An idle decoder (the preloaded one once its load ends), or a new one; nullptr when none
  // can be loaded.
  ps_decoder_s* takeDecoder();
  // The idle decoder put there last, or nullptr.
  ps_decoder_s* takeIdleDecoder();
  // A new decoder (the caller holds the load lock); nullptr when none can be loaded.
  ps_decoder_s* loadDecoder();
  void giveBack(ps_decoder_s* decoder);

  const std::string directory_;
  std::mutex mutex_;
  std::vector<ps_decoder_s*> idle_;
  // True from preload() until its decoder is idle (or its load failed).
  bool preloading_ = false;
  std::condition_variable preloaded_;
  std::thread preloader_;
};

}  // namespace standin
