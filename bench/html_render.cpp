// Cost of turning a typical answer's HTML into styled text and laying it out at the answer
// view's width with Pango metrics (target: under 0.5 ms for both).
#include <benchmark/benchmark.h>

#include "platform/Log.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/text/AnswerRenderOptions.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/StyledTextLayout.h"

namespace {

// One paragraph with five links, as an answer about several places reads.
constexpr const char* kAnswer =
    "<p>The tallest buildings near you are the <a href=\"https://answers.example/ct/1\">Harbour "
    "Tower</a> (212 m), <a obid=\"m.0h2k9\">St Aldric&#39;s Spire</a> (180 m) and the "
    "<a href=\"https://answers.example/ct/2\">Corn Exchange</a>, which opened in 1874. "
    "<b>Opening hours</b> vary: see <a href=\"https://answers.example/ct/3\">the city guide</a> "
    "or ask about <a obid=\"m.07&amp;x y\">another building</a> &mdash; I can also show them on "
    "a map.</p>";

void BM_RenderAnswerHtml(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  auto options = ui::answerRenderOptions();
  for (auto _ : state) {
    auto text = ui::HtmlRenderer(options).render(kAnswer);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RenderAnswerHtml)->Unit(benchmark::kMicrosecond);

void BM_RenderAndLayOutAnswerAt281(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  auto options = ui::answerRenderOptions();
  double height = 0;
  for (auto _ : state) {
    auto text = ui::HtmlRenderer(options).render(kAnswer);
    ui::StyledTextLayout layout(text.value(), 281, *measurer);
    height = layout.height();
    benchmark::DoNotOptimize(height);
  }
  if (height <= 0) state.SkipWithError("the answer laid out empty");
}
BENCHMARK(BM_RenderAndLayOutAnswerAt281)->Unit(benchmark::kMicrosecond);

}  // namespace
