#pragma once

#include <cstdint>
#include <memory>

#include "platform/Task.h"
#include "ui/Geometry.h"
#include "ui/ImageView.h"
#include "ui/View.h"

// The microphone level display of the main screen's toolbar. In level mode it shows the leftmost
// bars of a picture of fully lit bars ("vumeter-meter"), as many as the level asks for; in
// processing mode a single half-height bar sweeps right along the upper half and back left along
// the lower half, one cell every 0.04 s. It draws nothing itself: each change clips the bar
// picture to one rectangle off screen and gives the result to the overlay image view, which lies
// above the background picture ("vumeter-bg"). Main loop only.
//
//   auto meter = ZubVoiceMeterView::voiceMeterView();
//   meter->setLevel(0.5);         // the leftmost 12 bars light up
//   meter->setProcessing(true);   // the sweep starts at cell 0 of the upper half
class ZubVoiceMeterView : public ui::View {
 public:
  static constexpr double kWidth = 161;
  static constexpr double kHeight = 45;
  // Bar cells of the picture: cell k spans x = 6k + 11 to 6k + 17.
  static constexpr int kCellCount = 23;
  static constexpr double kCellWidth = 6;
  static constexpr double kFirstCellX = 11;
  // The upper band runs from y 0 to 22, the lower one from 22 to the bottom.
  static constexpr double kBandSplit = 22;
  // Seconds between two steps of the sweep.
  static constexpr double kStepInterval = 0.04;

  // A new meter with the frame (0, 0, 161, 45).
  static std::shared_ptr<ZubVoiceMeterView> voiceMeterView();

  // Made with std::make_shared (the sweep's steps hold the meter weakly). The meter clips to its
  // bounds; both image views cover its bounds from its origin.
  explicit ZubVoiceMeterView(const ui::Rect& frame);
  ~ZubVoiceMeterView() override;

  // The input level, 1 for a full meter: n = level x 23, rounded half away from zero, lights the
  // n leftmost bars (none for n <= 0; the whole picture, margins included, for n > 23). NaN and
  // infinite levels count as 0. The same level given twice draws once.
  void setLevel(double level);
  double level() const { return level_; }

  // Switching starts the sweep at cell 0 of the upper band (true) or empties the overlay (false);
  // either way the stored level goes back to 0 without drawing. The same value again does nothing.
  void setProcessing(bool processing);
  bool processing() const { return processing_; }

  // Highlights the background picture while active.
  void setActive(bool active);
  bool active() const { return active_; }

  const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<ui::ImageView>& overlayView() const { return overlayView_; }

  // The sweep's cell (0 to 22) and direction (false: right along the upper band).
  int32_t processStep() const { return processStep_; }
  bool processDescending() const { return processDescending_; }

  // The rectangle of the bar picture the overlay shows now; empty when it shows nothing.
  const ui::Rect& litRect() const { return litRect_; }

  // One step of the sweep: shows the current cell, advances, and schedules the next step (only
  // one step is ever pending). Without processing it empties the overlay and ends the sweep.
  void updateProcessing();

  // The width of the lit region for a level, from the left edge (0 to 161).
  static double widthForLevel(double level);

 private:
  void renderClip(const ui::Rect& clip);
  void cancelPendingStep();

  std::shared_ptr<ui::ImageView> backgroundView_;
  std::shared_ptr<ui::ImageView> overlayView_;
  double level_ = 0;
  bool processing_ = false;
  bool active_ = false;
  int32_t processStep_ = 0;
  bool processDescending_ = false;
  ui::Rect litRect_;
  platform::TaskHandle pendingStep_;
  // Advanced by every switch of mode; a step scheduled under an older value does nothing.
  uint64_t sweepGeneration_ = 0;
};
