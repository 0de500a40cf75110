// One frame of scrolling: a table of 100 rows, each with a label and a button, moved by a finger
// and drawn at scale 2 the way the window host draws it (only the part that changed).
#include <benchmark/benchmark.h>

#include <string>

#include "ui/Button.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TableView.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

// Supplies the rows and their heights to the table, which asks for cells as they scroll into view.
// A cell's label and button are built once and kept through reuse; only the label's text changes
// from row to row, so a frame that reuses cells pays for text and drawing, not for building views.
class HundredRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  size_t numberOfRowsInSection(ui::TableView&, size_t) override { return 100; }
  double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 64; }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                           ui::IndexPath path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>("Row");
      auto label = std::make_shared<ui::Label>(ui::Rect(10, 6, 300, 30));
      label->setFont(ui::Font::systemFont(14));
      label->setTag(1);
      cell->contentView()->addSubview(label);
      auto button = std::make_shared<ui::Button>(ui::Rect(10, 38, 140, 22));
      button->setTitle("Show 3 more results", ui::ControlStateNormal);
      button->setBackgroundColor(ui::Color::rgba(0.9, 0.93, 0.97));
      button->setCornerRadius(4);
      button->setTag(2);
      cell->contentView()->addSubview(button);
    }
    // Done for new and reused cells alike, since a reused one still holds another row's text. The
    // cast is unchecked, so tag 1 must stay on the label.
    auto label = std::static_pointer_cast<ui::Label>(cell->viewWithTag(1));
    label->setText("Answer " + std::to_string(path.row) + ": the nearest station opens at six");
    return cell;
  }
};

void BM_ScrollingFrameOfAHundredRowTableAtScale2(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  auto window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  auto rows = std::make_shared<HundredRows>();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 64, 320, 460));
  table->setBackgroundColor(ui::Color::white());
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  window->addSubview(table);
  ui::ImageContext context(window->bounds().size, true, 2);
  // A full draw outside the timing, so that the partial draws in the loop land on a finished
  // frame.
  window->drawWindow(context.cairo());

  // A finger dragging up and down the whole list, 7 points a frame.
  double maxOffset = table->maximumContentOffset().y;
  double offset = 0, step = 7;
  for (auto _ : state) {
    offset += step;
    // Turning back undoes the step that overshot and takes one the other way. With a limit of
    // 5940, 5936 + 7 = 5943 is past it, so the step becomes -7 and the offset 5943 - 14 = 5929; at
    // the top, -7 becomes 7.
    if (offset > maxOffset || offset < 0) {
      step = -step;
      offset += 2 * step;
    }
    table->setContentOffset({0, offset});
    benchmark::DoNotOptimize(window->drawDirtyRect(context.cairo(), 2));
    // Completes any drawing cairo still holds back, so that it counts in this frame's time.
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
}
BENCHMARK(BM_ScrollingFrameOfAHundredRowTableAtScale2)->Unit(benchmark::kMillisecond);

}  // namespace
