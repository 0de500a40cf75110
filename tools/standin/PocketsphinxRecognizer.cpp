/*
 * Runs speech recognition on a pool of pocketsphinx decoders that sessions borrow and return.
 * begin() takes an idle decoder, waits for a preload under way or loads a new one, and wraps it in
 * a session that starts an utterance, feeds it and reads the hypothesis at the end. The session's
 * destructor puts the decoder back in idle_. mutex_ guards the pool and the preloading flag, while
 * a separate process-wide lock covers the slow model load, so returning a decoder never waits for
 * a load.
 */
#include "PocketsphinxRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace standin {
namespace {

const char* const kAcousticModel = "en-us";
const char* const kLanguageModel = "en-us.lm.bin";
const char* const kDictionary = "cmudict-en-us.dict";

// The library logs every step to stderr; the stand-in keeps its output for its own lines.
void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Loading a model touches the library's shared state: one load at a time.
std::mutex& loadMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string join(const std::string& directory, const char* name) {
  return (std::filesystem::path(directory) / name).string();
}

}  // namespace

class PocketsphinxRecognizer::PocketsphinxSession : public Recognizer::Session {
 public:
  PocketsphinxSession(std::shared_ptr<PocketsphinxRecognizer> owner, ps_decoder_t* decoder)
      : owner_(std::move(owner)), decoder_(decoder) {
    // A decoder that cannot start an utterance goes straight back. Clearing decoder_ keeps the
    // destructor from returning it a second time and makes finish() report an error.
    if (decoder_ && ps_start_utt(decoder_) < 0) {
      owner_->giveBack(decoder_);
      decoder_ = nullptr;
    }
  }
  ~PocketsphinxSession() override {
    if (!decoder_) return;
    // A session dropped before finish() still has an utterance open; it must end before the
    // decoder can start one for the next session.
    if (!finished_) ps_end_utt(decoder_);
    owner_->giveBack(decoder_);
  }

  void feed(std::span<const int16_t> samples) override {
    if (!decoder_ || finished_ || failed_ || samples.empty()) return;
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0) failed_ = true;
  }

  Recognizer::Result finish() override {
    if (!decoder_) return {{}, "no pocketsphinx decoder for the model in " + owner_->directory_};
    if (finished_) return {{}, "the recognition has already finished"};
    finished_ = true;
    // ps_end_utt comes first in the condition so that the utterance is ended even when feeding had
    // already failed.
    if (ps_end_utt(decoder_) < 0 || failed_) return {{}, "pocketsphinx could not decode the audio"};
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    Recognizer::Result result;
    // Silence or unrecognised speech leaves texts empty with no error, which callers can tell
    // apart from a failure.
    if (hypothesis && *hypothesis) result.texts.emplace_back(hypothesis);
    return result;
  }

 private:
  std::shared_ptr<PocketsphinxRecognizer> owner_;
  ps_decoder_t* decoder_ = nullptr;
  bool finished_ = false;
  bool failed_ = false;
};

std::string PocketsphinxRecognizer::defaultModelDirectory() {
  const char* configured = std::getenv("ZUB_POCKETSPHINX_MODEL");
  if (configured && *configured) return configured;
  return ZUB_POCKETSPHINX_MODEL_DIR;
}

std::string PocketsphinxRecognizer::checkModel(const std::string& directory) {
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing; it then counts as missing.
  if (!std::filesystem::is_directory(join(directory, kAcousticModel), error)) {
    return "no pocketsphinx acoustic model at " + join(directory, kAcousticModel);
  }
  for (const char* name : {kLanguageModel, kDictionary}) {
    if (!std::filesystem::is_regular_file(join(directory, name), error)) {
      return "no pocketsphinx model file at " + join(directory, name);
    }
  }
  return {};
}

std::shared_ptr<PocketsphinxRecognizer> PocketsphinxRecognizer::create(const std::string& directory,
                                                                       std::string& error) {
  error = checkModel(directory);
  if (!error.empty()) return nullptr;
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<PocketsphinxRecognizer>(new PocketsphinxRecognizer(directory));
}

PocketsphinxRecognizer::PocketsphinxRecognizer(std::string directory)
    : directory_(std::move(directory)) {
  silenceLibraryLog();
}

PocketsphinxRecognizer::~PocketsphinxRecognizer() {
  // The thread uses this object and may still add to idle_, so it has to end before the decoders
  // are freed. No session can hold a decoder here, since each one keeps its owner alive.
  if (preloader_.joinable()) preloader_.join();
  for (ps_decoder_t* decoder : idle_) ps_free(decoder);
}

void PocketsphinxRecognizer::preload() {
  if (preloader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set before the thread starts, so that a begin() right after preload() waits for this load
    // instead of starting another.
    preloading_ = true;
  }
  preloader_ = std::thread([this] {
    ps_decoder_t* decoder = nullptr;
    {
      std::lock_guard load(loadMutex());
      decoder = loadDecoder();
    }
    std::lock_guard lock(mutex_);
    // Publishing the decoder and clearing the flag under one lock means a waiter sees both. A
    // failed load clears the flag too, or waiters would never wake.
    if (decoder) idle_.push_back(decoder);
    preloading_ = false;
    preloaded_.notify_all();
  });
}

size_t PocketsphinxRecognizer::idleDecoderCount() {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::unique_ptr<Recognizer::Session> PocketsphinxRecognizer::begin() {
  return std::make_unique<PocketsphinxSession>(shared_from_this(), takeDecoder());
}

ps_decoder_t* PocketsphinxRecognizer::takeDecoder() {
  {
    // A preload under way ends with a decoder sooner than a load of our own would.
    std::unique_lock lock(mutex_);
    preloaded_.wait(lock, [this] { return !preloading_ || !idle_.empty(); });
  }
  if (ps_decoder_t* decoder = takeIdleDecoder()) return decoder;
  // Reached when the pool is empty, for example when two sessions waited for one preloaded decoder
  // and the other took it.
  std::lock_guard load(loadMutex());
  // A session that ended meanwhile may have given its decoder back.
  if (ps_decoder_t* decoder = takeIdleDecoder()) return decoder;
  return loadDecoder();
}

ps_decoder_t* PocketsphinxRecognizer::takeIdleDecoder() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return nullptr;
  ps_decoder_t* decoder = idle_.back();
  idle_.pop_back();
  return decoder;
}

ps_decoder_t* PocketsphinxRecognizer::loadDecoder() {
  const std::string acoustic = join(directory_, kAcousticModel);
  const std::string language = join(directory_, kLanguageModel);
  const std::string dictionary = join(directory_, kDictionary);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm",
                                 language.c_str(), "-dict", dictionary.c_str(), nullptr);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  // Releases this function's own reference, whether ps_init succeeded or not; the decoder keeps
  // one of its own.
  cmd_ln_free_r(config);
  return decoder;
}

void PocketsphinxRecognizer::giveBack(ps_decoder_t* decoder) {
  std::lock_guard lock(mutex_);
  idle_.push_back(decoder);
}

}  // namespace standin
