/*
 * Drives an image loader against a local HTTP server and checks what views, completions, the
 * memory cache and the disk cache hold afterwards. A test scripts the server's replies, asks for
 * pictures, then runs the main loop until an Outcome says that its completion was called. A gate
 * holds replies back, and a replaced decoder holds decodes back, so that a test can cancel,
 * replace or add requests while work is under way. Loaders made by the fixture share one disk
 * directory, which lets a test empty the memory cache and keep the files.
 */
#include "ui/ImageLoader.h"

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/HttpError.h"
#include "platform/RunLoop.h"
#include "support/Latch.h"
#include "support/PictureFixtures.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

namespace ui {
namespace {

using platform::RunLoop;
using testsupport::ScriptedReply;

// A PNG of w x h pixels filled with one colour.
std::string png(int w, int h, double r = 1, double g = 0, double b = 0) {
  return testsupport::solidPng(w, h, r, g, b);
}

// The content type is image/png whatever the body holds, so plain text and HTML sent through here
// arrive labelled as a picture and have to be turned down by status or by decoding.
ScriptedReply imageReply(std::string body, int status = 200) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = "image/png";
  return reply;
}

// What one request's completion reported.
struct Outcome {
  bool called = false;
  std::optional<platform::Error> error;
  std::shared_ptr<Image> image;

  // The returned function writes through `this`, so the Outcome must stay at its address for as
  // long as the request can still complete.
  ImageLoader::Completion completion() {
    return [this](const platform::Result<std::shared_ptr<Image>>& result) {
      // Set on success and on failure alike: waiting on it ends in both cases, and the test then
      // looks at `error` to tell them apart.
      called = true;
      if (result) {
        image = *result;
      } else {
        error = result.error();
      }
    };
  }
};

class ImageLoaderTest : public testing::Test {
 protected:
  // The client has to exist before makeLoader() runs, because that copies the pointer into the
  // configuration. The placeholder is a 2 x 2 blue picture, so it differs in size from the
  // pictures that the server sends.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = platform::HttpClient::create({"", nullptr});
    loader = makeLoader();
    placeholder = Image::withData([] {
      std::string p = png(2, 2, 0, 0, 1);
      return std::vector<uint8_t>(p.begin(), p.end());
    }());
  }
  void TearDown() override {
    // Opened first so that a handler still waiting on the gate, for instance after a failed
    // assertion, can return before the server is destroyed.
    gate.open();
    loader.reset();
    client.reset();
  }

  // Overwrites the client and the disk directory of the given configuration and keeps its other
  // settings. Calling it again therefore gives a loader with an empty memory cache over the same
  // files.
  std::shared_ptr<ImageLoader> makeLoader(ImageLoader::Configuration configuration = {}) {
    configuration.client = client;
    configuration.diskDirectory = dir / "images";
    return ImageLoader::create(configuration);
  }

  // Completions of downloads and decodes arrive on the main loop, so the test thread has to run it
  // here. The result belongs in an ASSERT_TRUE: going on without a completion would read an
  // Outcome that nobody filled in.
  bool waitFor(const Outcome& outcome) {
    return RunLoop::main().runUntil([&] { return outcome.called; }, 30);
  }

  // Counts exact matches of the path among the requests recorded so far, adding 1 for a match and
  // 0 otherwise. It shows whether a picture came from the network or from a cache.
  size_t requestsFor(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == path;
    return count;
  }

  // Handlers may wait on the gate: it outlives the server.
  testsupport::Latch gate;
  testsupport::TestHttpServer server;
  testsupport::TempDir dir;
  std::shared_ptr<platform::HttpClient> client;
  std::shared_ptr<ImageLoader> loader;
  std::shared_ptr<Image> placeholder;
};

