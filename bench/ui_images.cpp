// Costs of showing downloaded pictures: a memory-cache hit, a disk-cache hit (read, decode and
// hand-over on the main loop) and decoding a typical entity thumbnail; and the memory of many
// large pictures shown small.
//
// BM_HundredLargePicturesShownSmall: 100 pictures of 4096 x 4096 pixels (64 MiB each when decoded
// whole), each shown in a 10 x 10 point view, through the image loader from its disk cache.
// Counter: decoded_peak_mib, the most memory decoded pictures took at once (bitmaps, wherever
// held, and the working memory of decodes); target under 64 MiB, an error past it.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "support/PictureFixtures.h"
#include "support/TempDir.h"
#include "ui/DecodedImageMemory.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"

namespace {

// A 120 x 120 PNG of noise, so that it does not compress to nothing (like a photograph).
std::string thumbnailPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 120);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned seed = 7;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120 * 4; ++x) {
      seed = seed * 1103515245 + 12345;
      data[y * stride + x] = static_cast<unsigned char>(seed >> 16);
    }
  }
  cairo_surface_mark_dirty(s);
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

void BM_DecodeThumbnailPng(benchmark::State& state) {
  std::string png = thumbnailPng();
  for (auto _ : state) {
    auto image = ui::ImageDecoder::decode(png, {});
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_DecodeThumbnailPng);

void BM_MemoryCacheHitSetsTheImage(benchmark::State& state) {
  testsupport::TempDir dir;
  ui::ImageLoader::Configuration configuration;
  configuration.diskDirectory = dir / "images";
  auto loader = ui::ImageLoader::create(configuration);
  std::string url = "https://images.example/entity/42.png";
  std::string png = thumbnailPng();
  loader->memoryCache().insert(url, *ui::ImageDecoder::decode(png, {}));
  auto view = std::make_shared<ui::ImageView>(ui::Rect(221, 0, 60, 60));
  for (auto _ : state) {
    loader->setImageWithURL(view, url);
    benchmark::DoNotOptimize(view->image());
  }
}
BENCHMARK(BM_MemoryCacheHitSetsTheImage);

void BM_DiskCacheHitReachesTheView(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  testsupport::TempDir dir;
  ui::ImageLoader::Configuration configuration;
  configuration.diskDirectory = dir / "images";
  auto loader = ui::ImageLoader::create(configuration);
  std::string url = "https://images.example/entity/42.png";
  ui::ImageDiskCache disk(dir / "images", 1 << 20);
  disk.write(url, thumbnailPng());
  auto view = std::make_shared<ui::ImageView>(ui::Rect(221, 0, 60, 60));
  for (auto _ : state) {
    loader->memoryCache().removeAll();
    bool done = false;
    loader->setImageWithURL(view, url, nullptr, [&](const auto&) { done = true; });
    platform::RunLoop::main().runUntil([&] { return done; }, 10);
  }
}
BENCHMARK(BM_DiskCacheHitReachesTheView);

void BM_HundredLargePicturesShownSmall(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Error);
  const std::string png = testsupport::flatPng(4096, 4096, {30, 120, 200, 255});
  testsupport::TempDir dir;
  ui::ImageDiskCache disk(dir / "images", 512 << 20);
  std::vector<std::string> urls;
  for (int i = 0; i < 100; ++i) {
    urls.push_back("https://images.example/large/" + std::to_string(i) + ".png");
    disk.write(urls.back(), png);
  }
  double peak = 0;
  for (auto _ : state) {
    ui::ImageLoader::Configuration configuration;
    configuration.diskDirectory = dir / "images";
    configuration.diskCapacityBytes = 512 << 20;
    auto loader = ui::ImageLoader::create(configuration);
    std::vector<std::shared_ptr<ui::ImageView>> views;
    int shown = 0;
    ui::DecodedImageMemory::resetPeak();
    size_t before = ui::DecodedImageMemory::currentBytes();
    for (const auto& url : urls) {
      auto view = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 10, 10));
      view->setContentMode(ui::ContentMode::ScaleAspectFit);
      loader->setImageWithURL(view, url, nullptr, [&](const auto& image) { shown += image.ok(); });
      views.push_back(view);
    }
    platform::RunLoop::main().runUntil([&] { return loader->pendingCount() == 0; }, 600);
    peak = std::max(peak, static_cast<double>(ui::DecodedImageMemory::peakBytes() - before));
    if (shown != 100) {
      state.SkipWithError("not every picture was shown");
      return;
    }
  }
  state.counters["decoded_peak_mib"] = peak / (1 << 20);
  if (peak >= 64.0 * (1 << 20)) state.SkipWithError("decoded pictures took 64 MiB or more");
}
BENCHMARK(BM_HundredLargePicturesShownSmall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
