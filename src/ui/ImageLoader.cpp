/*
 * Loads pictures from the web into image views and buttons, answering from memory, then disk, then
 * the network. Each view has at most one current request, and requests for the same URL share one
 * fetch, which passes through disk lookup, download if needed, decode and delivery. Work on the
 * queues uses its own copies and posts results back to the main loop through weak references, so
 * it neither touches the loader's maps nor keeps the loader alive. Every step that comes back
 * looks its fetch up again by URL and serial, because the fetch may have been cancelled or
 * replaced meanwhile.
 */
#include "ui/ImageLoader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/HttpError.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "platform/WeakCall.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

namespace ui {
namespace {

platform::Error loaderError(long code, const std::string& description) {
  return platform::Error(ImageLoader::kErrorDomain, code, description);
}

bool isWebURL(const std::string& text) {
  auto url = platform::Url::parse(text);
  if (!url || url->host().empty()) return false;
  std::string scheme = url->scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

}  // namespace

// Collects one download's body on the main loop, stopping it as soon as it is known to fail:
// a status other than 2xx, or more bytes than the limit (announced or received).
class ImageLoader::FetchDelegate : public platform::HttpTaskDelegate {
 public:
  // The loader is held weakly, so a download under way does not keep it alive. The serial tells
  // this fetch from a later one of the same URL.
  FetchDelegate(std::weak_ptr<ImageLoader> loader, std::string url, uint64_t serial,
                size_t maxBytes)
      : loader_(std::move(loader)), url_(std::move(url)), serial_(serial), maxBytes_(maxBytes) {}

  void didReceiveResponse(platform::HttpTask& task,
                          const platform::HttpResponse& response) override {
    if (response.statusCode < 200 || response.statusCode > 299) {
      stop(task,
           loaderError(kBadStatus, "the server answered " + std::to_string(response.statusCode)));
      return;
    }
    if (auto length = response.headers.value("Content-Length")) {
      unsigned long long announced = 0;
      // A length that is not a number or overflows is ignored here; the count of received bytes in
      // didReceiveData() still applies the limit.
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
      if (ec == std::errc() && announced > maxBytes_) {
        stop(task, loaderError(kTooLarge, "image data too large"));
      }
    }
  }
  void didReceiveData(platform::HttpTask& task, const std::string& data) override {
    if (ended_) return;
    // Tested before appending, so body_ never grows past maxBytes_.
    if (body_.size() + data.size() > maxBytes_) {
      stop(task, loaderError(kTooLarge, "image data too large"));
      return;
    }
    body_ += data;
  }
  void didFinish(platform::HttpTask&) override { end(std::move(body_)); }
  void didFail(platform::HttpTask&, const platform::Error& error) override {
    // The client enforces the same limit through maxReplyBytes; its error is turned into kTooLarge
    // so that callers see one code whichever check came first.
    if (error.domain == platform::kHttpErrorDomain &&
        error.code == static_cast<long>(platform::HttpErrorCode::DataLengthExceedsMaximum)) {
      return end(loaderError(kTooLarge, "image data too large"));
    }
    end(error);
  }

 private:
  void stop(platform::HttpTask& task, const platform::Error& error) {
    task.cancel();
    end(error);
  }
  // The first outcome counts. Callbacks that still arrive after a stop change nothing, and the
  // loader hears of each download at most once.
  void end(platform::Result<std::string> result) {
    if (ended_) return;
    ended_ = true;
    if (auto loader = loader_.lock()) loader->downloadEnded(url_, serial_, std::move(result));
  }