TEST_F(ImageLoaderTest, PlaceholderShowsAtOnceThenTheImageAndTheMemoryCacheServesTheNextView) {
  server.enqueue(imageReply(png(4, 6)));
  auto view = std::make_shared<ImageView>(Rect(0, 0, 60, 60));
  Outcome outcome;

  loader->setImageWithURL(view, server.url("/a.png"), placeholder, outcome.completion());

  EXPECT_EQ(view->image(), placeholder);
  // On a miss the completion must not run inside the call, while the memory hit further down
  // reports before its call returns.
  EXPECT_FALSE(outcome.called);
  ASSERT_TRUE(waitFor(outcome));
  ASSERT_FALSE(outcome.error) << outcome.error->toString();
  ASSERT_NE(view->image(), nullptr);
  EXPECT_EQ(view->image(), outcome.image);
  EXPECT_EQ(view->image()->size(), (Size{4, 6}));
  // Pixels read as alpha, red, green, blue from the top byte down: the default colour of png() is
  // opaque red, so FF, FF, 00, 00.
  EXPECT_EQ(view->image()->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(loader->pendingCount(), 0u);

  // A memory hit is set at once, without the placeholder and without a request.
  auto second = std::make_shared<ImageView>(Rect(0, 0, 60, 60));
  Outcome again;
  loader->setImageWithURL(second, server.url("/a.png"), placeholder, again.completion());
  EXPECT_TRUE(again.called);
  EXPECT_EQ(second->image(), view->image());
  EXPECT_EQ(requestsFor("/a.png"), 1u);
}

TEST_F(ImageLoaderTest, ViewsAskingForOneURLShareOneDownload) {
  // The reply is held until the two image views and the button have asked, so they join a download
  // that has not finished.
  server.setHandler([this](const testsupport::RecordedRequest&) {
    gate.wait();
    return imageReply(png(3, 3));
  });
  auto a = std::make_shared<ImageView>(), b = std::make_shared<ImageView>();
  auto button = std::make_shared<Button>(Rect(0, 0, 44, 44));
  Outcome first, second, third;
  loader->setImageWithURL(a, server.url("/shared.png"), nullptr, first.completion());
  loader->setImageWithURL(b, server.url("/shared.png"), nullptr, second.completion());
  loader->setImageWithURL(button, server.url("/shared.png"), placeholder, third.completion());
  EXPECT_EQ(button->image(ControlStateNormal), placeholder);
  gate.open();

  ASSERT_TRUE(
      RunLoop::main().runUntil([&] { return first.called && second.called && third.called; }, 30));
  EXPECT_EQ(requestsFor("/shared.png"), 1u);
  // Compares pointers, not pixels: the one decoded image is handed to everybody who waited for the
  // URL.
  EXPECT_EQ(a->image(), b->image());
  EXPECT_EQ(button->image(ControlStateNormal), a->image());
}

TEST_F(ImageLoaderTest, AFreshLoaderReadsTheDiskCacheAndReplacesADamagedFile) {
  server.enqueue(imageReply(png(5, 5, 0, 1, 0)));
  std::string url = server.url("/disk.png");
  Outcome downloaded;
  auto first = std::make_shared<ImageView>();
  loader->setImageWithURL(first, url, nullptr, downloaded.completion());
  ASSERT_TRUE(waitFor(downloaded));
  ASSERT_FALSE(downloaded.error);

  std::filesystem::path file = loader->diskPathForURL(url);
  EXPECT_EQ(file.parent_path(), dir / "images");
  EXPECT_EQ(file.filename().string().size(), 64u);  // SHA-256 in hexadecimal, nothing of the URL
  // The file holds the bytes as they were received, not a re-encoded picture.
  EXPECT_EQ(platform::AtomicFile::read(file).value(), png(5, 5, 0, 1, 0));

  // A new loader starts with an empty memory cache and finds the file.
  loader = makeLoader();
  auto view = std::make_shared<ImageView>();
  Outcome fromDisk;
  loader->setImageWithURL(view, url, placeholder, fromDisk.completion());
  EXPECT_EQ(view->image(), placeholder);
  ASSERT_TRUE(waitFor(fromDisk));
  ASSERT_FALSE(fromDisk.error);
  // Opaque green at the far corner of the 5 x 5 picture, which shows that it was decoded to its
  // last row and not just opened.
  EXPECT_EQ(view->image()->pixelAt(4, 4), 0xFF00FF00u);
  EXPECT_EQ(requestsFor("/disk.png"), 1u);

  // A file that no longer decodes is dropped and the image fetched again.
  ASSERT_FALSE(platform::AtomicFile::write(file, "damaged"));
  server.enqueue(imageReply(png(5, 5, 0, 1, 0)));
  // Another new loader is needed: the current one has the picture in memory and would answer
  // without looking at the file.
  loader = makeLoader();
  Outcome refetched;
  loader->setImageWithURL(view, url, nullptr, refetched.completion());
  ASSERT_TRUE(waitFor(refetched));
  ASSERT_FALSE(refetched.error);
  EXPECT_EQ(requestsFor("/disk.png"), 2u);
  // The second download has replaced the damaged bytes, so the next loader can use the file again.
  EXPECT_EQ(platform::AtomicFile::read(file).value(), png(5, 5, 0, 1, 0));
}

TEST_F(ImageLoaderTest, ACancelledViewKeepsWhatItShowsWhileOthersGetTheImage) {
  server.setHandler([this](const testsupport::RecordedRequest&) {
    gate.wait();
    return imageReply(png(3, 3));
  });
  auto cancelled = std::make_shared<ImageView>(), other = std::make_shared<ImageView>();
  Outcome dropped, delivered;
  loader->setImageWithURL(cancelled, server.url("/c.png"), placeholder, dropped.completion());
  loader->setImageWithURL(other, server.url("/c.png"), nullptr, delivered.completion());
  // Removes one of two waiting views. The download itself has to go on, since `other` still
  // depends on it.
  loader->cancelImageLoad(*cancelled);
  gate.open();

  ASSERT_TRUE(waitFor(delivered));
  // Runs whatever is still queued behind the delivery, so that a stray callback for the cancelled
  // view would show up in the checks below.
  RunLoop::main().runPending();
  EXPECT_FALSE(dropped.called);
  EXPECT_EQ(cancelled->image(), placeholder);
  EXPECT_NE(other->image(), nullptr);
  EXPECT_EQ(loader->pendingCount(), 0u);
}

TEST_F(ImageLoaderTest, CancellingTheOnlyRequestStopsTheDownload) {
  server.setHandler([this](const testsupport::RecordedRequest&) {
    gate.wait();
    return imageReply(png(3, 3));
  });
  auto view = std::make_shared<ImageView>();
  Outcome dropped;
  loader->setImageWithURL(view, server.url("/stop.png"), placeholder, dropped.completion());
  // Waits until the server has seen the request, so that the cancellation hits a transfer under
  // way and not one that was never sent.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return requestsFor("/stop.png") == 1; }, 30));
  loader->cancelImageLoad(*view);
  // Nothing has run the main loop since the cancellation, so the request must leave the pending
  // count within that call.
  EXPECT_EQ(loader->pendingCount(), 0u);
  gate.open();

  // The next request for the same URL is a download of its own, and only it completes.
  server.setHandler({});
  server.enqueue(imageReply(png(3, 3)));
  Outcome next;
  loader->setImageWithURL(view, server.url("/stop.png"), nullptr, next.completion());
  ASSERT_TRUE(waitFor(next));
  // Both requests used the same view and the same URL, so a loader that matched completions by
  // those alone could report to the cancelled one here.
  EXPECT_FALSE(dropped.called);
}

TEST_F(ImageLoaderTest, ALateCompletionForAViewThatMovedOnIsDropped) {
  // Only the old picture waits on the gate, which makes the replies arrive in the opposite order
  // to the requests. The sizes, 7 x 7 for the old one and 8 x 8 for the new one, tell which
  // picture a view ended up with.
  server.setHandler([this](const testsupport::RecordedRequest& request) {
    if (request.path == "/old.png") gate.wait();
    return imageReply(request.path == "/old.png" ? png(7, 7, 1, 0, 0) : png(8, 8, 0, 0, 1));
  });
  auto view = std::make_shared<ImageView>(), bystander = std::make_shared<ImageView>();
  Outcome old, bystanderOutcome, current;
  loader->setImageWithURL(view, server.url("/old.png"), placeholder, old.completion());
  // Another view keeps the old download going after `view` has moved on.
  loader->setImageWithURL(bystander, server.url("/old.png"), nullptr,
                          bystanderOutcome.completion());
  // A new request for a view takes the place of its earlier one, without an explicit cancel.
  loader->setImageWithURL(view, server.url("/new.png"), placeholder, current.completion());
  ASSERT_TRUE(waitFor(current));
  EXPECT_EQ(view->image()->size(), (Size{8, 8}));

  gate.open();
  ASSERT_TRUE(waitFor(bystanderOutcome));
  // The old picture reached the bystander, and anything queued after that has run too, so the size
  // checked next is the final one.
  RunLoop::main().runPending();
  EXPECT_EQ(bystander->image()->size(), (Size{7, 7}));
  EXPECT_EQ(view->image()->size(), (Size{8, 8}));
  EXPECT_FALSE(old.called);
}

TEST_F(ImageLoaderTest, AViewThatIsGoneIsNotCalledBack) {
  server.enqueue(imageReply(png(3, 3)));
  auto view = std::make_shared<ImageView>(), other = std::make_shared<ImageView>();
  Outcome gone, kept;
  loader->setImageWithURL(view, server.url("/gone.png"), nullptr, gone.completion());
  // The second view keeps the download wanted and gives the test something to wait for: once
  // `kept` is called, the time for calling `gone` has passed.
  loader->setImageWithURL(other, server.url("/gone.png"), nullptr, kept.completion());
  // Gives up the test's only reference while the request is pending. The loader must not count on
  // the view still being there when the picture arrives.
  view.reset();
  ASSERT_TRUE(waitFor(kept));
  EXPECT_FALSE(gone.called);
  EXPECT_EQ(loader->pendingCount(), 0u);
}

TEST_F(ImageLoaderTest, FailuresKeepThePlaceholderAndReportTheError) {
  // Starting and stopping a server yields a URL whose port was just given up, so that connecting
  // to it is refused at once.
  testsupport::TestHttpServer closed;
  ASSERT_TRUE(closed.start());
  std::string closedUrl = closed.url("/x.png");
  closed.stop();
  server.setHandler([](const testsupport::RecordedRequest& request) {
    if (request.path == "/missing.png") return imageReply("no such picture", 404);
    if (request.path == "/html.png") return imageReply("<html>hello</html>");
    // Thirty bytes take in the 8-byte PNG signature, 8 bytes of chunk length and type, 13 bytes of
    // header data and one byte of the checksum. It starts like a real PNG but carries no pixel
    // data.
    return imageReply(png(4, 4).substr(0, 30));  // cut short
  });
  // Lists the failures by the layer that reports them: the loader for a bad status or an
  // unsupported URL, the decoder for bytes that are no picture, the HTTP client for a failed
  // connection.
  struct Case {
    std::string url;
    std::string domain;
    long code;
    bool reachesServer;
  } cases[] = {
      {server.url("/missing.png"), ImageLoader::kErrorDomain, ImageLoader::kBadStatus, true},
      {server.url("/html.png"), ImageDecoder::kErrorDomain, ImageDecoder::kUndecodable, true},
      {server.url("/short.png"), ImageDecoder::kErrorDomain, ImageDecoder::kUndecodable, true},
      {closedUrl, platform::kHttpErrorDomain,
       static_cast<long>(platform::HttpErrorCode::CannotConnectToHost), false},
      {"ftp://127.0.0.1/x.png", ImageLoader::kErrorDomain, ImageLoader::kUnsupportedURL, false},
      {"file:///etc/passwd", ImageLoader::kErrorDomain, ImageLoader::kUnsupportedURL, false},
      {"obid:Q42", ImageLoader::kErrorDomain, ImageLoader::kUnsupportedURL, false},
      {"not a url", ImageLoader::kErrorDomain, ImageLoader::kUnsupportedURL, false},
      {"", ImageLoader::kErrorDomain, ImageLoader::kUnsupportedURL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Forgets the requests of the case before, so that the count checked below belongs to this URL
    // alone.
    server.clear();
    auto view = std::make_shared<ImageView>();
    Outcome outcome;
    loader->setImageWithURL(view, c.url, placeholder, outcome.completion());
    EXPECT_FALSE(outcome.called);  // reported later, on the main loop
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, c.domain);
    EXPECT_EQ(outcome.error->code, c.code) << outcome.error->toString();
    EXPECT_EQ(view->image(), placeholder);
    // Exactly one request also means that a failure is not retried, and zero that an unsupported
    // URL is turned down before any traffic to this server.
    EXPECT_EQ(server.requests().size(), c.reachesServer ? 1u : 0u);
    // Nothing may be stored for a failed load, or a later loader would find the bad bytes on disk
    // before asking the network.
    EXPECT_FALSE(std::filesystem::exists(loader->diskPathForURL(c.url)));
  }
  EXPECT_EQ(loader->pendingCount(), 0u);
}

// A view's picture is on its way from the request until the view has it, the request failed or
// nobody waits for it any more: what a scripted run waits for before a screenshot.
TEST_F(ImageLoaderTest, AViewIsLoadingWhileItsPictureIsOnItsWay) {
  // Three paths give three endings: one picture held at the gate, one 404 and one picture
  // delivered without delay.
  server.setHandler([this](const testsupport::RecordedRequest& request) {
    if (request.path == "/slow.png") gate.wait();
    if (request.path == "/missing.png") return imageReply("no such picture", 404);
    return imageReply(png(5, 5));
  });
  auto waiting = std::make_shared<ImageView>(), movedOn = std::make_shared<ImageView>(),
       cancelled = std::make_shared<ImageView>(), failing = std::make_shared<ImageView>(),
       bystander = std::make_shared<ImageView>();
  Outcome arrived, replaced, failed;
  loader->setImageWithURL(waiting, server.url("/slow.png"), placeholder, arrived.completion());
  // No completion is passed here, so this request can be followed only through
  // isLoadingImageFor(). The next line replaces it while it is still waiting.
  loader->setImageWithURL(movedOn, server.url("/slow.png"), placeholder);
  loader->setImageWithURL(movedOn, server.url("/fast.png"), placeholder, replaced.completion());
  loader->setImageWithURL(cancelled, server.url("/slow.png"), placeholder);
  loader->setImageWithURL(failing, server.url("/missing.png"), placeholder, failed.completion());
  for (const auto& view : {waiting, movedOn, cancelled, failing}) {
    EXPECT_TRUE(loader->isLoadingImageFor(*view));
  }
  EXPECT_FALSE(loader->isLoadingImageFor(*bystander)) << "nothing was asked for it";
  loader->cancelImageLoad(*cancelled);
  EXPECT_FALSE(loader->isLoadingImageFor(*cancelled));

  // The view that moved on waits for its new picture only, and a failure ends the wait.
  ASSERT_TRUE(waitFor(replaced));
  EXPECT_FALSE(loader->isLoadingImageFor(*movedOn));
  ASSERT_TRUE(waitFor(failed));
  EXPECT_FALSE(loader->isLoadingImageFor(*failing));
  // The main loop has delivered a picture and a failure by now, yet this view still waits: the
  // state is kept for each view and not for the loader as a whole.
  EXPECT_TRUE(loader->isLoadingImageFor(*waiting));

  gate.open();
  ASSERT_TRUE(waitFor(arrived));
  EXPECT_FALSE(loader->isLoadingImageFor(*waiting));

  // A picture in memory is set at once: nothing is on its way.
  loader->setImageWithURL(bystander, server.url("/fast.png"), placeholder);
  EXPECT_FALSE(loader->isLoadingImageFor(*bystander));
}

TEST_F(ImageLoaderTest, ImagesPastTheLimitsAreRefused) {
  ImageLoader::Configuration configuration;
  // The byte limit applies to the encoded data and the side limit to the pixels, so each can be
  // passed without the other: the 100 x 10 picture is refused for its side, not for its bytes.
  configuration.limits.maxBytes = 2000;
  configuration.limits.maxSide = 64;
  loader = makeLoader(configuration);
  std::string big(5000, 'x');
  ScriptedReply chunked;  // no length announced: stopped while it arrives
  // The first chunk brings 1500 bytes, within the limit of 2000; the second makes 3000 and passes
  // it, so the transfer can be stopped before the third.
  chunked.chunks = {std::string(1500, 'x'), std::string(1500, 'x'), std::string(1500, 'x')};
  server.setHandler([big, chunked](const testsupport::RecordedRequest& request) {
    if (request.path == "/announced.png") return imageReply(big);
    if (request.path == "/chunked.png") return chunked;
    if (request.path == "/wide.png") return imageReply(png(100, 10));
    // 64 equals maxSide, so this picture is accepted only if the limit itself counts as allowed.
    return imageReply(png(64, 64));
  });
  struct Case {
    std::string path;
    std::string domain;
    long code;
  } cases[] = {
      {"/announced.png", ImageLoader::kErrorDomain, ImageLoader::kTooLarge},
      {"/chunked.png", ImageLoader::kErrorDomain, ImageLoader::kTooLarge},
      {"/wide.png", ImageDecoder::kErrorDomain, ImageDecoder::kTooManyPixels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto view = std::make_shared<ImageView>();
    Outcome outcome;
    loader->setImageWithURL(view, server.url(c.path), placeholder, outcome.completion());
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, c.domain);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_FALSE(std::filesystem::exists(loader->diskPathForURL(server.url(c.path))));
  }
  // At the limits exactly, the image is taken.
  Outcome fits;
  auto fitting = std::make_shared<ImageView>();
  loader->setImageWithURL(fitting, server.url("/fits.png"), nullptr, fits.completion());
  ASSERT_TRUE(waitFor(fits));
  EXPECT_FALSE(fits.error);
}

TEST_F(ImageLoaderTest, SvgFromOutsideIsRefusedWithoutBeingDrawn) {
  // Twelve stacked blurs of a large picture: seconds of drawing for a few hundred bytes.
  ScriptedReply svg;
  svg.contentType = "image/svg+xml";
  svg.body = testsupport::stackedBlurSvg(12);
  server.enqueue(svg);
  auto view = std::make_shared<ImageView>(Rect(0, 0, 60, 60));
  Outcome outcome;
  loader->setImageWithURL(view, server.url("/blurs.svg"), placeholder, outcome.completion());
  ASSERT_TRUE(waitFor(outcome));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->domain, ImageDecoder::kErrorDomain);
  // The SVG gets the same error as bytes that are no picture, although the reply names its type
  // openly as image/svg+xml.
  EXPECT_EQ(outcome.error->code, ImageDecoder::kUndecodable);
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_FALSE(std::filesystem::exists(loader->diskPathForURL(server.url("/blurs.svg"))));
}

