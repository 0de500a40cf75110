/*
 * Keeps the user's music and the app's own sound out of each other's way by working on one music
 * player and the shared audio session. Two flags carry the state: one is a snapshot of whether
 * music was playing, the other marks a pause made here. Recording takes the snapshot and pauses;
 * restoring reads both flags, clears them and plays. Starting does the first snapshot and a
 * delayed restore, after which a repeating timer keeps the session active.
 */
#include "app/main/ZubPlaybackKeeper.h"

#include <utility>

#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/AudioSession.h"
#include "ui/MusicPlayer.h"

std::shared_ptr<ZubPlaybackKeeper> ZubPlaybackKeeper::create(
    std::shared_ptr<ui::MusicPlayer> music) {
  return std::make_shared<ZubPlaybackKeeper>(Private{}, std::move(music));
}

ZubPlaybackKeeper::ZubPlaybackKeeper(Private, std::shared_ptr<ui::MusicPlayer> music)
    : music_(std::move(music)) {}

ZubPlaybackKeeper::~ZubPlaybackKeeper() {
  if (timer_) timer_->invalidate();
  if (start_) start_->cancel();
  // Leaving while a question was being recorded: the user's music plays again.
  if (pausedMusic_ && music_) music_->play();
}

void ZubPlaybackKeeper::start() {
  // The snapshot comes before the category change because the delayed restore() below acts on it.
  persist();
  auto& session = ui::AudioSession::shared();
  (void)session.setCategory(ui::AudioSession::kCategoryPlayback);
  (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
  start_ = platform::RunLoop::main().postAfter(
      kInterval, platform::weakCall(weak_from_this(), [](ZubPlaybackKeeper& self) {
        self.restore();
        self.timer_ = platform::RunLoop::main().scheduleTimer(
            kInterval, true,
            [weak = self.weak_from_this()](platform::Timer&) {
              // The weak pointer lets the keeper be destroyed while the timer still exists.
              if (auto keeper = weak.lock()) keeper->makeAudioActive();
            },
            kTolerance);
      }));
}

void ZubPlaybackKeeper::makeAudioActive() {
  auto& session = ui::AudioSession::shared();
  auto mix = session.property(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers);
  if (mix.ok() && *mix == 0) {
    (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
  }
  (void)session.setActive(true);
}

void ZubPlaybackKeeper::persist() {
  isAudioPlaying_ = music_ && music_->playbackState() == ui::MusicPlayer::PlaybackState::Playing;
}

void ZubPlaybackKeeper::prepareForRecognition() {
  // A second call while the music is paused clears isAudioPlaying_, but pausedMusic_ stays true,
  // so restore() still resumes.
  persist();
  if (isAudioPlaying_ && music_) {
    music_->pause();
    pausedMusic_ = true;
  }
}

void ZubPlaybackKeeper::restore() {
  auto& session = ui::AudioSession::shared();
  (void)session.setCategory(ui::AudioSession::kCategoryPlayback);
  (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
  if (isAudioPlaying_ || pausedMusic_) {
    // Both flags are cleared so that a repeated restore() does not start music the user has since
    // stopped.
    isAudioPlaying_ = false;
    pausedMusic_ = false;
    if (music_) music_->play();
  }
}
