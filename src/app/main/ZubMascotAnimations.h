#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/ImageView.h"

// The mascot's frame animations, played on any image view: the conversation's title mascot, the
// help panel's and the tutorial's. They keep no state of their own beyond one pending stop per
// view: everything else lives in the image view's animation properties (frames, repeat count,
// duration). A one-pass animation ends on the view's still image.
//
// A blink (setZubTimePassingAnimation) leaves a request to stop its view 0.5 s later. Every other
// animation but the tutorial blink cancels that request first, so that an old blink never cuts a
// newer animation short. The request holds its view weakly and is cancelled when the view goes.
//
//   ZubMascotAnimations::setZubThinkingAnimation(mascot);   // until stopped
//   mascot->stopAnimating();
//
// Main loop only.
class ZubMascotAnimations {
 public:
  // The still picture of the conversation's mascot; the no and bored animations begin or end on it.
  static constexpr const char* kStillImageName = "icon_zub";
  // The bored animation does not restart on a view whose still picture is this one.
  static constexpr const char* kBoredHoldImageName = "zub_bored_f07";
  static constexpr double kTimePassingDuration = 0.3;
  // How long after a blink starts its view is stopped.
  static constexpr double kPendingStopDelay = 0.5;

  // The frame names of each animation, in order.
  static std::vector<std::string> yesFrameNames();
  static std::vector<std::string> noFrameNames();
  static std::vector<std::string> thinkingFrameNames();
  static std::vector<std::string> boredFrameNames();
  static std::vector<std::string> timePassingFrameNames();
  static std::vector<std::string> tutorialFrameNames();

  // Nod once (35 frames at 1/30 s). Replaces whatever runs, from its first frame.
  static void setZubYesAnimation(const std::shared_ptr<ui::ImageView>& view);
  // Shake the head once (41 frames at 1/30 s). Replaces whatever runs.
  static void setZubNoAnimation(const std::shared_ptr<ui::ImageView>& view);
  // Think until stopped (42 frames a pass, 1.4 s; each pass continues the last). Replaces
  // whatever runs.
  static void setZubThinkingAnimation(const std::shared_ptr<ui::ImageView>& view);
  // Look bored once (35 frames at 1/30 s), stopping whatever runs; nothing when the view's still
  // picture is already the bored face.
  static void setZubBoredAnimation(const std::shared_ptr<ui::ImageView>& view);
  // Blink: two frames in 0.3 s, then a stop requested for 0.5 s later. Nothing while the view
  // animates: a blink never interrupts another animation.
  static void setZubTimePassingAnimation(const std::shared_ptr<ui::ImageView>& view);
  // The tutorial's blink (8 frames at 1/30 s); it leaves a pending stop in place.
  static void setZubTutorialAnimation(const std::shared_ptr<ui::ImageView>& view);

  // Whether a blink's stop request is pending for the view.
  static bool hasPendingStop(const ui::ImageView& view);

  // The whole seconds, 20 to 39, until a mascot's next blink, from a uniform 32-bit random number.
  static int blinkIntervalForRandom(uint32_t random);
};
