/*
 * Shows a level or a running sweep by cutting one rectangle out of a picture of lit bars.
 * setLevel() turns a level into a width, while updateProcessing() picks one cell and one band and
 * posts itself again; both end in renderClip(), which fills the overlay. setProcessing() resets
 * the state they share and invalidates a step still waiting.
 */
#include "app/main/ZubVoiceMeterView.h"

#include <cmath>

#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace {

constexpr const char* kBackgroundImageName = "vumeter-bg";
constexpr const char* kMeterImageName = "vumeter-meter";
// The bar picture is drawn at the scale of our art, so the clipped result stays sharp.
constexpr double kRenderScale = 2;

}  // namespace

std::shared_ptr<ZubVoiceMeterView> ZubVoiceMeterView::voiceMeterView() {
  return std::make_shared<ZubVoiceMeterView>(ui::Rect(0, 0, kWidth, kHeight));
}

ZubVoiceMeterView::ZubVoiceMeterView(const ui::Rect& frame) : ui::View(frame) {
  setClipsToBounds(true);
  setOpaque(false);
  backgroundView_ = std::make_shared<ui::ImageView>(ui::Image::named(kBackgroundImageName));
  // Both pictures sit at the meter's own origin, wherever the meter itself is placed.
  overlayView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, frame.width(), frame.height()));
  overlayView_->setContentMode(ui::ContentMode::TopLeft);
  addSubview(backgroundView_);
  addSubview(overlayView_);
  setLevel(0);
}

ZubVoiceMeterView::~ZubVoiceMeterView() { cancelPendingStep(); }

// Level 0.5 gives 11.5 cells, rounded to 12, so 6 * 12 + 11 = 83. Level 1 gives 23 cells and 149,
// which leaves out the right margin; only from 24 rounded cells on is the full 161 returned.
double ZubVoiceMeterView::widthForLevel(double level) {
  if (!std::isfinite(level)) return 0;
  double cells = level * kCellCount;
  // Rounded in floating point: huge levels stay huge instead of overflowing a conversion, and
  // the single-precision rounding keeps n = 0.5 (level 1/46) at exactly one half.
  if (cells > 2 * kCellCount) return kWidth;
  if (cells < 0) return 0;
  double n = std::round(static_cast<float>(cells));
  // Without this, zero cells would still show the 11 points of left margin.
  if (n < 0.1) return 0;
  if (n > kCellCount) return kWidth;
  return kCellWidth * n + kFirstCellX;
}

void ZubVoiceMeterView::setLevel(double level) {
  if (!std::isfinite(level)) level = 0;
  if (level == level_) return;
  level_ = level;
  renderClip(ui::Rect(0, 0, widthForLevel(level), kHeight));
}

void ZubVoiceMeterView::setProcessing(bool processing) {
  if (processing == processing_) return;
  // The overlay no longer shows the old level, so forgetting it lets the same level be drawn again
  // after the switch.
  level_ = 0;
  processing_ = processing;
  processStep_ = 0;
  processDescending_ = false;
  ++sweepGeneration_;
  cancelPendingStep();
  updateProcessing();
}

void ZubVoiceMeterView::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  backgroundView_->setHighlighted(active);
}

void ZubVoiceMeterView::updateProcessing() {
  // A direct call may come while a step is waiting; cancelling it first keeps two chains of steps
  // from running at once.
  cancelPendingStep();
  if (!processing_) {
    overlayView_->setImage(nullptr);
    litRect_ = ui::Rect();
    return;
  }
  double x = kCellWidth * processStep_ + kFirstCellX;
  double top = processDescending_ ? kBandSplit : 0;
  double bottom = processDescending_ ? kHeight : kBandSplit;
  renderClip(ui::Rect(x, top, kCellWidth, bottom - top));

  // At either end only the band changes, so cells 22 and 0 are each shown in both bands: a full
  // round is 46 steps, about 1.84 s.
  if (processStep_ == kCellCount - 1 && !processDescending_) {
    processDescending_ = true;
  } else if (processStep_ == 0 && processDescending_) {
    processDescending_ = false;
  } else {
    processStep_ += processDescending_ ? -1 : 1;
  }

  uint64_t generation = sweepGeneration_;
  pendingStep_ = platform::RunLoop::main().postAfter(
      kStepInterval, platform::weakCall(weak_from_this(), [generation](ui::View& view) {
        auto& meter = static_cast<ZubVoiceMeterView&>(view);
        if (meter.sweepGeneration_ != generation) return;
        // This step has already fired, so its handle is dropped before updateProcessing() cancels
        // what is pending.
        meter.pendingStep_.reset();
        meter.updateProcessing();
      }));
}

// The picture is drawn at its full size and only the clip varies, so the bars never shift or
// stretch. An empty clip gives a fully transparent image and an empty litRect_.
void ZubVoiceMeterView::renderClip(const ui::Rect& clip) {
  litRect_ = clip.width() > 0 && clip.height() > 0 ? clip : ui::Rect();
  ui::Size size = frame().size;
  ui::ImageContext context(size, /*opaque=*/false, kRenderScale);
  cairo_t* cr = context.cairo();
  cairo_rectangle(cr, clip.x(), clip.y(), clip.width(), clip.height());
  cairo_clip(cr);
  if (auto meter = ui::Image::named(kMeterImageName)) {
    meter->drawInRect(cr, ui::Rect(0, 0, kWidth, kHeight));
  }
  overlayView_->setImage(context.takeImage());
}

void ZubVoiceMeterView::cancelPendingStep() {
  if (pendingStep_) pendingStep_->cancel();
  pendingStep_.reset();
}