TEST_F(ImageLoaderTest, TheLeastRecentlyUsedImageLeavesMemoryFirst) {
  ImageLoader::Configuration configuration;
  // Two 10 x 10 images, and room for decoding a third.
  configuration.memoryCapacityBytes = 3 * 10 * 10 * 4;
  loader = makeLoader(configuration);
  server.setDefaultReply(imageReply(png(10, 10)));
  // Waits for each picture before the next is asked for, so the order of use in the cache is
  // simply the order of the calls below.
  auto load = [&](const std::string& path) {
    Outcome outcome;
    auto view = std::make_shared<ImageView>();
    loader->setImageWithURL(view, server.url(path), nullptr, outcome.completion());
    EXPECT_TRUE(waitFor(outcome));
    return outcome.image;
  };
  load("/1.png");
  load("/2.png");
  load("/1.png");  // from memory; now the most recently used
  load("/3.png");  // pushes out /2.png
  // The keys run from the most to the least recently used. Loading /1.png a second time moved it
  // ahead of /2.png, which is why /2.png was the one to go.
  EXPECT_EQ(loader->memoryCache().keys(),
            (std::list<std::string>{server.url("/3.png"), server.url("/1.png")}));
  EXPECT_EQ(requestsFor("/1.png"), 1u);
}

