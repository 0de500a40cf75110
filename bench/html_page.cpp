// Cost of our HTML renderer on a page-sized document: 100 KB of HTML turned into styled text and
// laid out at a phone's width with Pango metrics (target: under 20 ms). Web pages show in the
// browser's engine (bench/web_page.cpp); answer texts keep this renderer, and this measures it on
// a long one.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "platform/Log.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/StyledTextLayout.h"

namespace {

// Headings, paragraphs with links and emphasis, and lists, repeated to about 100 KB.
std::string hundredKilobytePage() {
  std::string page = "<html><head><title>Lighthouses</title></head><body>";
  int section = 0;
  while (page.size() < 100 * 1024) {
    std::string n = std::to_string(++section);
    page += "<h2>Section " + n + "</h2><p>The lighthouse at the end of the harbour wall was " +
            "built in 18" + n + " and is <b>twenty-six metres</b> tall. Its light can be seen " +
            "<i>thirty kilometres</i> out to sea; see <a href=\"/towers/" + n +
            "\">the tower's history</a> or <a href=\"https://example.org/keepers/" + n +
            "\">its keepers</a>.</p><ul><li>First lit: 18" + n +
            "</li><li>Automated: 1998</li><li>Open to visitors in summer</li></ul>";
  }
  return page + "</body></html>";
}

// Sans-serif body text of 15 points, blue links, headings spaced as in a web browser; room for
// the whole page.
ui::HtmlRenderOptions pageOptions() {
  ui::HtmlRenderOptions options;
  options.defaultFontFamily = "Helvetica Neue";
  options.textSizeMultiplier = 1.25;
  options.defaultLinkColor = "#1F6FB2";
  options.defaultTextColor = "#222222";
  options.headingMargins = true;
  options.maxInputBytes = 1024 * 1024;
  options.maxTextLength = 1000 * 1000;
  return options;
}

// The page's width on a phone: 320 points less a margin of 10 on each side.
constexpr double kPageWidth = 300;

void BM_WebPageBytesToLaidOutText(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  const std::string page = hundredKilobytePage();
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  const auto options = pageOptions();
  double height = 0;
  for (auto _ : state) {
    auto text = ui::HtmlRenderer(options).render(page);
    if (!text) {
      state.SkipWithError(("the page was not rendered: " + text.error().description).c_str());
      return;
    }
    // The rendered text is handed to its layout, not copied.
    ui::StyledTextLayout layout(std::move(text).value(), kPageWidth, *measurer);
    // Kept through a value of its own: GCC may hand DoNotOptimize's read-write operand a register
    // copy and leave the variable as it was.
    const double laidOut = layout.height();
    benchmark::DoNotOptimize(laidOut);
    height = laidOut;
  }
  if (height <= 0) state.SkipWithError("the page laid out empty");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_WebPageBytesToLaidOutText)->Unit(benchmark::kMillisecond);

// The HTML half alone, to tell the parser and builder from the layout.
void BM_WebPageBytesToStyledText(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  const std::string page = hundredKilobytePage();
  const auto options = pageOptions();
  for (auto _ : state) {
    auto text = ui::HtmlRenderer(options).render(page);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WebPageBytesToStyledText)->Unit(benchmark::kMillisecond);

}  // namespace
