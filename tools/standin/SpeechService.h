#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Recognizer.h"
#include "StandinServer.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace standin {

// The stand-in speech-recognition service: it accepts the streamed multipart POST, checks it
// (the boundary, the order and headers of the parts, the parameters JSON, the audio part's
// content type, and that the audio is whole 80-byte Opus packets that decode), records when each
// piece of the body arrived, and answers with what its recognizer heard in the audio, which it
// decodes and feeds to the recognizer as the packets arrive. Replies queued with enqueue() take
// the place of the recognizer's, one request each. A request that fails the checks gets 400 with
// the problems; a recognizer that fails gives 500. A body longer than kMaxBodyBytes, or audio
// longer than kMaxAudioSeconds, is read no further and gets 413. Nothing of a request is kept
// after its reply unless recording is on (setRecordsRequests). Any thread.
class SpeechService {
 public:
  static constexpr const char* kAudioContentType =
      "audio/x-cbr-opus-with-preamble;preamble-size=0; bit-rate=32000; "
      "frame-size-milliseconds=20";
  static constexpr size_t kPacketBytes = 80;
  // The longest body and audio a request may bring (the speech client stops long before).
  static constexpr size_t kMaxBodyBytes = size_t{1} << 20;
  static constexpr double kMaxAudioSeconds = 60;
  // 20 ms per packet.
  static constexpr size_t kMaxAudioBytes =
      static_cast<size_t>(kMaxAudioSeconds * 50) * kPacketBytes;

  // How one request is answered.
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Seconds to wait after the body has ended (ends early when the server stops).
    double delay = 0;
    // Announce a longer body than is sent and close the connection.
    bool dropConnection = false;
  };

  // One piece of a body as it arrived: arrival (StandinServer::now()), offset in the body, size.
  struct Chunk {
    double arrival = 0;
    size_t offset = 0;
    size_t size = 0;
  };

  // A request as received and checked.
  struct Received {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<Chunk> chunks;
    bool complete = false;
    std::string boundary;
    std::string contextJson;     // empty without a context part
    std::string parametersJson;  // as sent
    std::string audioContentType;
    size_t audioOffset = 0;  // where the audio bytes start in the body
    size_t audioBytes = 0;
    size_t packets = 0;
    size_t decodedSamples = 0;
    std::vector<std::string> problems;  // empty when the request passed every check

    std::string header(const std::string& name) const;
    // When the body's first `bytes` bytes had all arrived; -1 when they never did.
    double arrivalOfBodyPrefix(size_t bytes) const;
  };

  // Registers POST `path` on the server; hears "hello" in every request.
  explicit SpeechService(StandinServer& server, std::string path = "/speech");
  // Registers POST `path` on the server, recognising with `recognizer`.
  SpeechService(StandinServer& server, std::shared_ptr<Recognizer> recognizer,
                std::string path = "/speech");
  ~SpeechService();

  // A 200 answer with one matched utterance of the given texts (scores 90, 80, ...).
  static Reply recognition(const std::vector<std::string>& texts);
  // A 200 answer whose one utterance did not match: nothing was heard.
  static Reply noMatch();

  // Keeps every request, once answered, for requests() and the waits (tests); off by default.
  void setRecordsRequests(bool records);

  // Answers the next request with `reply` instead of the recognizer's.
  void enqueue(Reply reply);
  // The server is going away: delays end at once, and the requests under way are read and
  // recognised no further (each gets a 503 if its client still listens), so that stopping the
  // server does not wait for the recognition of an upload its client has abandoned.
  void shutdown();

  // The requests answered while recording was on.
  std::vector<Received> requests() const;
  bool waitForRequests(size_t complete, double limitSeconds) const;
  // Waits until `predicate` holds for the requests received so far.
  bool waitUntil(const std::function<bool(const std::vector<Received>&)>& predicate,
                 double limitSeconds) const;

  // Checks a complete body against the content type and fills the parsed fields.
  static void check(Received& received, const std::string& contentType);

 private:
  struct Request;
  void handle(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader);
  // Appends a piece of the body and feeds the whole audio packets it completes; false once the
  // body or its audio is longer than allowed (nothing more is read).
  bool receive(Request& request, const char* data, size_t length);
  // Finds the audio part's header among the bytes that arrived since the last look.
  void findAudioStart(Request& request);
  // The reply to a checked request: queued, else what the recognizer heard.
  Reply reply(Request& request, const Received& checked);
  std::optional<Reply> nextQueued();
  bool isStopping() const;

  std::string path_;
  const std::shared_ptr<Recognizer> recognizer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool recordsRequests_ = false;
  std::deque<Reply> queued_;
  std::vector<Received> received_;
};

}  // namespace standin