TEST(ImageLoaderScaleTest, OnlyTheMarkerTagDoublesTheScale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  auto image = std::make_shared<Image>(surface, 1);
  // Cairo surfaces are reference counted: this gives up the test's own reference, and the image
  // goes on using the surface through the one it holds.
  cairo_surface_destroy(surface);
  struct Case {
    long tag;
    Size points;
    bool same;
  } cases[] = {
      {ImageLoader::kDoubleScaleTag, {100, 50}, false},
      {54344, {200, 100}, true},
      {0, {200, 100}, true},
  };
  // At scale 2 the 200 x 100 pixels measure 100 x 50 points. For other tags the very same object
  // comes back, so no copy is made; the pixel width stays 200 in both cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    ImageView view;
    view.setTag(c.tag);
    auto shown = ImageLoader::imageForView(view, image);
    EXPECT_EQ(shown->size(), c.points);
    EXPECT_EQ(shown == image, c.same);
    EXPECT_EQ(shown->pixelWidth(), 200);
  }
  // Whatever scale the image came with, the tagged view gets scale 2.
  ImageView tagged;
  tagged.setTag(ImageLoader::kDoubleScaleTag);
  // The scale is set, not multiplied: 200 pixels at scale 2 give 100 points, where 3 times 2 would
  // give about 33.
  EXPECT_EQ(ImageLoader::imageForView(tagged, image->withScale(3))->size(), (Size{100, 50}));
}

