#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
// at once when the memory cache holds it. Images come from a memory cache bounded by bytes
// (least recently used out first), then from a disk cache in the caches directory, then from the
// network through HttpClient; downloaded data is decoded off the main loop within the size
// limits and only data that decoded is kept on disk. Requests for one URL share one download.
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
    size_t memoryCapacityBytes = 32 * 1024 * 1024;
    size_t diskCapacityBytes = 64 * 1024 * 1024;
    // Largest reply and picture accepted (the byte limit also bounds a download).
    ImageDecoder::Limits limits;
    double timeoutSeconds = 30;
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

  ImageMemoryCache& memoryCache() { return memory_; }
  const std::filesystem::path& diskDirectory() const { return diskDirectory_; }
  // The disk cache's file for `url` (it may not exist).
  std::filesystem::path diskPathForURL(const std::string& url) const;
  // Requests under way (not yet completed, cancelled or dropped).
  size_t pendingCount() const { return requests_.size(); }

 private:
  struct Request {
    std::weak_ptr<View> view;
    const View* key = nullptr;
    bool isButton = false;
    std::string url;
    Completion completion;
  };
  struct Fetch {
    uint64_t serial = 0;
    std::vector<uint64_t> requestIds;
    std::shared_ptr<platform::HttpTask> task;
  };
  class FetchDelegate;

  explicit ImageLoader(Configuration configuration);
  void start(const std::shared_ptr<View>& view, bool isButton, const std::string& url,
             std::shared_ptr<Image> placeholder, Completion completion);
  static void apply(View& view, bool isButton, const std::shared_ptr<Image>& image);
  void failRequest(uint64_t id, const platform::Error& error);
  void beginFetch(const std::string& url);
  void diskLookupEnded(const std::string& url, uint64_t serial,
                       std::optional<std::shared_ptr<Image>> image);
  void downloadEnded(const std::string& url, uint64_t serial, platform::Result<std::string> body);
  void finishFetch(const std::string& url, uint64_t serial,
                   const platform::Result<std::shared_ptr<Image>>& result);

  Configuration configuration_;
  std::shared_ptr<platform::HttpClient> client_;
  std::filesystem::path diskDirectory_;
  ImageMemoryCache memory_;
  // Used only from io_.
  std::shared_ptr<ImageDiskCache> disk_;
  std::shared_ptr<platform::SerialQueue> io_;
  uint64_t nextId_ = 1;
  std::unordered_map<uint64_t, Request> requests_;
  std::unordered_map<const View*, uint64_t> current_;
  std::unordered_map<std::string, Fetch> fetches_;
};

}  // namespace ui
