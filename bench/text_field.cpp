// Typing into a text field, a character at a time, each keystroke drawn as the window draws it:
// the time per keystroke and the memory kept per typed character once the field is cleared
// (heap in use, as glibc counts it, and the text bytes the measurer keeps shaped or measured).
#include <malloc.h>

#include <benchmark/benchmark.h>

#include "BenchIterations.h"
#include "platform/Log.h"
#include "ui/ImageContext.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextField.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

size_t heapInUse() { return mallinfo2().uordblks; }

void BM_TypingIntoAField(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  const auto characters = static_cast<size_t>(state.range(0));
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  ui::TextMeasurer::setCurrent(measurer);
  auto window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  auto field = std::make_shared<ui::TextField>(ui::Rect(8, 500, 300, 45));
  field->setFont(ui::Font::systemFont(15));
  window->addSubview(field);
  ui::ImageContext context(window->bounds().size, true, 2);
  field->becomeFirstResponder();
  const std::string words = "how far is it from here to the nearest station ";
  double kept = 0;
  for (auto _ : state) {
    window->drawWindow(context.cairo());
    size_t before = heapInUse();
    for (size_t i = 0; i < characters; ++i) {
      field->insertText(std::string(1, words[i % words.size()]));
      window->drawWindow(context.cairo());
    }
    field->setText("");
    window->drawWindow(context.cairo());
    size_t after = heapInUse();
    kept = after > before ? static_cast<double>(after - before) : 0;
  }
  state.counters["keptBytesPerCharacter"] = kept / static_cast<double>(characters);
  state.counters["measurerKeptKiB"] =
      static_cast<double>(measurer->keptDrawnLineBytes() + measurer->keptWidthBytes()) / 1024;
  state.counters["keystrokes"] = benchmark::Counter(static_cast<double>(characters),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  ui::TextMeasurer::setCurrent(nullptr);
}
BENCHMARK(BM_TypingIntoAField)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(fixedIterations(1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