TEST_F(ImageLoaderTest, TaggedViewsAndButtonsGetTheImageAtDoubleScale) {
  server.setDefaultReply(imageReply(png(200, 100)));
  auto view = std::make_shared<ImageView>(), plain = std::make_shared<ImageView>();
  auto button = std::make_shared<Button>(Rect(0, 0, 44, 44));
  view->setTag(ImageLoader::kDoubleScaleTag);
  button->setTag(ImageLoader::kDoubleScaleTag);
  auto highlighted = placeholder;
  // Set before the load so that the test can see that loading a button's picture changes the
  // normal state only.
  button->setImage(highlighted, ControlStateHighlighted);
  Outcome a, b, c;
  loader->setImageWithURL(view, server.url("/wide.png"), placeholder, a.completion());
  loader->setImageWithURL(button, server.url("/wide.png"), placeholder, b.completion());
  // Asks for the same URL from a view without the tag: one cached image has to serve two scales at
  // once.
  loader->setImageWithURL(plain, server.url("/wide.png"), placeholder, c.completion());
  EXPECT_EQ(view->image(), placeholder);  // the placeholder is shown as given
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return a.called && b.called && c.called; }, 30));

  EXPECT_EQ(view->image()->size(), (Size{100, 50}));
  EXPECT_EQ(button->image(ControlStateNormal)->size(), (Size{100, 50}));
  EXPECT_EQ(button->image(ControlStateHighlighted), highlighted);
  EXPECT_EQ(plain->image()->size(), (Size{200, 100}));
  // The cached image keeps its own scale: a memory hit is rescaled the same way.
  auto later = std::make_shared<ImageView>();
  later->setTag(ImageLoader::kDoubleScaleTag);
  // No wait follows, so the picture must come from memory within this call and be rescaled on the
  // way to the view.
  loader->setImageWithURL(later, server.url("/wide.png"));
  EXPECT_EQ(later->image()->size(), (Size{100, 50}));
}