  std::weak_ptr<ImageLoader> loader_;
  std::string url_;
  uint64_t serial_;
  size_t maxBytes_;
  std::string body_;
  bool ended_ = false;
};

namespace {
std::shared_ptr<ImageLoader>& sharedLoader() {
  static std::shared_ptr<ImageLoader> loader;
  return loader;
}
}  // namespace

// Made with the default configuration on first use. After setShared(nullptr) the next call makes a
// new one.
std::shared_ptr<ImageLoader> ImageLoader::shared() {
  auto& loader = sharedLoader();
  if (!loader) loader = create({});
  return loader;
}

void ImageLoader::setShared(std::shared_ptr<ImageLoader> loader) {
  sharedLoader() = std::move(loader);
}

// The queued steps rely on weak_from_this(), which works only for an object owned by a shared_ptr,
// so a loader must be made this way.
std::shared_ptr<ImageLoader> ImageLoader::create(Configuration configuration) {
  return std::shared_ptr<ImageLoader>(new ImageLoader(std::move(configuration)));
}

// Whatever the configuration leaves empty gets a default: client, disk directory and decoder.
// Members are initialised in the order of their declaration, so configuration_ and diskDirectory_
// must stay declared before the members built from them.
ImageLoader::ImageLoader(Configuration configuration)
    : configuration_(std::move(configuration)),
      client_(configuration_.client ? configuration_.client : platform::HttpClient::shared()),
      diskDirectory_(configuration_.diskDirectory.empty()
                         ? platform::Paths::cachesDirectory() / "ImageCache"
                         : configuration_.diskDirectory),
      memory_(configuration_.memoryCapacityBytes),
      disk_(std::make_shared<ImageDiskCache>(diskDirectory_, configuration_.diskCapacityBytes)),
      io_(platform::SerialQueue::create("image-loader")),
      decoding_(platform::ConcurrentQueue::create("image-decoding",
                                                  std::max(1, configuration_.decodeThreads))) {
  if (!configuration_.decoder) {
    configuration_.decoder = [](std::string_view data, const ImageDecoder::Limits& limits,
                                const ImageDecoder::Options& options) {
      return ImageDecoder::decode(data, limits, options);
    };
  }
}

ImageLoader::~ImageLoader() {
  // Decodes under way stop at their next row; the pool's threads then end at once.
  for (auto& [url, fetch] : fetches_) {
    // There is no task while a fetch is in its disk lookup or its decode; the cancellation stops
    // the latter.
    if (fetch.task) fetch.task->cancel();
    fetch.cancellation->cancel();
  }
}

std::filesystem::path ImageLoader::diskPathForURL(const std::string& url) const {
  return disk_->pathForKey(url);
}

// The memory cache holds images at scale 1. A view with this tag gets its image at scale 2, where
// a picture 40 pixels wide measures 20 points.
std::shared_ptr<Image> ImageLoader::imageForView(const View& view,
                                                 const std::shared_ptr<Image>& image) {
  if (!image || view.tag() != kDoubleScaleTag) return image;
  return image->withScale(2.0);
}

Size ImageLoader::targetPixelsForView(const View& view, bool isButton, double displayScale) {
  if (isButton) return {};
  switch (view.contentMode()) {
    case ContentMode::ScaleToFill:
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill:
    case ContentMode::Redraw:
      break;
    default:
      return {};
  }
  Size size = view.bounds().size;
  if (size.width <= 0 || size.height <= 0 || displayScale <= 0) return {};
  return {std::ceil(size.width * displayScale), std::ceil(size.height * displayScale)};
}

// A picture decoded at full size serves any target. A reduced one must reach the size a new decode
// would give: a 1000 x 500 picture held at 200 x 100 does not cover a target of 400 x 100, which
// needs 400 x 200.
bool ImageLoader::covers(const Image& image, Size target) {
  if (!image.isDownsampled()) return true;
  Size needed = ImageDecoder::decodedSize(image.sourcePixelSize(), target);
  return image.pixelWidth() >= needed.width && image.pixelHeight() >= needed.height;
}

// The casts are unchecked, so isButton must match the view's real type; the two setImageWithURL()
// overloads see to that.
void ImageLoader::apply(View& view, bool isButton, const std::shared_ptr<Image>& image) {
  if (isButton) {
    static_cast<Button&>(view).setImage(image, ControlStateNormal);
  } else {
    static_cast<ImageView&>(view).setImage(image);
  }
}

void ImageLoader::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                  std::shared_ptr<Image> placeholder, Completion completion) {
  if (!view) return;
  start(view, false, url, std::move(placeholder), std::move(completion));
}

void ImageLoader::setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url,
                                  std::shared_ptr<Image> placeholder, Completion completion) {
  if (!button) return;
  start(button, true, url, std::move(placeholder), std::move(completion));
}

