/*
 * Runs HTTP transfers on one thread around a libcurl multi handle. Other threads hand over work
 * through two queues guarded by a mutex and wake the poll; the loop takes both queues, starts new
 * transfers, runs commands and lets curl call the header, body and TLS callbacks. A transfer stays
 * in the map from begin() until complete(), remove() or the shutdown drops it, while its easy
 * handle is replaced for a redirect hop or a trust retry. Answers from delegates and trust hooks
 * come back as commands that carry an identifier, so a late one finds no transfer and does
 * nothing.
 */
#include "platform/HttpNetworkThread.h"

#include <arpa/inet.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <curl/curl.h>

#include "platform/HttpError.h"
#include "platform/Log.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }

// The slot in an SSL_CTX under which onSslContext stores the Transfer and onVerify finds it again.
// The static reserves it once; a new index per call would give the two callbacks different slots.
int transferIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Other 3xx statuses, such as 300 and 304, are delivered as ordinary replies even with a Location.
bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Text made only of blanks and line ends gives an empty string, which is how onHeader recognises
// the end of a header block.
std::string trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// The origin of a URL: followRedirect compares all three fields, and onVerify matches the host
// against the certificate. What cannot be parsed stays empty, and the port 0.
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};

UrlParts partsOf(const std::string& url) {
  UrlParts parts;
  CURLU* handle = curl_url();
  if (handle == nullptr) return parts;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* value = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &value, 0) == CURLUE_OK) parts.scheme = value;
    curl_free(value);
    // Reset before the next get: if that call failed without storing a pointer, curl_free would
    // free the previous string a second time.
    value = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &value, 0) == CURLUE_OK) parts.host = value;
    curl_free(value);
    value = nullptr;
    if (curl_url_get(handle, CURLUPART_PORT, &value, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      parts.port = std::atoi(value);
    }
    curl_free(value);
  }
  curl_url_cleanup(handle);
  // curl returns an IPv6 host in brackets; "[::1]" becomes "::1", the form that inet_pton and the
  // certificate check take.
  if (parts.host.size() >= 2 && parts.host.front() == '[') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  return parts;
}

// The PEM text goes to the trust hooks and also identifies an accepted server when onVerify
// compares it. It is empty when OpenSSL cannot allocate or write.
std::string pemOf(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  if (PEM_write_bio_X509(bio, certificate) == 1) {
    char* data = nullptr;
    // The data pointer belongs to the BIO, so the bytes are copied out before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    if (length > 0) pem.assign(data, static_cast<size_t>(length));
  }
  BIO_free(bio);
  return pem;
}

// Gives OpenSSL's one-line form, cut to what fits in the buffer with its terminator.
std::string nameOf(X509_NAME* name) {
  if (name == nullptr) return {};
  char buffer[512];
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}

// start() calls this before the constructor makes the multi handle. With call_once, threads that
// start networks at the same time wait until the global set-up is complete.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One request across its redirect hops and trust retries. Once submitted it is used on the network
// thread only. configure() resets what belongs to a single connection, while hops, trustQuestions
// and acceptedTrust carry over. curl keeps raw pointers to this object, so it must not move in
// memory; the map therefore holds it through a unique_ptr.
struct HttpNetworkThread::Transfer {
  HttpNetworkThread* owner = nullptr;
  std::shared_ptr<HttpTask> task;
  HttpRequest request;
  // When set, the outcome goes straight to it on the network thread instead of being posted
  // through the task, and the body is collected whole.
  std::function<void(Result<HttpReply>)> synchronousDone;
  UrlParts target;

  CURL* easy = nullptr;
  // curl does not copy this list, so it must outlive the easy handle; dropConnection frees it
  // after the handle.
  curl_slist* headerList = nullptr;
  int hops = 0;
  // True while a delegate decides on a redirect; the idle time-out does not run meanwhile.
  bool waitingForCallback = false;

  HttpResponse response;
  bool holdReply = false;     // a redirect that may be followed: kept here, nothing delivered
  std::string body;           // collected for a completion or a synchronous caller, or held
  size_t replyBytes = 0;      // reply body bytes of this hop so far
  bool replyTooLong = false;  // the reply went (or announced it would go) past the limit
  bool bodyIgnored = false;   // the transfer was ended after the reply's header block on purpose
  bool bodyOpened = false;
  bool bodyFailed = false;
  bool trustRefused = false;
  // A deferred trust question: the server the last handshake met, not yet answered; the one
  // server accepted so far; whether the transfer waits for an answer, and how many were asked.
  std::optional<ServerTrust> unansweredTrust;
  std::optional<ServerTrust> acceptedTrust;
  bool waitingForTrust = false;
  int trustQuestions = 0;
  // True while a resumeBody command is queued. It is shared with the stream's readability handler,
  // so the flag stays valid even if a handler call outlasts the transfer.
  std::shared_ptr<std::atomic<bool>> wakePending = std::make_shared<std::atomic<bool>>(false);