// A decoder that tests hold: it reports each decode it begins, then waits until `release`
// opens or its decode is cancelled (then it fails as the real one does).
class HeldDecoder {
 public:
  // The function keeps a pointer to this object, so the HeldDecoder has to outlive any decode that
  // goes through it.
  std::function<platform::Result<std::shared_ptr<Image>>(
      std::string_view, const ImageDecoder::Limits&, const ImageDecoder::Options&)>
  function() {
    return [this](
               std::string_view data, const ImageDecoder::Limits& limits,
               const ImageDecoder::Options& options) -> platform::Result<std::shared_ptr<Image>> {
      int running = ++running_;
      int most = mostAtOnce_.load();
      // Raises the recorded maximum without a lock. A failed exchange reloads `most`, so the loop
      // ends once this thread has stored its value or another has stored one at least as high:
      // with 2 running and 1 recorded, it stores 2.
      while (running > most && !mostAtOnce_.compare_exchange_weak(most, running)) {
      }
      // Counted after the maximum is updated, so a test that has seen begun() reach a number also
      // sees those decodes in mostAtOnce().
      ++begun_;
      // Waits for the release or the cancellation; the deadline only keeps a broken loader from
      // hanging the test.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!release.isOpen() && std::chrono::steady_clock::now() < deadline) {
        // The cancellation pointer may be null, in which case only the release or the deadline
        // ends the wait.
        if (options.cancellation && options.cancellation->isCancelled()) {
          // Set before the error is returned, so it is already visible to a test once the loader
          // has learned that this decode ended.
          sawCancellation = true;
          --running_;
          return platform::Error(ImageDecoder::kErrorDomain, ImageDecoder::kCancelled, "cancelled");
        }
        std::this_thread::yield();
      }
      --running_;
      return ImageDecoder::decode(data, limits, options);
    };
  }
  int begun() const { return begun_.load(); }
  int mostAtOnce() const { return mostAtOnce_.load(); }

  testsupport::Latch release;
  std::atomic<bool> sawCancellation{false};

 private:
  // Atomic because decodes change them on the loader's threads while the test reads them from the
  // main one.
  std::atomic<int> running_{0}, begun_{0}, mostAtOnce_{0};
};