void ImageLoader::start(const std::shared_ptr<View>& view, bool isButton, const std::string& url,
                        std::shared_ptr<Image> placeholder, Completion completion) {
  // The former request goes first, even one for the same URL, so that its late result cannot
  // replace the new picture.
  cancelImageLoad(*view);
  Size target = targetPixelsForView(*view, isButton, configuration_.displayScale);
  auto cached = memory_.find(url);
  // A hit in memory is shown and completed within this call, and no request is recorded.
  if (cached && covers(*cached, target)) {
    auto shown = imageForView(*view, cached);
    apply(*view, isButton, shown);
    if (completion) completion(shown);
    return;
  }
  // A smaller copy stands in while the picture is decoded larger.
  apply(*view, isButton, cached ? imageForView(*view, cached) : placeholder);

  uint64_t id = nextId_++;
  // requests_ holds the request by id, current_ maps the view's address to its newest id, and the
  // fetch lists the ids that wait for it. A request counts only while current_ still names its id.
  requests_[id] = Request{view, view.get(), isButton, url, std::move(completion), target};
  current_[view.get()] = id;

  // The failure is posted, not reported at once, so the completion runs after this call has
  // returned, and not at all if the load is cancelled before then.
  if (!isWebURL(url)) {
    platform::RunLoop::main().post(
        platform::weakCall(weak_from_this(), [id, url](ImageLoader& self) {
          self.failRequest(id, loaderError(kUnsupportedURL, "not an http or https URL: " + url));
        }));
    return;
  }
  // A fetch can be joined at any stage. If its decode has already begun for a smaller target,
  // finishFetch() starts another round for this request.
  auto existing = fetches_.find(url);
  if (existing != fetches_.end()) {
    existing->second.requestIds.push_back(id);
    return;
  }
  fetches_[url].requestIds.push_back(id);
  beginFetch(url);
}

// Forgets the view's request without calling its completion. The fetch goes on as long as another
// request waits for it.
void ImageLoader::cancelImageLoad(const View& view) {
  auto current = current_.find(&view);
  if (current == current_.end()) return;
  uint64_t id = current->second;
  current_.erase(current);
  auto request = requests_.find(id);
  if (request == requests_.end()) return;
  // Copied, because erasing the request destroys its string.
  std::string url = request->second.url;
  requests_.erase(request);
  auto fetch = fetches_.find(url);
  if (fetch == fetches_.end()) return;
  auto& ids = fetch->second.requestIds;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  if (!ids.empty()) return;
  // Nobody waits for this URL any more: stop the download and the decode. A disk lookup or
  // decode under way finds no fetch when it ends and is dropped.
  if (fetch->second.task) fetch->second.task->cancel();
  fetch->second.cancellation->cancel();
  uint64_t serial = fetch->second.serial;
  // Decodes still waiting for room hold no reservation and can simply be dropped; one already
  // running gives its reservation back in decodeEnded().
  std::erase_if(waitingDecodes_,
                [&](const WaitingDecode& w) { return w.url == url && w.serial == serial; });
  fetches_.erase(fetch);
}

bool ImageLoader::isLoadingImageFor(const View& view) const {
  auto current = current_.find(&view);
  if (current == current_.end()) return false;
  auto request = requests_.find(current->second);
  // The key is an address: a request of a view that is gone says nothing of a new view there.
  return request != requests_.end() && request->second.view.lock().get() == &view;
}

// The request leaves the maps before its completion runs, so the completion may start a new load
// for the same view. The entry in current_ is erased only if it still names this id, since the
// view may have a newer request.
void ImageLoader::failRequest(uint64_t id, const platform::Error& error) {
  auto it = requests_.find(id);
  if (it == requests_.end()) return;
  Request request = std::move(it->second);
  requests_.erase(it);
  auto current = current_.find(request.key);
  if (current != current_.end() && current->second == id) current_.erase(current);
  ZUB_LOG_DEBUG("image %s: %s", request.url.c_str(), error.description.c_str());
  if (request.view.expired()) return;
  if (request.completion) request.completion(error);
}

// Gives the fetch a new serial and looks on disk first. If fetch 7 of a URL is cancelled and fetch
// 9 begins, the lookup of 7 still reports back but is ignored because the serials differ. The job
// shares ownership of the disk cache, which therefore outlives the loader if need be.
void ImageLoader::beginFetch(const std::string& url) {
  uint64_t serial = nextId_++;
  fetches_[url].serial = serial;
  auto weak = weak_from_this();
  io_->async([weak, disk = disk_, maxBytes = configuration_.limits.maxBytes, url, serial] {
    std::optional<std::string> data = disk->read(url, maxBytes);
    platform::RunLoop::main().post(
        platform::weakCall(weak, [url, serial, data = std::move(data)](ImageLoader& self) mutable {
          self.diskLookupEnded(url, serial, std::move(data));
        }));
  });
}