  // The idle time-out is measured from here, so timeoutSeconds limits silence and not total time.
  // With a limit of 30, a transfer quiet since second 100 ends at 130, but a byte at 129 moves
  // that to 159.
  SteadyClock::time_point lastActivity = SteadyClock::now();
  curl_off_t lastUploaded = 0;
  curl_off_t lastDownloaded = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  uint64_t identifier() const { return task->identifier(); }
  bool streaming() const { return task->streaming_ && !synchronousDone; }
  void touch() { lastActivity = SteadyClock::now(); }
};

// The thread starts only after the shared_ptr exists, because configure() relies on
// weak_from_this(), which would be empty while the constructor runs.
std::shared_ptr<HttpNetworkThread> HttpNetworkThread::start(std::string extraCaFile) {
  initialiseCurlOnce();
  std::shared_ptr<HttpNetworkThread> network(new HttpNetworkThread(std::move(extraCaFile)));
  network->thread_ = std::thread([raw = network.get()] { raw->run(); });
  return network;
}

HttpNetworkThread::HttpNetworkThread(std::string extraCaFile)
    : extraCaFile_(std::move(extraCaFile)), multi_(curl_multi_init()) {}

HttpNetworkThread::~HttpNetworkThread() {
  stop();
  curl_multi_cleanup(multiOf(multi_));
}

