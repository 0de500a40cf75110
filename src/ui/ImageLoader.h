#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ConcurrentQueue.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/SerialQueue.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageDiskCache.h"
#include "ui/ImageMemoryCache.h"

namespace ui {

class Button;
class ImageView;
class View;

// Sets the image of an image view, or of a button's normal state, from an http or https URL.
// The placeholder shows at once; the image replaces it on the main loop when it has arrived, or
// at once when the memory cache holds it. Images come from a memory cache, then from a disk cache
// in the caches directory, then from the network through HttpClient; only data that decoded is
// kept on disk. Requests for one URL share one download.
//
// Pictures are decoded off the main loop, side by side on a small pool of threads, each within
// the decoder's limits and budget (ImageDecoder), and no larger than they are shown: an image
// view that scales its content (fill, aspect fit or fill) gets a bitmap that covers its size at
// the display scale; buttons and other views get the whole picture. One budget of bytes holds
// the memory cache and the decodes under way: a decode waits for room, and the least recently
// used images leave the cache to make it. A decode nobody waits for any more is cancelled, and
// so is every decode when the loader goes: nothing waits for one to finish.
//
// A new request for a view cancels the view's earlier one, and a completion for a request that
// was cancelled or whose view has moved on or gone is dropped. A failure leaves the placeholder.
// On completion a view tagged kDoubleScaleTag receives the image at scale 2 (a bitmap of w x h
// pixels shows as w/2 x h/2 points); every other view receives it at the scale it came with.
// Main loop only.
//
//   auto picture = std::make_shared<ImageView>(Rect(221, 0, 60, 60));
//   ImageLoader::shared()->setImageWithURL(picture, entity.imageURL,
//   Image::named("generic_detail"));
class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
 public:
  static constexpr const char* kErrorDomain = "ui.imageloader";
  enum Code : long {
    kUnsupportedURL = 1,  // not an http or https URL
    kBadStatus = 2,       // the server answered with a status other than 2xx
    kTooLarge = 3,        // the reply is longer than the byte limit
  };
  // Views carrying this tag get their image at scale 2.
  static constexpr long kDoubleScaleTag = 54345;

  struct Configuration {
    // The client that fetches; nullptr means HttpClient::shared().
    std::shared_ptr<platform::HttpClient> client;
    // Where the disk cache lives; empty means "ImageCache" in the caches directory.
    std::filesystem::path diskDirectory;
    // The budget of the memory cache and the decodes under way together.
    size_t memoryCapacityBytes = 32 * 1024 * 1024;
    size_t diskCapacityBytes = 64 * 1024 * 1024;
    // Largest reply and picture accepted (the byte limit also bounds a download), and what one
    // decode may spend.
    ImageDecoder::Limits limits;
    double timeoutSeconds = 30;
    // Pixels per point of the screen the pictures are drawn on.
    double displayScale = 2;
    // Decodes that run at once.
    int decodeThreads = 2;
    // What decodes (tests put a slow or watching decoder here); empty means ImageDecoder::decode.
    std::function<platform::Result<std::shared_ptr<Image>>(std::string_view data,
                                                           const ImageDecoder::Limits& limits,
                                                           const ImageDecoder::Options& options)>
        decoder;
  };

  // Runs on the main loop after the view has been given its image (the image it was given) or
  // after a failure (the error; the placeholder stays). Never runs for a request that was
  // cancelled, superseded, or whose view is gone.
  using Completion = std::function<void(const platform::Result<std::shared_ptr<Image>>&)>;