TEST_F(ImageLoaderTest, PicturesAreDecodedAtTheSizeTheyAreShown) {
  server.setDefaultReply(imageReply(png(400, 200)));
  auto small = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  small->setContentMode(ContentMode::ScaleAspectFit);
  auto unsized = std::make_shared<ImageView>();
  auto centred = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  centred->setContentMode(ContentMode::Center);
  auto button = std::make_shared<Button>(Rect(0, 0, 44, 44));
  struct Case {
    const char* name;
    std::shared_ptr<View> view;
    std::string path;
    int pixelWidth;
  } cases[] = {
      // 10 x 10 points at scale 2: 40 x 20 pixels cover 20 x 20.
      {"scaled to its view", small, "/a.png", 40},
      {"a view of no size yet", unsized, "/b.png", 400},
      {"drawn at its own size", centred, "/c.png", 400},
      {"a button", button, "/d.png", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    // The overload of setImageWithURL depends on the view's type, which the table has lost by
    // storing plain View pointers. What is not an ImageView in it is the one Button, so the static
    // cast below holds.
    if (auto imageView = std::dynamic_pointer_cast<ImageView>(c.view)) {
      loader->setImageWithURL(imageView, server.url(c.path), placeholder, outcome.completion());
    } else {
      loader->setImageWithURL(std::static_pointer_cast<Button>(c.view), server.url(c.path),
                              placeholder, outcome.completion());
    }
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_FALSE(outcome.error) << outcome.error->toString();
    EXPECT_EQ(outcome.image->pixelWidth(), c.pixelWidth);
    // The size in points stays 400 x 200 even for the copy of 40 x 20 pixels. Decoding smaller
    // lowers the image's scale, here to 0.1, and leaves layout unchanged.
    EXPECT_EQ(outcome.image->size(), (Size{400, 200}));
  }

  // A larger view of the first picture gets it decoded again, from the disk cache, larger; the
  // smaller copy stands in meanwhile.
  auto large = std::make_shared<ImageView>(Rect(0, 0, 100, 100));
  large->setContentMode(ContentMode::ScaleAspectFill);
  Outcome again;
  loader->setImageWithURL(large, server.url("/a.png"), placeholder, again.completion());
  EXPECT_FALSE(again.called);
  EXPECT_EQ(large->image()->pixelWidth(), 40);
  ASSERT_TRUE(waitFor(again));
  EXPECT_EQ(large->image()->pixelWidth(), 400);
  EXPECT_EQ(requestsFor("/a.png"), 1u);
  // The small view is served from memory by the larger copy now.
  Outcome fromMemory;
  loader->setImageWithURL(small, server.url("/a.png"), placeholder, fromMemory.completion());
  EXPECT_TRUE(fromMemory.called);
}

TEST_F(ImageLoaderTest, ASlowDecodeDoesNotHoldUpTheOthers) {
  server.setDefaultReply(imageReply(png(8, 8)));
  testsupport::Latch fastShown;
  ImageLoader::Configuration configuration;
  configuration.decoder = [&fastShown](std::string_view data, const ImageDecoder::Limits& limits,
                                       const ImageDecoder::Options& options) {
    // The slow picture takes until the fast one is on screen (or 20 seconds).
    if (data == png(8, 8, 0, 0, 1)) fastShown.waitFor(20);
    return ImageDecoder::decode(data, limits, options);
  };
  loader = makeLoader(configuration);
  server.setHandler([](const testsupport::RecordedRequest& request) {
    return imageReply(request.path == "/slow.png" ? png(8, 8, 0, 0, 1) : png(8, 8));
  });
  auto slowView = std::make_shared<ImageView>(), fastView = std::make_shared<ImageView>();
  Outcome slow, fast;
  loader->setImageWithURL(slowView, server.url("/slow.png"), nullptr, slow.completion());
  // Makes sure that the slow decode is under way before the fast picture is requested; otherwise
  // the fast one might simply have gone first.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return loader->decodeCount() == 1; }, 30));
  loader->setImageWithURL(fastView, server.url("/fast.png"), nullptr, fast.completion());
  // With one decode at a time the fast picture would have to wait for the slow one, whose
  // completion would then come first and break the check below.
  ASSERT_TRUE(waitFor(fast));
  EXPECT_FALSE(slow.called);
  fastShown.open();
  ASSERT_TRUE(waitFor(slow));
  EXPECT_FALSE(slow.error);
}

TEST_F(ImageLoaderTest, DecodesNobodyWaitsForAreCancelledAndTheLoaderWaitsForNone) {
  server.setDefaultReply(imageReply(png(8, 8)));
  // This test does not open `release`, so a decode here ends by being cancelled or, if the loader
  // fails to do that, at the decoder's own deadline.
  HeldDecoder held;
  ImageLoader::Configuration configuration;
  configuration.decoder = held.function();
  loader = makeLoader(configuration);

  // A view that cancels its only request cancels the decode.
  auto view = std::make_shared<ImageView>();
  Outcome dropped;
  loader->setImageWithURL(view, server.url("/cancelled.png"), placeholder, dropped.completion());
  // Waits for the decoder to be entered, so that the cancellation has to reach a running decode
  // and not just remove one from a queue.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return held.begun() == 1; }, 30));
  loader->cancelImageLoad(*view);
  // The decoder returns on its own thread and the loader takes note of it on the main loop, so the
  // count falls to zero only while that loop runs.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return loader->decodeCount() == 0; }, 30));
  EXPECT_TRUE(held.sawCancellation);
  EXPECT_FALSE(dropped.called);

  // A loader that goes (as at exit) stops its decodes instead of waiting for them.
  held.sawCancellation = false;
  Outcome never;
  loader->setImageWithURL(view, server.url("/at-exit.png"), placeholder, never.completion());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return held.begun() == 2; }, 30));
  // The flag is read right after this line with no wait between, so the loader's destruction may
  // return only after the running decode has noticed the cancellation.
  loader.reset();
  EXPECT_TRUE(held.sawCancellation);
  // Gives a completion left in the main loop's queue the chance to run, which must not happen once
  // the loader is gone.
  RunLoop::main().runPending();
  EXPECT_FALSE(never.called);
}