// The flag is set under the mutex that enqueue() and submit() hold when they test it, so no work
// is accepted afterwards. The wake-up ends a poll in progress. A later call finds the thread no
// longer joinable and only repeats the flag and the wake-up.
void HttpNetworkThread::stop() {
  {
    std::lock_guard lock(commandsMutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multiOf(multi_));
  if (thread_.joinable()) {
    if (isCurrent()) {
      thread_.detach();  // the last owner let go from inside a callback of this thread
    } else {
      thread_.join();
    }
  }
}

// The command runs on the network thread in a later round of run(), in queue order; after stop()
// it is dropped without notice.
void HttpNetworkThread::enqueue(std::function<void()> command) {
  {
    std::lock_guard lock(commandsMutex_);
    if (stopping_) return;
    commands_.push_back(std::move(command));
  }
  // curl_multi_wakeup may be called from any thread, unlike the other multi functions. Without it
  // the command could wait for a poll of up to a second.
  curl_multi_wakeup(multiOf(multi_));
}

void HttpNetworkThread::submit(std::shared_ptr<HttpTask> task, HttpRequest request,
                               std::function<void(Result<HttpReply>)> synchronousDone) {
  auto transfer = std::make_unique<Transfer>();
  transfer->owner = this;
  transfer->task = std::move(task);
  transfer->request = std::move(request);
  transfer->synchronousDone = std::move(synchronousDone);
  {
    std::lock_guard lock(commandsMutex_);
    if (!stopping_) {
      incoming_.push_back(std::move(transfer));
    }
  }
  // A null pointer here means the transfer was moved into the queue. Otherwise the thread is
  // stopping, and a synchronous caller must be told or it would wait on its future for ever.
  if (transfer == nullptr) {
    curl_multi_wakeup(multiOf(multi_));
  } else if (transfer->synchronousDone) {
    transfer->synchronousDone(httpError(HttpErrorCode::Cancelled));
  }
}

// Queued because curl handles may be touched only on the network thread. An identifier that has
// already ended is ignored by remove().
void HttpNetworkThread::cancel(uint64_t taskIdentifier) {
  enqueue([this, taskIdentifier] { remove(taskIdentifier); });
}

void HttpNetworkThread::run() {
  while (true) {
    std::deque<std::function<void()>> batch;
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(commandsMutex_);
      if (stopping_) break;
      batch.swap(commands_);
      arrived.swap(incoming_);
    }
    // Arrivals start before commands run. A cancel queued right after its submit may be taken in
    // the same round, and in the other order it would find no transfer and the request would go
    // on.
    for (auto& transfer : arrived) begin(std::move(transfer));
    for (auto& command : batch) command();

    int running = 0;
    curl_multi_perform(multiOf(multi_), &running);
    int left = 0;
    // Endings are handled here and not in curl's callbacks, because finish() may remove and clean
    // up the handle, which curl does not allow from inside a callback.
    while (CURLMsg* message = curl_multi_info_read(multiOf(multi_), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // The result is read before finish(), since the message does not survive the removal of its
      // handle.
      CURLcode code = message->data.result;
      if (transfer != nullptr) finish(*transfer, code);
    }
    checkIdleTimeouts();

    // The poll lasts at most a second, less if curl's timer or an idle deadline is nearer: with
    // 300 ms from curl and 201 ms to the deadline it waits 201. A curl value of -1 means no timer
    // is set.
    long waitMillis = 1000;
    long curlMillis = -1;
    curl_multi_timeout(multiOf(multi_), &curlMillis);
    if (curlMillis >= 0) waitMillis = std::min(waitMillis, curlMillis);
    waitMillis = std::min(waitMillis, nextIdleDeadlineMillis());
    curl_multi_poll(multiOf(multi_), nullptr, 0, static_cast<int>(std::max(waitMillis, 0L)),
                    nullptr);
  }

  // Stopped: every transfer ends here without a callback; synchronous callers learn of it.
  for (auto& [identifier, transfer] : transfers_) {
    // The steps of remove() are repeated here because remove() erases from the map this loop is
    // walking.
    transfer->task->cancelled_.store(true);
    if (transfer->easy != nullptr) {
      curl_multi_remove_handle(multiOf(multi_), transfer->easy);
      curl_easy_cleanup(transfer->easy);
    }
    curl_slist_free_all(transfer->headerList);
    if (transfer->request.bodyStream) {
      transfer->request.bodyStream->setReadabilityHandler(nullptr);
      transfer->request.bodyStream->close();
    }
    if (transfer->synchronousDone) transfer->synchronousDone(httpError(HttpErrorCode::Cancelled));
  }
  transfers_.clear();
  // Transfers still in the queue have no curl handle. They are taken out under the lock but ended
  // after it is released, so no callback runs with the mutex held.
  std::vector<std::unique_ptr<Transfer>> unstarted;
  {
    std::lock_guard lock(commandsMutex_);
    commands_.clear();
    unstarted.swap(incoming_);
  }
  for (auto& transfer : unstarted) {
    transfer->task->cancelled_.store(true);
    if (transfer->synchronousDone) transfer->synchronousDone(httpError(HttpErrorCode::Cancelled));
  }
}

// The reference stays valid after the move into the map, as only the unique_ptr moves. The map
// entry has to exist before configure(), whose failure path calls complete(), which erases by
// identifier.
void HttpNetworkThread::begin(std::unique_ptr<Transfer> transfer) {
  Transfer& t = *transfer;
  uint64_t identifier = t.identifier();
  if (t.task->isCancelled()) return;
  transfers_[identifier] = std::move(transfer);
  // On false the transfer has already been completed and destroyed, so t must not be used again.
  if (!configure(t)) return;
  curl_multi_add_handle(multiOf(multi_), t.easy);
}

// Makes a new easy handle for t.request, for the first connection, a redirect hop or a retry after
// a trust answer. An earlier handle must have been dropped, since t.easy is overwritten. True
// leaves the caller to add the handle to the multi; false means that complete() has run and t is
// gone.
bool HttpNetworkThread::configure(Transfer& t) {
  t.target = partsOf(t.request.url);
  t.response = HttpResponse{};
  t.holdReply = false;
  t.body.clear();
  t.replyBytes = 0;
  t.replyTooLong = false;
  t.bodyIgnored = false;
  t.bodyOpened = false;
  t.trustRefused = false;
  t.unansweredTrust.reset();
  t.waitingForTrust = false;
  t.touch();

  if (t.request.bodyStream) {
    // Writes into the body stream resume a paused upload, one wake-up at a time.
    std::weak_ptr<HttpNetworkThread> weakSelf = weak_from_this();
    uint64_t identifier = t.identifier();
    t.request.bodyStream->setReadabilityHandler([weakSelf, identifier, flag = t.wakePending] {
      // The first write sets the flag and queues one resumeBody; further writes return here until
      // that command clears it.
      if (flag->exchange(true)) return;
      if (auto self = weakSelf.lock()) {
        self->enqueue([raw = self.get(), identifier] { raw->resumeBody(identifier); });
      }
    });
  }

  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    complete(t, httpError(HttpErrorCode::Unknown, "Out of memory."));
    return false;
  }
  t.easy = easy;
  const HttpRequest& request = t.request;
  // Lets run() get from a finished curl handle back to its Transfer.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  // curl could otherwise use signals to time out name lookups, which does not work reliably with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // followRedirect does this instead, so that the hop limit, the removal of credentials,
  // validation and the delegate apply to a hop.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The chunked upload set up below is an HTTP/1.1 feature; HTTP/2 does not allow
  // Transfer-Encoding.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpNetworkThread::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpNetworkThread::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // A HEAD reply announces the length of a body it does not bring; an ignored body is never read.
  if (request.method != "HEAD" && !request.ignoresReplyBody) {
    // curl can then refuse a long reply itself, beside the checks in onHeader and onWrite. The cap
    // at 2^62 keeps a huge limit such as SIZE_MAX from turning negative in the signed curl_off_t.
    curl_easy_setopt(
        easy, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<size_t>(request.maxReplyBytes, size_t{1} << 62)));
  }
  // curl leaves progress reports off by default, and the function below is called only when they
  // are on.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(
      easy, CURLOPT_XFERINFOFUNCTION,
      +[](void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* transfer = static_cast<Transfer*>(context);
        // curl also calls this while nothing moves, so only changed counters count as activity;
        // touching without this test would keep a stalled transfer alive.
        if (downloaded != transfer->lastDownloaded || uploaded != transfer->lastUploaded) {
          transfer->lastDownloaded = downloaded;
          transfer->lastUploaded = uploaded;
          transfer->touch();
        }
        // Any other value would make curl abort the transfer.
        return 0;
      });

  // TLS: the peer's chain and name are always verified.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const bool asksTrust = request.trustHook || request.deferredTrustHook;
  if (!extraCaFile_.empty() || asksTrust) {
    // Turns off curl's cache of loaded authorities, so that onSslContext adds its file to a store
    // made for this connection.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HttpNetworkThread::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
  }
  if (asksTrust) {
    // A verdict belongs to one request: no connection or TLS session is shared with another.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  // This limits connecting only; checkIdleTimeouts covers the rest. The floor of 1 ms matters
  // because 0 would select curl's own default: 2.5 s gives 2500, and 0.0004 s gives 1.
  if (request.timeoutSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, request.timeoutSeconds * 1000)));
  }

  HttpHeaders headers = request.headers;
  const std::string& method = request.method;
  bool streamsBody = request.bodyStream != nullptr;
  if (method == "HEAD") {
    // Without it curl would wait for the body that a HEAD reply announces but does not bring.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !streamsBody && request.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (streamsBody) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpNetworkThread::onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    // The length of a stream is not known beforehand, so it goes out in chunks, and a
    // Content-Length beside them would contradict the framing.
    headers.remove("Content-Length");
    headers.set("Transfer-Encoding", "chunked");
  } else if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    // A POST, PUT or PATCH with an empty body comes here too and is sent with a length of 0.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // curl keeps this pointer without copying the bytes, so t.request.body must not change until
    // the handle is cleaned up. The explicit size above lets the body hold NUL bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (method != "GET" && method != "HEAD" && method != "POST") {
    // Replaces only the word in the request line: a PUT was set up above like a POST, and a DELETE
    // without a body like curl's default GET.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's way of sending a field with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // Never wait for "100 Continue" before sending a body.
  list = curl_slist_append(list, "Expect:");
  t.headerList = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  return true;
}