// Stored bytes go straight to the decode; without them the download starts. decodeEnded() also
// calls this with nothing, to go to the network when the stored file proved damaged.
void ImageLoader::diskLookupEnded(const std::string& url, uint64_t serial,
                                  std::optional<std::string> data) {
  auto fetch = fetches_.find(url);
  if (fetch == fetches_.end() || fetch->second.serial != serial) return;
  if (data) {
    startDecode({url, serial, std::move(*data), true});
    return;
  }
  platform::HttpRequest request;
  request.url = url;
  request.timeoutSeconds = configuration_.timeoutSeconds;
  request.followRedirects = true;
  request.maxReplyBytes = configuration_.limits.maxBytes;
  request.headers.set("Accept", "image/png, image/jpeg, image/gif");
  fetch->second.task =
      client_->start(request, std::make_shared<FetchDelegate>(weak_from_this(), url, serial,
                                                              configuration_.limits.maxBytes));
}

void ImageLoader::downloadEnded(const std::string& url, uint64_t serial,
                                platform::Result<std::string> body) {
  auto fetch = fetches_.find(url);
  if (fetch == fetches_.end() || fetch->second.serial != serial) return;
  // The download is over, so a later cancel has only the decode to stop.
  fetch->second.task.reset();
  if (!body) {
    finishFetch(url, serial, body.error());
    return;
  }
  startDecode({url, serial, std::move(body).value(), false});
}

// The smallest size that holds every waiting request's target: 100 x 40 and 60 x 80 give 100 x 80.
Size ImageLoader::targetOf(const Fetch& fetch) const {
  Size target;
  for (uint64_t id : fetch.requestIds) {
    auto request = requests_.find(id);
    if (request == requests_.end()) continue;
    const Size& wanted = request->second.target;
    // Any request for the whole picture makes the decode whole.
    if (wanted.width <= 0 || wanted.height <= 0) return {};
    target.width = std::max(target.width, wanted.width);
    target.height = std::max(target.height, wanted.height);
  }
  return target;
}

// Reserves the memory a decode may take before handing it to the pool, or puts it in line when
// there is no room. The target is worked out only now, so it includes requests that joined during
// the download or the wait. Data without a readable header counts as 0 bytes and is left to the
// decoder to judge.
void ImageLoader::startDecode(WaitingDecode decode) {
  auto fetch = fetches_.find(decode.url);
  if (fetch == fetches_.end() || fetch->second.serial != decode.serial) return;
  Size target = targetOf(fetch->second);
  std::optional<ImageDecoder::Header> header = ImageDecoder::readHeader(decode.data);
  size_t cost = header ? ImageDecoder::costOf(*header, target) : 0;
  if (!memory_.reserve(cost)) {
    waitingDecodes_.push_back(std::move(decode));
    return;
  }
  ++decodesUnderWay_;
  ImageDecoder::Options options;
  options.target = target;
  options.cancellation = fetch->second.cancellation;
  auto weak = weak_from_this();
  // The job carries copies of all it needs, since it runs off the main loop. The cost travels with
  // it so that exactly the reserved amount is released.
  decoding_->async([weak, decoder = configuration_.decoder, limits = configuration_.limits, options,
                    cost, decode = std::move(decode)]() mutable {
    auto image = decoder(decode.data, limits, options);
    platform::RunLoop::main().post(platform::weakCall(
        weak, [cost, decode = std::move(decode), image = std::move(image)](ImageLoader& self) {
          self.decodeEnded(decode.url, decode.serial, cost, std::move(decode.data), decode.fromDisk,
                           image);
        }));
  });
}

// Starts decodes in order of arrival until one finds no room. Entries whose fetch is gone are
// dropped by startDecode() on the way.
void ImageLoader::startWaitingDecodes() {
  while (!waitingDecodes_.empty()) {
    WaitingDecode next = std::move(waitingDecodes_.front());
    waitingDecodes_.pop_front();
    // Counted after the removal, so growth shows that startDecode() put the entry back: of three
    // waiting two remain, and three again means no room, while two means it started or was
    // dropped.
    size_t waiting = waitingDecodes_.size();
    startDecode(std::move(next));
    // No room yet: it went back to the end of the line.
    if (waitingDecodes_.size() > waiting) {
      waitingDecodes_.push_front(std::move(waitingDecodes_.back()));
      waitingDecodes_.pop_back();
      return;
    }
  }
}

