// Cost of turning a typical answer's HTML into styled text and laying it out at the answer
// view's width with Pango metrics (target: under 0.5 ms for both); and of hostile answers: one of
// 4,000 spans each in a size of its own (targets: laid out in under 50 ms, a frame drawn in under
// 8 ms), one of 20,000 links (their views made in one pass) and 1 MB of plain text (a frame draws
// only the lines in view).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/Log.h"
#include "ui/ImageContext.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/text/AnswerRenderOptions.h"
#include "ui/text/HtmlRenderer.h"
#include "ui/text/StyledTextLayout.h"
#include "ui/text/StyledTextView.h"
#include "ui/text/StyledTextViewDelegate.h"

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

// 4,000 spans, each in a font size of its own (8px, 8.01px, 8.02px ...).
std::string answerOfFourThousandSizes() {
  std::string html;
  for (int i = 0; i < 4000; ++i) {
    html += "<span style='font-size:" + std::to_string(8 + i / 100.0) + "px'>word" +
            std::to_string(i) + " </span>";
  }
  return html;
}

std::string answerOfLinks(int count) {
  std::string html;
  for (int i = 0; i < count; ++i) {
    html +=
        "<a href='https://a.example/" + std::to_string(i) + "'>link " + std::to_string(i) + "</a> ";
  }
  return html;
}

void BM_LayOutAnswerOfFourThousandSizes(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  const std::string html = answerOfFourThousandSizes();
  auto options = ui::answerRenderOptions();
  double height = 0;
  for (auto _ : state) {
    auto text = ui::HtmlRenderer(options).render(html);
    ui::StyledTextLayout layout(std::move(text).value(), 281, *measurer);
    height = layout.height();
    benchmark::DoNotOptimize(height);
  }
  if (height <= 0) state.SkipWithError("the answer laid out empty");
}
BENCHMARK(BM_LayOutAnswerOfFourThousandSizes)->Unit(benchmark::kMillisecond);

// One frame of the conversation's answer view: the part of the text in a 568-point screen, at
// scale 2.
void drawFrames(benchmark::State& state, const std::string& html) {
  platform::Log::setLevel(platform::LogLevel::Error);
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  ui::TextMeasurer::setCurrent(measurer);
  auto view = std::make_shared<ui::StyledTextView>(ui::Rect(0, 0, 281, 0));
  view->setStyledText(ui::HtmlRenderer::styledText(html, ui::answerRenderOptions()));
  view->setFrame(view->textFrame());
  ui::ImageContext context({320, 568}, true, 2);
  for (auto _ : state) {
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, 320, 568);
    cairo_clip(cr);
    view->drawRect(cr, view->bounds());
    cairo_restore(cr);
    cairo_surface_flush(cairo_get_target(cr));
  }
  ui::TextMeasurer::setCurrent(nullptr);
}

void BM_DrawFrameOfAnswerOfFourThousandSizes(benchmark::State& state) {
  drawFrames(state, answerOfFourThousandSizes());
}
BENCHMARK(BM_DrawFrameOfAnswerOfFourThousandSizes)->Unit(benchmark::kMillisecond);

void BM_DrawFrameOfAMegabyteOfPlainText(benchmark::State& state) {
  // Just under the renderer's limit of 1 MB of input.
  std::string text;
  while (text.size() < 1000 * 1000) text += "All work and no play makes a dull answer. ";
  drawFrames(state, text);
}
BENCHMARK(BM_DrawFrameOfAMegabyteOfPlainText)->Unit(benchmark::kMillisecond);

// The text view of 20,000 links (and of 5,000) with a button made for each link on each line.
class LinkButtons : public ui::StyledTextViewDelegate {
 public:
  std::shared_ptr<ui::View> viewForLink(ui::StyledTextView&, const platform::Url&,
                                        const std::string&, const ui::Rect& frame) override {
    return std::make_shared<ui::View>(frame);
  }
};

void BM_LayOutAnswerOfTwentyThousandLinks(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  auto measurer = std::make_shared<ui::PangoTextMeasurer>();
  ui::TextMeasurer::setCurrent(measurer);
  auto options = ui::answerRenderOptions();
  options.maxTextLength = 1000 * 1000;
  const int links = static_cast<int>(state.range(0));
  const std::string html = answerOfLinks(links);
  auto delegate = std::make_shared<LinkButtons>();
  size_t buttons = 0;
  for (auto _ : state) {
    auto view = std::make_shared<ui::StyledTextView>(ui::Rect(0, 0, 281, 0));
    view->setDelegate(delegate);
    view->setStyledText(ui::HtmlRenderer::styledText(html, options));
    buttons = view->customViews().size();
  }
  ui::TextMeasurer::setCurrent(nullptr);
  if (buttons < static_cast<size_t>(links)) state.SkipWithError("links without their buttons");
}
// 5,000 besides 20,000: the time grows with the number of links, not with its square.
BENCHMARK(BM_LayOutAnswerOfTwentyThousandLinks)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