// curl passes one complete header line per call, the status line and the closing blank line
// included. Returning anything but the length ends the transfer with an error, and finish() then
// finds the cause in the flags set here.
size_t HttpNetworkThread::onHeader(char* data, size_t size, size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  size_t length = size * count;
  t.touch();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line discards what came before, so the fields of an interim 100 reply do not
    // mix with those of the 200 that follows.
    t.response = HttpResponse{};
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
      t.response.statusCode = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    }
    return length;
  }
  std::string text = trim(line);
  if (text.empty()) {
    // End of a header block. Interim (1xx) replies are skipped.
    if (t.response.statusCode < 200) return length;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    t.response.url = effective != nullptr ? effective : t.request.url;
    bool mayFollow = t.request.followRedirects || (t.streaming() && t.task->wantsRequestCallbacks_);
    // A 307 or 308 asks for the same body again, and a stream that has been read cannot be sent
    // twice. With a body stream such a reply is not held and goes to the caller as it is.
    bool replayable = !t.request.bodyStream || t.response.statusCode == 301 ||
                      t.response.statusCode == 302 || t.response.statusCode == 303;
    t.holdReply = mayFollow && replayable && isRedirectStatus(t.response.statusCode) &&
                  t.response.headers.contains("Location");
    const bool ignoresBody = t.request.ignoresReplyBody && !t.holdReply;
    auto announced = t.request.method == "HEAD" || ignoresBody
                         ? std::nullopt
                         : t.response.headers.value("Content-Length");
    if (announced) {
      // With a limit of 1000, an announced 1001 ends the transfer before its body. A value that is
      // no number, or overflows, passes here, and onWrite still counts what arrives.
      unsigned long long bytes = 0;
      auto [end, ec] =
          std::from_chars(announced->data(), announced->data() + announced->size(), bytes);
      if (ec == std::errc() && bytes > t.request.maxReplyBytes) {
        t.replyTooLong = true;
        return 0;  // ends the transfer
      }
    }
    // A held redirect is not announced yet; followRedirect decides first, and complete() posts it
    // if it turns out to be the reply.
    if (!t.holdReply && t.streaming()) t.task->postResponse(t.response);
    if (ignoresBody) {
      t.bodyIgnored = true;
      return 0;  // ends the transfer before any of the body; finish() reports the reply
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
    // A folded continuation of the previous field.
    auto fields = t.response.headers.fields();
    std::string joined = fields.back().second + " " + text;
    t.response.headers.remove(fields.back().first);
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
      if (HttpHeaders::namesEqual(fields[i].first, fields.back().first)) {
        t.response.headers.add(fields[i].first, fields[i].second);
      }
    }
    t.response.headers.add(fields.back().first, joined);
    return length;
  }
  // A line without a colon is no field and is skipped.
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    t.response.headers.add(trim(std::string_view(text).substr(0, colon)),
                           trim(std::string_view(text).substr(colon + 1)));
  }
  return length;
}