TEST_F(ImageLoaderTest, OneBudgetHoldsTheCacheAndTheDecodesUnderWay) {
  server.setDefaultReply(imageReply(png(10, 10)));
  HeldDecoder held;
  ImageLoader::Configuration configuration;
  configuration.decoder = held.function();
  // The bitmap of one 10 x 10 picture and its decode's working rows, with a little to spare: two
  // decodes never fit together.
  auto header = ImageDecoder::readHeader(png(10, 10));
  ASSERT_TRUE(header);
  size_t cost = ImageDecoder::costOf(*header, {});
  // One and a half times the cost: with a cost of 1000, for example, the budget would be 1500,
  // while two decodes would need 2000.
  configuration.memoryCapacityBytes = cost + cost / 2;
  loader = makeLoader(configuration);

  std::vector<std::shared_ptr<ImageView>> views;
  // Sized before the loop because each completion keeps the address of its Outcome; growing the
  // vector later would move them. `views` may grow, since the loader is given the pointers it
  // holds.
  std::vector<Outcome> outcomes(3);
  for (int i = 0; i < 3; ++i) {
    views.push_back(std::make_shared<ImageView>());
    loader->setImageWithURL(views.back(), server.url("/" + std::to_string(i) + ".png"), nullptr,
                            outcomes[static_cast<size_t>(i)].completion());
  }
  // Waits until the three pictures are downloaded and counted as decodes while only one has
  // entered the decoder. The other two are held back by the budget.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return loader->decodeCount() == 3 && held.begun() == 1; }, 30));
  // Only the running decode has reserved memory; a waiting one takes its share when its turn
  // comes.
  EXPECT_EQ(loader->memoryCache().reservedBytes(), cost);
  // The release stays open, so the decodes still waiting pass straight through the held decoder
  // once the budget lets them begin.
  held.release.open();
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return outcomes[0].called && outcomes[1].called && outcomes[2].called; }, 30));
  EXPECT_EQ(held.mostAtOnce(), 1) << "a decode began without room in the budget";
  // Each decode has given its reservation back, so what counts against the budget now is the
  // cached image alone.
  EXPECT_EQ(loader->memoryCache().reservedBytes(), 0u);
  // Each decode pushed the image before it out of memory: only the last is kept.
  EXPECT_EQ(loader->memoryCache().keys().size(), 1u);
}

}  // namespace
}  // namespace ui
