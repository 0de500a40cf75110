/*
 * Collects one playback's samples in memory and, on close(), appends them to a process-wide record
 * for the path and rewrites the whole file from it. open() sets the layout that write() and
 * discard() count in, so it comes first. Sinks with equal paths share one record, guarded by
 * filesMutex().
 */
#include "platform/audio/WavAudioOutputSink.h"

#include <algorithm>
#include <mutex>

#include "platform/Log.h"
#include "platform/audio/WavFile.h"

namespace platform {
namespace {

// Everything played into each file by this process. Never destroyed: an audio queue's thread
// may still close its sink while the process leaves.
std::mutex& filesMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::vector<std::pair<std::filesystem::path, WavFile>>& files() {
  static auto* files = new std::vector<std::pair<std::filesystem::path, WavFile>>();
  return *files;
}

}  // namespace

WavAudioOutputSink::WavAudioOutputSink(std::filesystem::path path) : path_(std::move(path)) {}

AudioStatus WavAudioOutputSink::open(uint32_t sampleRate, uint32_t channels) {
  if (sampleRate == 0 || channels == 0) return kAudioStatusUnsupportedFormat;
  if (!samples_.empty() && (sampleRate != sampleRate_ || channels != channels_)) {
    close();  // what came in the earlier layout is kept in its own right
  }
  sampleRate_ = sampleRate;
  channels_ = channels;
  return kAudioStatusOk;
}

void WavAudioOutputSink::write(const int16_t* samples, size_t frames, double startTime) {
  // Negative means that this playback has no start yet; later writes leave the first one's time in
  // place.
  if (startTime_ < 0) startTime_ = startTime;
  samples_.insert(samples_.end(), samples, samples + frames * channels_);
}

void WavAudioOutputSink::discard(double time) {
  if (startTime_ < 0 || channels_ == 0) return;
  const double played = std::max(0.0, time - startTime_);
  // Cut to whole frames before the channels are multiplied in, so no frame is split: 0.5 seconds
  // at 16000 Hz stereo keep 8000 * 2 = 16000 values.
  const auto keep = static_cast<size_t>(played * sampleRate_) * channels_;
  if (keep < samples_.size()) samples_.resize(keep);
}

void WavAudioOutputSink::close() {
  if (channels_ == 0) return;
  std::lock_guard lock(filesMutex());
  auto& written = files();
  auto found = std::find_if(written.begin(), written.end(),
                            [&](const auto& entry) { return entry.first == path_; });
  if (found == written.end()) {
    WavFile file;
    file.sampleRate = sampleRate_;
    file.channels = static_cast<uint16_t>(channels_);
    written.emplace_back(path_, std::move(file));
    found = std::prev(written.end());
  }
  WavFile& file = found->second;
  // Converted to the file's layout: channels mixed or repeated, the rate by linear steps.
  const size_t frames = samples_.size() / channels_;
  // Source frames per output frame: 48000 Hz into a 16000 Hz file gives 3, so 300 frames become
  // 100 and output frame 2 reads source frame 6.
  const double step = static_cast<double>(sampleRate_) / file.sampleRate;
  const auto outFrames = static_cast<size_t>(static_cast<double>(frames) / step);
  for (size_t i = 0; i < outFrames; ++i) {
    // With no samples outFrames is 0, so frames - 1 is not reached with frames at zero.
    const size_t source = std::min(frames - 1, static_cast<size_t>(static_cast<double>(i) * step));
    int32_t mono = 0;
    for (uint32_t c = 0; c < channels_; ++c) mono += samples_[source * channels_ + c];
    // Equal channel counts copy straight across; otherwise each file channel gets the average, so
    // stereo 100 and 300 become 200.
    for (uint16_t c = 0; c < file.channels; ++c) {
      file.samples.push_back(c < channels_ && file.channels == channels_
                                 ? samples_[source * channels_ + c]
                                 : static_cast<int16_t>(mono / static_cast<int32_t>(channels_)));
    }
  }
  // Cleared before the write is tried: the audio is already in the shared record, so after a
  // failure the next close() for this path writes it again.
  samples_.clear();
  startTime_ = -1;
  if (auto error = file.write(path_)) {
    ZUB_LOG_ERROR("Audio output: %s", error->description.c_str());
  }
}

}  // namespace platform