size_t HttpNetworkThread::onWrite(char* data, size_t size, size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  size_t length = size * count;
  t.touch();
  // The subtraction cannot wrap, since replyBytes never passes the limit, while a sum could
  // overflow near the largest size_t. With a limit of 100 and 90 received, 10 more bytes are
  // accepted and 11 end the transfer.
  if (length > t.request.maxReplyBytes - t.replyBytes) {
    t.replyTooLong = true;
    return 0;  // ends the transfer; nothing of this piece is delivered
  }
  t.replyBytes += length;
  // Whole replies and held redirects are collected until complete() or followRedirect hands them
  // on; a streamed reply is posted piece by piece.
  if (t.holdReply || !t.streaming()) {
    t.body.append(data, length);
  } else {
    t.task->postData(data, length);
  }
  return length;
}

// Supplies the next piece of a streamed body. To curl a return of 0 means the end of the upload,
// so a stream that merely has nothing yet must pause instead.
size_t HttpNetworkThread::onRead(char* data, size_t size, size_t count, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  InputStream& stream = *t.request.bodyStream;
  t.touch();
  // Opened at the first read, so a handshake stopped for a trust question leaves the stream
  // unopened for the retry.
  if (!t.bodyOpened) {
    t.bodyOpened = true;
    stream.open();
  }
  // Available bytes are taken before the status is looked at. If the read brings none, the status
  // below tells end, failure and a mere wait apart.
  if (stream.hasBytesAvailable()) {
    long read = stream.read(reinterpret_cast<uint8_t*>(data), size * count);
    if (read > 0) return static_cast<size_t>(read);
  }
  switch (stream.streamStatus()) {
    case StreamStatus::AtEnd:
      return 0;
    case StreamStatus::NotOpen:
    case StreamStatus::Closed:
    case StreamStatus::Error:
      t.bodyFailed = true;
      return CURL_READFUNC_ABORT;
    default:
      // Nothing yet: the stream's readability handler resumes the upload at the next write.
      return CURL_READFUNC_PAUSE;
  }
}

// curl calls this for a new TLS context before the handshake; a result other than CURLE_OK fails
// the connection.
int HttpNetworkThread::onSslContext(void*, void* sslContext, void* context) {
  auto& t = *static_cast<Transfer*>(context);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  const std::string& caFile = t.owner->extraCaFile_;
  if (!caFile.empty() && X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), caFile.c_str()) != 1) {
    ZUB_LOG_ERROR("HttpClient: could not load the CA file %s", caFile.c_str());
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (t.request.trustHook || t.request.deferredTrustHook) {
    // OpenSSL's verify callback has no parameter for user data, so the Transfer travels with the
    // context.
    SSL_CTX_set_ex_data(ctx, transferIndex(), &t);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int preverified, X509_STORE_CTX* store) {
      return HttpNetworkThread::onVerify(preverified, store);
    });
  }
  return CURLE_OK;
}

