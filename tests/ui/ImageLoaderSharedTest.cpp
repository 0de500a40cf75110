/*
 * Checks that a loader installed with setShared is the one shared() hands out, and that installing
 * null makes shared() produce a different loader and keep it. A second test checks that
 * Image::named returns one and the same object for a name with and without its .png ending.
 */
#include <memory>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/TempDir.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"

namespace ui {
namespace {

TEST(ImageLoaderSharedTest, AnInstalledLoaderServesEveryoneUntilRemoved) {
  testsupport::TempDir dir;
  ImageLoader::Configuration configuration;
  configuration.diskDirectory = dir / "images";
  auto mine = ImageLoader::create(configuration);

  ImageLoader::setShared(mine);
  EXPECT_EQ(ImageLoader::shared(), mine);
  auto view = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  // The pending count is read before the main loop has run, so the request has to be registered
  // inside this call.
  ImageLoader::shared()->setImageWithURL(view, "https://img.example/a.png");
  EXPECT_EQ(mine->pendingCount(), 1u);
  mine->cancelImageLoad(*view);

  ImageLoader::setShared(nullptr);
  auto fallback = ImageLoader::shared();
  ASSERT_NE(fallback, nullptr);
  EXPECT_NE(fallback, mine);
  EXPECT_EQ(ImageLoader::shared(), fallback);  // made once, then kept
  platform::RunLoop::main().runPending();
}

TEST(ArtworkNamesTest, NamesWithAPngExtensionFindTheSvgArt) {
  auto plain = Image::named("chevron-inverse");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Image::named("chevron-inverse.png"), plain);
  EXPECT_EQ(Image::named("chevron-inverse-highlight.png"),
            Image::named("chevron-inverse-highlight"));
}

}  // namespace
}  // namespace ui