  // The application's loader, made on first use with the default configuration.
  static std::shared_ptr<ImageLoader> shared();
  // Makes `loader` the application's loader (tests point it at a local server); nullptr goes
  // back to a loader with the default configuration, made on next use.
  static void setShared(std::shared_ptr<ImageLoader> loader);
  static std::shared_ptr<ImageLoader> create(Configuration configuration);
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // Shows `placeholder` in `view` (nullptr clears it) unless the image is in memory, and loads
  // the image of `url` into it. A URL that is not http or https fails (posted, never called from
  // inside this call).
  void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                       std::shared_ptr<Image> placeholder = nullptr, Completion completion = {});
  // The same for the image of `button`'s normal state.
  void setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url,
                       std::shared_ptr<Image> placeholder = nullptr, Completion completion = {});
  // Forgets the request under way for `view`, if any; what it shows stays.
  void cancelImageLoad(const View& view);

  // The image a finished download becomes for `view`: at scale 2 when the view carries
  // kDoubleScaleTag, otherwise `image` itself.
  static std::shared_ptr<Image> imageForView(const View& view, const std::shared_ptr<Image>& image);
  // The pixels a picture for `view` must cover, at `displayScale`: the view's size for an image
  // view that scales its content; empty (the whole picture) for a button or any other view.
  static Size targetPixelsForView(const View& view, bool isButton, double displayScale);
  // Whether `image` has pixels enough for `target` (a whole picture always has).
  static bool covers(const Image& image, Size target);

  // Pixels per point of the screen the pictures are drawn on.
  double displayScale() const { return configuration_.displayScale; }
  ImageMemoryCache& memoryCache() { return memory_; }
  const std::filesystem::path& diskDirectory() const { return diskDirectory_; }
  // The disk cache's file for `url` (it may not exist).
  std::filesystem::path diskPathForURL(const std::string& url) const;
  // Requests under way (not yet completed, cancelled or dropped).
  size_t pendingCount() const { return requests_.size(); }
  // Whether an image is on its way to `view`: a request for it that has neither completed nor
  // failed, and was not cancelled or superseded (a screenshot taken now shows its placeholder).
  bool isLoadingImageFor(const View& view) const;
  // Decodes running or waiting for room in the budget.
  size_t decodeCount() const { return decodesUnderWay_ + waitingDecodes_.size(); }

 private:
  struct Request {
    std::weak_ptr<View> view;
    const View* key = nullptr;
    bool isButton = false;
    std::string url;
    Completion completion;
    Size target;
  };
  struct Fetch {
    uint64_t serial = 0;
    std::vector<uint64_t> requestIds;
    std::shared_ptr<platform::HttpTask> task;
    std::shared_ptr<DecodeCancellation> cancellation = std::make_shared<DecodeCancellation>();
  };
  // A decode waiting for room in the budget.
  struct WaitingDecode {
    std::string url;
    uint64_t serial = 0;
    std::string data;
    bool fromDisk = false;
  };
  class FetchDelegate;

  explicit ImageLoader(Configuration configuration);
  void start(const std::shared_ptr<View>& view, bool isButton, const std::string& url,
             std::shared_ptr<Image> placeholder, Completion completion);
  static void apply(View& view, bool isButton, const std::shared_ptr<Image>& image);
  void failRequest(uint64_t id, const platform::Error& error);
  void beginFetch(const std::string& url);
  void diskLookupEnded(const std::string& url, uint64_t serial, std::optional<std::string> data);
  void downloadEnded(const std::string& url, uint64_t serial, platform::Result<std::string> body);
  // The pixels the decode of `fetch` must cover: the largest its requests need.
  Size targetOf(const Fetch& fetch) const;
  void startDecode(WaitingDecode decode);
  void startWaitingDecodes();
  void decodeEnded(const std::string& url, uint64_t serial, size_t reserved, std::string data,
                   bool fromDisk, const platform::Result<std::shared_ptr<Image>>& result);
  void finishFetch(const std::string& url, uint64_t serial,
                   const platform::Result<std::shared_ptr<Image>>& result);

  Configuration configuration_;
  std::shared_ptr<platform::HttpClient> client_;
  std::filesystem::path diskDirectory_;
  ImageMemoryCache memory_;
  // Used only from io_.
  std::shared_ptr<ImageDiskCache> disk_;
  std::shared_ptr<platform::SerialQueue> io_;
  std::shared_ptr<platform::ConcurrentQueue> decoding_;
  size_t decodesUnderWay_ = 0;
  std::deque<WaitingDecode> waitingDecodes_;
  uint64_t nextId_ = 1;
  std::unordered_map<uint64_t, Request> requests_;
  std::unordered_map<const View*, uint64_t> current_;
  std::unordered_map<std::string, Fetch> fetches_;
};

}  // namespace ui