// OpenSSL calls this for the certificates of the chain, with its own verdict in preverified.
// Returning 1 continues and 0 ends the handshake. A failed check is returned as it is, so a trust
// hook can only refuse a server, never admit one that verification rejected.
int HttpNetworkThread::onVerify(int preverified, void* storeContext) {
  auto* store = static_cast<X509_STORE_CTX*>(storeContext);
  if (preverified != 1) return 0;
  // Depth 0 is the server's own certificate, the only one put to the hooks; its issuers pass on
  // OpenSSL's verdict.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return 0;
  auto* t = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex()));
  if (t == nullptr || !(t->request.trustHook || t->request.deferredTrustHook)) return 1;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (certificate == nullptr) return 0;
  // The hook sees only servers that pass every check, the host name included.
  const std::string& host = t->target.host;
  in6_addr address{};
  bool literal = inet_pton(AF_INET, host.c_str(), &address) == 1 ||
                 inet_pton(AF_INET6, host.c_str(), &address) == 1;
  int nameMatches = literal ? X509_check_ip_asc(certificate, host.c_str(), 0)
                            : X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr);
  // The check functions return 1 for a match, 0 for none and negative values for errors, so only 1
  // passes. curl's own name check comes after the handshake, too late to keep a mismatched server
  // from the hooks.
  if (nameMatches != 1) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  ServerTrust trust{host, t->target.port, nameOf(X509_get_subject_name(certificate)),
                    nameOf(X509_get_issuer_name(certificate)), pemOf(certificate)};
  // This hook runs in the middle of the handshake on the network thread, so all other transfers
  // wait for it. The deferred hook does not hold them up while its answer is pending.
  if (t->request.trustHook && !t->request.trustHook(trust)) {
    t->trustRefused = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  if (!t->request.deferredTrustHook) return 1;
  // Acceptance is tied to host, port and the exact certificate; if the retry meets a different
  // one, the question is asked again.
  const std::optional<ServerTrust>& accepted = t->acceptedTrust;
  if (accepted && accepted->host == trust.host && accepted->port == trust.port &&
      accepted->certificatePem == trust.certificatePem) {
    return 1;
  }
  // Not answered yet: this handshake ends here, before anything of the request is sent, and the
  // transfer asks (finish) and connects again once the server is accepted.
  t->unansweredTrust = std::move(trust);
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// The order of the tests matters. When a callback ends a transfer on purpose, curl reports only a
// general error, so the flags are read before the code is translated. bodyIgnored comes first
// because that deliberate stop is a success although curl calls it a failure.
void HttpNetworkThread::finish(Transfer& t, int curlCode) {
  if (t.bodyIgnored) {
    complete(t, HttpReply{t.response, std::string()});
    return;
  }
  if (curlCode != CURLE_OK) {
    if (t.unansweredTrust) {
      askTrust(t);
    } else if (t.trustRefused) {
      complete(t, httpError(HttpErrorCode::UserCancelledAuthentication));
    } else if (t.replyTooLong) {
      complete(t, httpError(HttpErrorCode::DataLengthExceedsMaximum));
    } else if (t.bodyFailed) {
      complete(t, httpError(HttpErrorCode::RequestBodyStreamExhausted));
    } else {
      complete(t, httpError(httpErrorCodeForCurl(curlCode), t.errorBuffer));
    }
    return;
  }
  if (t.holdReply) {
    followRedirect(t);
    return;
  }
  complete(t, HttpReply{t.response, std::move(t.body)});
}

// The handle leaves the multi before it is cleaned up, and the header list it points to is freed
// last. Both pointers become null, so a second call, as in startHop() after a delegate's decision,
// does nothing.
void HttpNetworkThread::dropConnection(Transfer& t) {
  if (t.easy != nullptr) {
    curl_multi_remove_handle(multiOf(multi_), t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  curl_slist_free_all(t.headerList);
  t.headerList = nullptr;
}

// Ends a transfer and reports it by one of three ways: straight to a synchronous caller, as a
// whole reply, or as the closing events of a streamed one. It destroys t, so callers return at
// once and loops over the map must not call it.
void HttpNetworkThread::complete(Transfer& t, Result<HttpReply> outcome) {
  // curl lets go of the request before the body stream it reads from is closed.
  dropConnection(t);
  if (t.request.bodyStream) {
    t.request.bodyStream->setReadabilityHandler(nullptr);
    t.request.bodyStream->close();
  }
  if (t.synchronousDone) {
    t.synchronousDone(std::move(outcome));
  } else if (!t.streaming()) {
    t.task->postReply(std::move(outcome));
  } else if (!outcome.ok()) {
    t.task->postFailure(outcome.error());
  } else {
    if (t.holdReply) {
      // A redirect not followed: it was held back, and is the reply after all.
      t.task->postResponse(outcome.value().response);
      if (!outcome.value().body.empty()) {
        t.task->postData(outcome.value().body.data(), outcome.value().body.size());
      }
    }
    t.task->postFinish();
  }
  transfers_.erase(t.identifier());  // `t` is gone from here on
}

namespace {

// The answer to one deferred trust question, handed to the network thread. An answer that is
// dropped without being given counts as a refusal.
class TrustAnswer {
 public:
  using Deliver = std::function<void(bool)>;
  explicit TrustAnswer(Deliver deliver) : deliver_(std::move(deliver)) {}
  // When the hook has dropped all copies of its callback, the last one destroys this object, and
  // the refusal ends a transfer that would otherwise go on waiting.
  ~TrustAnswer() { give(false); }
  TrustAnswer(const TrustAnswer&) = delete;
  TrustAnswer& operator=(const TrustAnswer&) = delete;

  void give(bool allowed) {
    // The first answer wins, from whichever thread; a second one, or the destructor's after a real
    // answer, returns here.
    if (given_.exchange(true)) return;
    deliver_(allowed);
  }

 private:
  Deliver deliver_;
  std::atomic<bool> given_{false};
};

// A server that shows another certificate at every connection is not asked about for ever.
constexpr int kMaxTrustQuestions = 3;

}  // namespace

void HttpNetworkThread::askTrust(Transfer& t) {
  ServerTrust trust = std::move(*t.unansweredTrust);
  t.unansweredTrust.reset();
  // configure() does not reset the count, so it covers all hops of the request: three questions
  // are asked, and a fourth ends it as refused.
  if (++t.trustQuestions > kMaxTrustQuestions) {
    complete(t, httpError(HttpErrorCode::UserCancelledAuthentication));
    return;
  }
  // The transfer waits without a connection; its time-out still runs.
  dropConnection(t);
  t.waitingForTrust = true;
  // The answer gets the full timeoutSeconds from this moment.
  t.touch();
  std::weak_ptr<HttpNetworkThread> weakSelf = weak_from_this();
  uint64_t identifier = t.identifier();
  // The answer holds a copy of the trust and the identifier, never a pointer to the transfer,
  // because it may come from any thread and after the transfer has ended.
  auto answer = std::make_shared<TrustAnswer>([weakSelf, identifier, trust](bool allowed) {
    if (auto self = weakSelf.lock()) {
      self->enqueue([raw = self.get(), identifier, trust, allowed] {
        raw->trustAnswered(identifier, trust, allowed);
      });
    }
  });
  // The hook may answer before it returns: give() only queues a command, so t is not changed or
  // destroyed during this call.
  t.request.deferredTrustHook(trust, [answer](bool allowed) { answer->give(allowed); });
}

void HttpNetworkThread::trustAnswered(uint64_t identifier, const ServerTrust& trust, bool allowed) {
  auto found = transfers_.find(identifier);
  if (found == transfers_.end()) return;
  Transfer& t = *found->second;
  // Guards against an answer that arrives when no question is open.
  if (!t.waitingForTrust) return;
  t.waitingForTrust = false;
  if (!allowed) {
    complete(t, httpError(HttpErrorCode::UserCancelledAuthentication));
    return;
  }
  // Stored before the new handshake, in which onVerify compares the server with it and lets the
  // same one through.
  t.acceptedTrust = trust;
  if (!configure(t)) return;
  curl_multi_add_handle(multiOf(multi_), t.easy);
}

void HttpNetworkThread::followRedirect(Transfer& t) {
  char* location = nullptr;
  // curl gives the Location already resolved against the current URL. The string belongs to the
  // easy handle, so it is copied into next.url before the connection is dropped.
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
  if (location == nullptr) {
    complete(t, HttpReply{t.response, std::move(t.body)});
    return;
  }
  // hops counts the redirects already followed: with maxRedirects at 5 the sixth fails, and 0
  // allows none.
  if (t.hops + 1 > t.request.maxRedirects) {
    complete(t, httpError(HttpErrorCode::TooManyRedirects));
    return;
  }
  HttpRequest next = t.request;
  next.url = location;
  long status = t.response.statusCode;
  // A 303 turns any method but HEAD into a GET, a 301 or 302 only a POST; the body and the fields
  // describing it go too. A PUT answered with 302 stays a PUT, and 307 and 308 keep method and
  // body.
  if ((status == 303 && next.method != "HEAD") ||
      ((status == 301 || status == 302) && next.method == "POST")) {
    next.method = "GET";
    next.body.clear();
    next.bodyStream = nullptr;
    next.headers.remove("Content-Type");
    next.headers.remove("Content-Length");
    next.headers.remove("Transfer-Encoding");
  }
  UrlParts from = t.target;
  UrlParts to = partsOf(next.url);
  if (from.scheme != to.scheme || from.host != to.host || from.port != to.port) {
    // Credentials and a hand-set Host belong to the first origin only.
    next.headers.remove("Authorization");
    next.headers.remove("Cookie");
    next.headers.remove("Host");
  }
  // The server chose this URL, so the new request must pass the same validation as one given by a
  // caller before anything connects.
  if (auto problem = validateHttpRequest(next)) {
    complete(t, *problem);
    return;
  }
  if (!(t.streaming() && t.task->wantsRequestCallbacks_)) {
    startHop(t.identifier(), std::move(next));
    return;
  }

  // The delegate decides, on its own thread; the transfer waits without a connection.
  dropConnection(t);
  t.waitingForCallback = true;
  uint64_t identifier = t.identifier();
  std::weak_ptr<HttpNetworkThread> weakSelf = weak_from_this();
  HttpReply redirect{t.response, std::move(t.body)};
  // This runs on the callback thread, so it works on copies and returns to the transfer only
  // through enqueue() and the identifier.
  t.task->post([weakSelf, identifier, next = std::move(next),
                redirect = std::move(redirect)](HttpTask& task) mutable {
    auto delegate = task.activeDelegate();
    if (!delegate) return;
    std::optional<HttpRequest> decision =
        delegate->willSendRequest(task, std::move(next), &redirect.response);
    auto self = weakSelf.lock();
    if (task.isCancelled() || !self) return;
    if (!decision) {
      // Stopped: the redirect reply is the reply.
      delegate->didReceiveResponse(task, redirect.response);
      if (!redirect.body.empty() && !task.isCancelled()) {
        delegate->didReceiveData(task, redirect.body);
      }
      task.endWithFinish();
      // The task has been ended just above, so remove() only discards the waiting transfer and
      // reports nothing more to it.
      self->enqueue([raw = self.get(), identifier] { raw->remove(identifier); });
      return;
    }
    if (auto problem = validateHttpRequest(*decision)) {
      task.endWithFailure(*problem);
      self->enqueue([raw = self.get(), identifier] { raw->remove(identifier); });
      return;
    }
    // The shared pointer lets the command be copied without copying the request, and startHop
    // still receives it by move.
    auto holder = std::make_shared<HttpRequest>(std::move(*decision));
    self->enqueue(
        [raw = self.get(), identifier, holder] { raw->startHop(identifier, std::move(*holder)); });
  });
}

// Moves a transfer on to its next request. The lookup can fail when the request was cancelled
// while a delegate was deciding.
void HttpNetworkThread::startHop(uint64_t identifier, HttpRequest next) {
  auto found = transfers_.find(identifier);
  if (found == transfers_.end()) return;
  Transfer& t = *found->second;
  // This must come before t.request is replaced, because the old handle still points into its
  // body.
  dropConnection(t);
  t.waitingForCallback = false;
  t.hops += 1;
  // A redirect that became a GET leaves its upload stream behind, which is closed here; a stream
  // that the next request still uses stays open.
  if (t.request.bodyStream && t.request.bodyStream != next.bodyStream) {
    t.request.bodyStream->setReadabilityHandler(nullptr);
    t.request.bodyStream->close();
  }
  t.request = std::move(next);
  if (!configure(t)) return;
  curl_multi_add_handle(multiOf(multi_), t.easy);
}

// Drops a transfer without reporting to its task, for a cancel or after a delegate's decision has
// ended the task. A synchronous caller is still told, as it is blocked waiting.
void HttpNetworkThread::remove(uint64_t identifier) {
  auto found = transfers_.find(identifier);
  if (found == transfers_.end()) return;
  Transfer& t = *found->second;
  dropConnection(t);
  if (t.request.bodyStream) {
    t.request.bodyStream->setReadabilityHandler(nullptr);
    t.request.bodyStream->close();
  }
  if (t.synchronousDone) t.synchronousDone(httpError(HttpErrorCode::Cancelled));
  transfers_.erase(found);
}

void HttpNetworkThread::resumeBody(uint64_t identifier) {
  auto found = transfers_.find(identifier);
  if (found == transfers_.end()) return;
  Transfer& t = *found->second;
  // Cleared before the upload resumes, because curl may call onRead from inside curl_easy_pause. A
  // write after that read must be able to queue another wake-up, or the upload could stay paused.
  t.wakePending->store(false);
  // There is no handle while the transfer waits for a trust answer or a delegate.
  if (t.easy != nullptr) curl_easy_pause(t.easy, CURLPAUSE_CONT);
}

void HttpNetworkThread::checkIdleTimeouts() {
  auto now = SteadyClock::now();
  std::vector<uint64_t> expired;
  for (const auto& [identifier, transfer] : transfers_) {
    double limit = transfer->request.timeoutSeconds;
    // Skips transfers without a limit and those waiting for a delegate. One waiting for a trust
    // answer has no handle either, but its time still runs.
    if (limit <= 0 || (transfer->easy == nullptr && !transfer->waitingForTrust) ||
        transfer->waitingForCallback) {
      continue;
    }
    if (std::chrono::duration<double>(now - transfer->lastActivity).count() >= limit) {
      expired.push_back(identifier);
    }
  }
  // Expired transfers are ended in a second pass, since complete() erases from the map walked
  // above.
  for (uint64_t identifier : expired) {
    auto found = transfers_.find(identifier);
    if (found != transfers_.end()) complete(*found->second, httpError(HttpErrorCode::TimedOut));
  }
}

// Tells run() how long it may poll before an idle limit is due, at most 1000 ms. It skips the same
// transfers as checkIdleTimeouts; the two conditions must stay alike, or the poll would wake for
// deadlines that are not enforced or sleep past real ones.
long HttpNetworkThread::nextIdleDeadlineMillis() const {
  long best = 1000;
  auto now = SteadyClock::now();
  for (const auto& [identifier, transfer] : transfers_) {
    double limit = transfer->request.timeoutSeconds;
    if (limit <= 0 || (transfer->easy == nullptr && !transfer->waitingForTrust) ||
        transfer->waitingForCallback) {
      continue;
    }
    double remaining = limit - std::chrono::duration<double>(now - transfer->lastActivity).count();
    // The cast cuts off the fraction and the added 1 makes up for it, so the poll does not end
    // just before the deadline: 0.2504 s left gives 251 ms, and an overdue transfer gives 1.
    best = std::min(best, static_cast<long>(std::max(0.0, remaining) * 1000) + 1);
  }
  return best;
}

}  // namespace platform