void ImageLoader::decodeEnded(const std::string& url, uint64_t serial, size_t reserved,
                              std::string data, bool fromDisk,
                              const platform::Result<std::shared_ptr<Image>>& result) {
  // Done before any look at the fetch: a cancelled one must give its reservation back too, or the
  // room would stay taken.
  --decodesUnderWay_;
  memory_.release(reserved);
  // Only undecodable data condemns the stored file. A decode that was cancelled or ran over its
  // budget says nothing against the bytes.
  bool damagedFile = fromDisk && !result && result.error().code == ImageDecoder::kUndecodable;
  if (damagedFile) {
    ZUB_LOG_WARNING("cached image unusable, removed: %s", result.error().description.c_str());
    // The queue is serial, so this removal runs before the write of the newly downloaded copy and
    // cannot delete it.
    io_->async([disk = disk_, url] { disk->remove(url); });
  } else if (!fromDisk && result) {
    // Kept on disk first, so that a view asking once the picture shows finds it there too.
    io_->async(
        [weak = weak_from_this(), disk = disk_, url, serial, result, data = std::move(data)] {
          // The encoded bytes are stored, not the bitmap, so a later decode can use another size.
          // A failed write is only logged and the views still get their picture.
          if (auto error = disk->write(url, data)) {
            ZUB_LOG_WARNING("image not cached on disk: %s", error->description.c_str());
          }
          platform::RunLoop::main().post(platform::weakCall(
              weak,
              [url, serial, result](ImageLoader& self) { self.finishFetch(url, serial, result); }));
        });
    startWaitingDecodes();
    return;
  }
  auto fetch = fetches_.find(url);
  if (fetch != fetches_.end() && fetch->second.serial == serial) {
    if (damagedFile) {
      // The picture is fetched again.
      diskLookupEnded(url, serial, std::nullopt);
    } else {
      finishFetch(url, serial, result);
    }
  }
  startWaitingDecodes();
}

// Ends a fetch and answers its requests. The ids are taken out and the fetch erased first, so a
// completion that asks for the same URL does not join a finished fetch.
void ImageLoader::finishFetch(const std::string& url, uint64_t serial,
                              const platform::Result<std::shared_ptr<Image>>& result) {
  auto fetch = fetches_.find(url);
  if (fetch == fetches_.end() || fetch->second.serial != serial) return;
  std::vector<uint64_t> ids = std::move(fetch->second.requestIds);
  fetches_.erase(fetch);
  if (!result) {
    for (uint64_t id : ids) failRequest(id, result.error());
    return;
  }
  // The memory cache keeps the larger of two sizes of one picture.
  auto kept = memory_.find(url);
  if (!kept || kept->pixelWidth() < (*result)->pixelWidth()) memory_.insert(url, *result);
  std::vector<uint64_t> wantMore;
  for (uint64_t id : ids) {
    // Looked up anew for each id, because a completion run earlier in this loop may have cancelled
    // or replaced other requests.
    auto it = requests_.find(id);
    if (it == requests_.end()) continue;
    auto current = current_.find(it->second.key);
    bool stillWanted = current != current_.end() && current->second == id;
    if (stillWanted && !it->second.view.expired() && !covers(**result, it->second.target)) {
      // Asked for after the decode had begun, for a larger view: decoded again for it.
      wantMore.push_back(id);
      continue;
    }
    Request request = std::move(it->second);
    requests_.erase(it);
    // The view has moved on to another request, so this one ends without a word and current_ is
    // left alone.
    if (!stillWanted) continue;
    current_.erase(current);
    auto view = request.view.lock();
    if (!view) continue;
    auto shown = imageForView(*view, *result);
    apply(*view, request.isButton, shown);
    if (request.completion) request.completion(shown);
  }
  if (!wantMore.empty()) {
    // These requests keep their ids and get a new round, which finds the bytes on disk if they
    // were stored and decodes for the larger targets.
    fetches_[url].requestIds = std::move(wantMore);
    beginFetch(url);
  }
}

}  // namespace ui
