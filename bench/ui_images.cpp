// Costs of showing downloaded pictures: a memory-cache hit, a disk-cache hit (read, decode and
// hand-over on the main loop) and decoding a typical entity thumbnail.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"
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

}  // namespace
