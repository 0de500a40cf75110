/*
 * Plays each animation by building a list of numbered frame names, loading the pictures and giving
 * them to the image view with a repeat count and a duration. A map keyed by view address holds the
 * delayed stop that a blink leaves. The yes, no, thinking and bored animations drop that stop
 * before anything else, and the tutorial blink leaves the map alone.
 */
#include "app/main/ZubMascotAnimations.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/Image.h"

namespace {

// Appends prefix + two-digit number for every number from `first` to `last`, up or down, both
// included.
void appendRange(std::vector<std::string>& names, const char* prefix, int first, int last) {
  // The step follows the order of the bounds, so 17 to 1 counts down and equal bounds give one
  // name. The loop ends after the append, which is what includes the last number.
  int step = first <= last ? 1 : -1;
  for (int n = first;; n += step) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", n);
    names.push_back(std::string(prefix) + number);
    if (n == last) break;
  }
}

std::vector<std::shared_ptr<ui::Image>> imagesNamed(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<ui::Image>> images;
  images.reserve(names.size());
  for (const auto& name : names) {
    // A missing picture is left out rather than shown as a blank frame.
    if (auto image = ui::Image::named(name)) images.push_back(std::move(image));
  }
  return images;
}

struct PendingStop {
  std::weak_ptr<ui::ImageView> view;
  platform::TaskHandle call;
};

// The blinks' pending stops, by view. Main loop only.
std::map<const ui::ImageView*, PendingStop>& pendingStops() {
  static std::map<const ui::ImageView*, PendingStop> stops;
  return stops;
}

void cancelPendingStop(const ui::ImageView& view) {
  auto& stops = pendingStops();
  auto it = stops.find(&view);
  if (it == stops.end()) return;
  it->second.call->cancel();
  stops.erase(it);
}

void requestStop(const std::shared_ptr<ui::ImageView>& view, double delay) {
  auto& stops = pendingStops();
  // Stops of views that have gone are cancelled here, so none waits for a dead view.
  for (auto it = stops.begin(); it != stops.end();) {
    if (it->second.view.expired()) {
      it->second.call->cancel();
      it = stops.erase(it);
    } else {
      ++it;
    }
  }
  const ui::ImageView* key = view.get();
  // The raw key only finds the map entry and is never dereferenced; the view itself is reached
  // through the weak pointer. The entry goes first, so hasPendingStop is already false when the
  // view is stopped.
  auto call = platform::RunLoop::main().postAfter(
      delay, platform::weakCall(std::weak_ptr<ui::ImageView>(view), [key](ui::ImageView& target) {
        pendingStops().erase(key);
        target.stopAnimating();
      }));
  // An entry already here would be replaced without being cancelled, so the caller drops the old
  // stop first.
  stops[key] = PendingStop{view, std::move(call)};
}

void play(ui::ImageView& view, const std::vector<std::string>& names, int repeatCount,
          double duration) {
  view.setAnimationImages(imagesNamed(names));
  view.setAnimationRepeatCount(repeatCount);
  view.setAnimationDuration(duration);
  view.startAnimating();
}

}  // namespace

std::vector<std::string> ZubMascotAnimations::yesFrameNames() {
  std::vector<std::string> names;
  // Runs 7 up to 18, down to 1 and up to 7 again. Each range starts beside the end of the one
  // before, so the turning frames 18 and 1 show once.
  appendRange(names, "zub_yes_f", 7, 18);
  appendRange(names, "zub_yes_f", 17, 1);
  appendRange(names, "zub_yes_f", 2, 7);
  return names;
}

std::vector<std::string> ZubMascotAnimations::noFrameNames() {
  std::vector<std::string> names{kStillImageName};
  appendRange(names, "zub_no_f", 10, 20);
  appendRange(names, "zub_no_f", 19, 1);
  appendRange(names, "zub_no_f", 2, 10);
  names.push_back(kStillImageName);
  return names;
}

std::vector<std::string> ZubMascotAnimations::thinkingFrameNames() {
  std::vector<std::string> names;
  appendRange(names, "zub_thinking_f", 11, 22);
  appendRange(names, "zub_thinking_f", 21, 1);
  // Ends at 10 because the next pass opens at 11, so the loop neither jumps nor repeats a frame.
  appendRange(names, "zub_thinking_f", 2, 10);
  return names;
}

std::vector<std::string> ZubMascotAnimations::boredFrameNames() {
  std::vector<std::string> names{kStillImageName};
  appendRange(names, "zub_bored_f", 1, 7);
  // Together with the 07 that ends the rising range, the bored face is held for 22 frames, about
  // 0.73 s at 1/30 s each.
  names.insert(names.end(), 21, kBoredHoldImageName);
  appendRange(names, "zub_bored_f", 6, 1);
  return names;
}

std::vector<std::string> ZubMascotAnimations::timePassingFrameNames() {
  return {"zub_timepassing", kStillImageName};
}

std::vector<std::string> ZubMascotAnimations::tutorialFrameNames() {
  std::vector<std::string> names;
  appendRange(names, "anim_blink", 0, 7);
  return names;
}

void ZubMascotAnimations::setZubYesAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  cancelPendingStop(*view);
  play(*view, yesFrameNames(), 1, 0);
}

void ZubMascotAnimations::setZubNoAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  cancelPendingStop(*view);
  play(*view, noFrameNames(), 1, 0);
}

void ZubMascotAnimations::setZubThinkingAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  cancelPendingStop(*view);
  play(*view, thinkingFrameNames(), 0, 0);
}

void ZubMascotAnimations::setZubBoredAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  cancelPendingStop(*view);
  // This compares pointers, so it relies on named() giving the same object for the same name.
  if (view->image() && view->image() == ui::Image::named(kBoredHoldImageName)) return;
  view->stopAnimating();
  play(*view, boredFrameNames(), 1, 0);
}

void ZubMascotAnimations::setZubTimePassingAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  // The stop is dropped even when the view is animating and no blink starts; a blink already
  // running then ends with its single pass.
  cancelPendingStop(*view);
  if (view->isAnimating()) return;
  play(*view, timePassingFrameNames(), 1, kTimePassingDuration);
  requestStop(view, kPendingStopDelay);
}

void ZubMascotAnimations::setZubTutorialAnimation(const std::shared_ptr<ui::ImageView>& view) {
  if (!view) return;
  play(*view, tutorialFrameNames(), 1, 0);
}

bool ZubMascotAnimations::hasPendingStop(const ui::ImageView& view) {
  return pendingStops().count(&view) > 0;
}

// The number is scaled by 2^32 to a fraction below 1: 0 gives 20, 2147483648 gives 20 + 10 = 30,
// and 4294967295 gives just under 20, floored to 19, so 39.
int ZubMascotAnimations::blinkIntervalForRandom(uint32_t random) {
  constexpr int kShortest = 20;
  constexpr double kRange = 20;
  // In double precision: in single precision the largest numbers round up to a whole 20 and
  // would give 40 s.
  return kShortest + static_cast<int>(std::floor(random / 4294967296.0 * kRange));
}
