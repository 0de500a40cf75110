// Costs of the view layer: drawing a full screen, hit testing and layout of a large tree.
#include <benchmark/benchmark.h>

#include "platform/Log.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

// A screen of 30 rows: each a coloured, rounded view holding a two-line label.
std::shared_ptr<ui::Window> textScreen() {
  // Builds fifteen rows 37.6 points apart and 34 high, so 3.6 points of background show between
  // neighbours; the last starts at 4 + 14 * 37.6 = 530.4 and ends at 564.4.
  auto window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  window->setBackgroundColor(ui::Color::white());
  for (int i = 0; i < 15; ++i) {
    auto row = std::make_shared<ui::View>(ui::Rect(8, 4 + i * 37.6, 304, 34));
    row->setBackgroundColor(ui::Color::rgba(0.9, 0.95 - i * 0.01, 0.9));
    row->setCornerRadius(6);
    auto label = std::make_shared<ui::Label>(ui::Rect(6, 1, 292, 32));
    label->setFont(ui::Font::systemFont(12));
    label->setNumberOfLines(2);
    // The row number makes each string different, so no two labels share the same text.
    label->setText("Question " + std::to_string(i) +
                   ": how far is it from here to the nearest station, and when does it open?");
    row->addSubview(label);
    window->addSubview(row);
  }
  return window;
}

void BM_DrawFullTextScreenAtScale2(benchmark::State& state) {
  // Set before the screen is built, so the measurer is in place for whatever the labels measure
  // from then on.
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  auto window = textScreen();
  // Created once outside the loop, so allocating the bitmap isn't part of the timing.
  ui::ImageContext context(window->bounds().size, true, 2);
  for (auto _ : state) {
    // Marks the window again on each pass, since the previous draw has already brought it up to
    // date.
    window->setNeedsRedraw();
    window->drawWindow(context.cairo());
    // Makes cairo finish any pending drawing inside the timed iteration.
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
}
BENCHMARK(BM_DrawFullTextScreenAtScale2)->Unit(benchmark::kMillisecond);

void BM_SnapshotFullTextScreenAtScale2(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  auto window = textScreen();
  // Unlike the draw benchmark, no context is passed in, so the time covers all that producing the
  // returned snapshot takes.
  for (auto _ : state) benchmark::DoNotOptimize(window->snapshot());
}
BENCHMARK(BM_SnapshotFullTextScreenAtScale2)->Unit(benchmark::kMillisecond);

// 200 views: 8 columns of 4 sections of 5 rows, each row holding a label (8 + 32 + 160).
std::shared_ptr<ui::View> bigTree() {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  // Running total of views, starting with the root; it caps the tree at 200.
  int count = 1;
  for (int c = 0; c < 7; ++c) {
    auto column = std::make_shared<ui::View>(ui::Rect(c * 45, 0, 45, 568));
    column->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(column);
    ++count;
    for (int s = 0; s < 4; ++s) {
      auto section = std::make_shared<ui::View>(ui::Rect(0, s * 142, 45, 142));
      section->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleHeight);
      column->addSubview(section);
      ++count;
      // A full column adds 1 + 4 * (1 + 3 * 2) = 29 views, so six columns and the root make 175.
      // The seventh reaches 198 at its last section, which therefore gets one row and its label,
      // ending at exactly 200.
      for (int r = 0; r < 3 && count < 200; ++r) {
        auto row = std::make_shared<ui::View>(ui::Rect(2, r * 47, 41, 44));
        row->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
        section->addSubview(row);
        auto label = std::make_shared<ui::Label>(ui::Rect(2, 2, 37, 40));
        label->setAutoresizingMask(ui::FlexibleWidth);
        label->setUserInteractionEnabled(true);
        row->addSubview(label);
        count += 2;
      }
    }
  }
  return root;
}

void BM_HitTest200Views(benchmark::State& state) {
  auto root = bigTree();
  double x = 1, y = 1;
  for (auto _ : state) {
    // Steps and wraps so that successive points land in different columns and rows: x goes from
    // 299.4 to 336.7 - 320 = 16.7.
    x = x + 37.3 > 320 ? x + 37.3 - 320 : x + 37.3;
    y = y + 53.1 > 568 ? y + 53.1 - 568 : y + 53.1;
    benchmark::DoNotOptimize(root->hitTest({x, y}, nullptr));
  }
}
BENCHMARK(BM_HitTest200Views)->Unit(benchmark::kMicrosecond);

void BM_ResizeAndLayout200Views(benchmark::State& state) {
  auto root = bigTree();
  // The tree is built 568 high, so the first pass must go to 480; from then on the height
  // alternates and no pass sets the size already in place.
  bool tall = false;
  for (auto _ : state) {
    tall = !tall;
    root->setFrame(ui::Rect(0, 0, 320, tall ? 480 : 568));
    root->layoutIfNeeded();
  }
}
BENCHMARK(BM_ResizeAndLayout200Views)->Unit(benchmark::kMicrosecond);

}  // namespace
