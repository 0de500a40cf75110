/*
 * Answers speech requests sent as multipart bodies, recognising the audio while it is still
 * arriving. handle() lets receive() store each piece, locate the audio part and feed its packets
 * to a recognizer; once the body has ended, check() validates the whole of it and reply() picks a
 * queued answer or finishes the recognition. A request that fails the check gets 400 and uses up
 * no queued answer. The per-request state belongs to the handling thread, while mutex_ guards the
 * queue, the record of requests and the stopping flag. shutdown() makes running requests end early
 * with 503.
 */
#include "SpeechService.h"

#include <httplib.h>
#include <opus/opus.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "FixedRecognizer.h"
#include "OpusRecognitionFeed.h"

namespace standin {
namespace {

// A request's content type may come under this name; handle() records it as Content-Type, so the
// checks read it like an ordinary one.
const char* const kRawContentType = "X-Standin-Content-Type";

// The boundary of a "multipart/form-data; boundary=..." type, quoted or bare.
std::string boundaryOf(const std::string& contentType) {
  // The prefix must match exactly, including case and the single space. Other types give an empty
  // string, which callers take as no boundary.
  const std::string prefix = "multipart/form-data; boundary=";
  if (contentType.rfind(prefix, 0) != 0) return {};
  std::string value = contentType.substr(prefix.size());
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Reads one part's header lines at `at`; returns the name and type, moves `at` past the blank
// line. False when the header is malformed.
bool readPartHeader(const std::string& body, size_t& at, std::string& name, std::string& type) {
  const size_t end = body.find("\r\n\r\n", at);
  if (end == std::string::npos) return false;
  const std::string block = body.substr(at, end - at);
  at = end + 4;
  size_t line = 0;
  int count = 0;
  name.clear();
  type.clear();
  // The last line has no line break inside the block, so next becomes block.size() and line then
  // passes the end, which stops the loop. An empty block yields one empty line and is rejected.
  while (line <= block.size()) {
    size_t next = block.find("\r\n", line);
    if (next == std::string::npos) next = block.size();
    const std::string text = block.substr(line, next - line);
    ++count;
    const std::string disposition = "Content-Disposition: form-data; name=\"";
    if (text.rfind(disposition, 0) == 0 && text.size() > disposition.size() && text.back() == '"') {
      name = text.substr(disposition.size(), text.size() - disposition.size() - 1);
    } else if (text.rfind("Content-Type: ", 0) == 0) {
      type = text.substr(14);
    } else {
      return false;
    }
    line = next + 2;
  }
  // Exactly one disposition and one type are accepted, in either order; a repeated line leaves the
  // other value empty.
  return count == 2 && !name.empty() && !type.empty();
}

const char* const kAudioPartHeader = "Content-Disposition: form-data; name=\"audio\"\r\n";

}  // namespace

std::string SpeechService::Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

// Chunk offsets run on from one another, so the first chunk reaching `bytes` completed that
// prefix. With chunks of 100 and 50 bytes, a prefix of 120 gives the second one's arrival; a
// prefix longer than the body gives -1.
double SpeechService::Received::arrivalOfBodyPrefix(size_t bytes) const {
  for (const Chunk& chunk : chunks) {
    if (chunk.offset + chunk.size >= bytes) return chunk.arrival;
  }
  return -1;
}

// One request being received: what has arrived and been checked so far, and the recognition
// fed as it arrives. It lives on the request's own thread and goes when the reply has been made.
struct SpeechService::Request {
  Received received;
  std::string boundary;
  // Set once the audio part's header has arrived.
  std::unique_ptr<OpusRecognitionFeed> feed;
  // Offset in the body of the first audio byte.
  size_t audioStart = std::string::npos;
  // Where the audio part's header and the blank line after it were found (npos: not yet), and
  // how far the body has been searched for them.
  size_t headerAt = std::string::npos;
  size_t searched = 0;
  std::string tooLong;  // why the body is read no further
};

SpeechService::SpeechService(StandinServer& server, std::string path)
    : SpeechService(server, std::make_shared<FixedRecognizer>(), std::move(path)) {}

SpeechService::SpeechService(StandinServer& server, std::shared_ptr<Recognizer> recognizer,
                             std::string path)
    : path_(std::move(path)),
      recognizer_(recognizer ? std::move(recognizer) : std::make_shared<FixedRecognizer>()) {
  // The handler takes a content reader so that the body can be processed as it comes in instead of
  // after it is complete. It captures this, so the service must exist for as long as the server
  // can call the route.
  server.router().Post(
      path_, [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) { handle(request, response, reader); });
}

void SpeechService::handle(const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
  Request pending;
  Received& entry = pending.received;
  entry.target = request.target;
  for (const auto& [name, value] : request.headers) {
    // The HTTP library adds these four itself from the connection; they were not sent by the
    // client and stay out of the record.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    entry.headers.emplace_back(name == kRawContentType ? "Content-Type" : name, value);
  }
  pending.boundary = boundaryOf(entry.header("Content-Type"));
  reader(
      [this, &pending](const char* data, size_t length) { return receive(pending, data, length); });
  // Tested ahead of the size limit and the checks, because a stop can cut the body short and would
  // otherwise look like a malformed request.
  if (isStopping()) {
    response.status = 503;
    response.set_header("Connection", "close");
    response.set_content("ServiceUnavailableException: the service is stopping", "text/plain");
    return;
  }
  if (!pending.tooLong.empty()) {
    // The rest of the body is never read: the connection goes with this reply.
    response.status = 413;
    response.set_header("Connection", "close");
    response.set_content("RequestEntityTooLargeException: " + pending.tooLong, "text/plain");
    return;
  }
  check(entry, entry.header("Content-Type"));
  entry.complete = true;
  // Copied because entry is moved into received_ below. reply() also has to run before that move,
  // since it reads the audio from entry's body.
  const std::vector<std::string> problems = entry.problems;
  std::optional<Reply> answer;
  if (problems.empty()) answer = reply(pending, entry);
  {
    // The lock is taken after recognition has ended, so a slow request does not hold up others.
    // The request is recorded before any delay and before its answer goes out.
    std::lock_guard lock(mutex_);
    if (recordsRequests_) received_.push_back(std::move(entry));
    changed_.notify_all();
  }
  if (!problems.empty()) {
    std::string text = "BadRequestException:";
    for (const std::string& problem : problems) text += " " + problem + ";";
    response.status = 400;
    response.set_content(text, "text/plain");
    return;
  }
  if (answer->delay > 0) {
    std::unique_lock lock(mutex_);
    // Waiting on changed_ instead of sleeping lets shutdown() cut a long delay short; the wait
    // returns true only when stopping_ is set.
    if (changed_.wait_for(lock, std::chrono::duration<double>(answer->delay),
                          [this] { return stopping_; })) {
      response.status = 503;
      return;
    }
  }
  response.status = answer->status;
  if (answer->dropConnection) {
    std::string body = answer->body;
    // Announces 1024 bytes more than will be sent, then returns false after the real body to break
    // off the transfer. A 200-byte body is announced as 1224 bytes, so the client can tell that
    // the reply was cut.
    response.set_content_provider(body.size() + 1024, answer->contentType,
                                  [body](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0 && !body.empty()) {
                                      sink.write(body.data(), body.size());
                                    }
                                    return false;
                                  });
    return;
  }
  response.set_content(answer->body, answer->contentType);
}

void SpeechService::findAudioStart(Request& request) {
  const std::string& body = request.received.body;
  const std::string header = kAudioPartHeader;
  if (request.headerAt == std::string::npos) {
    // A header cut between two pieces is found once its end has arrived.
    const size_t from =
        request.searched >= header.size() ? request.searched - header.size() + 1 : 0;
    // Going back one byte less than the header's length finds a header split between pieces
    // without rescanning the body. The header has 46 characters, so after 100 searched bytes the
    // search resumes at 55.
    request.headerAt = body.find(header, from);
    if (request.headerAt == std::string::npos) {
      request.searched = body.size();
      return;
    }
    request.searched = request.headerAt;
  }
  // The same overlap for the four-byte blank line: three bytes back, but not before the audio
  // header, where an earlier part's blank line could match.
  const size_t end = body.find(
      "\r\n\r\n", std::max(request.headerAt, request.searched >= 3 ? request.searched - 3 : 0));
  if (end == std::string::npos) {
    request.searched = body.size();
    return;
  }
  request.audioStart = end + 4;
}

bool SpeechService::isStopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool SpeechService::receive(Request& request, const char* data, size_t length) {
  if (isStopping()) return false;
  Received& entry = request.received;
  // Written as a subtraction so that a huge length cannot overflow a sum. The body never exceeds
  // the limit, because each append passes this test first.
  if (length > kMaxBodyBytes - entry.body.size()) {
    request.tooLong = "the body is longer than " + std::to_string(kMaxBodyBytes) + " bytes";
    return false;
  }
  // Recorded before the append, while body.size() is still the offset at which this piece begins.
  entry.chunks.push_back({StandinServer::now(), entry.body.size(), length});
  entry.body.append(data, length);
  // Without a boundary there is no audio to look for; the body is still collected, and check()
  // reports the problem.
  if (request.boundary.empty()) return true;
  if (request.audioStart == std::string::npos) {
    findAudioStart(request);
    if (request.audioStart == std::string::npos) return true;
  }
  // The closing boundary may be among the last bytes: they wait until the body ends.
  const std::string& body = entry.body;
  // The closing line is the boundary plus eight characters: a line break and two dashes before it,
  // two dashes and a line break after it.
  const size_t footer = request.boundary.size() + 8;
  if (body.size() > request.audioStart + kMaxAudioBytes + footer) {
    request.tooLong = "the audio is longer than " +
                      std::to_string(static_cast<int>(kMaxAudioSeconds)) + " seconds";
    return false;
  }
  // Beginning a recognition may load a model, and recognising takes time: both run on this
  // request's own thread, with no lock held.
  if (!request.feed) {
    request.feed = std::make_unique<OpusRecognitionFeed>(recognizer_->begin(), kPacketBytes);
  }
  // bytesTaken() includes a partial packet, so no byte is fed twice. With audio starting at 300,
  // 160 bytes taken, a body of 700 and a footer of 18, feeding resumes at 460 with 222 bytes.
  const size_t from = request.audioStart + request.feed->bytesTaken();
  // The first test keeps the unsigned subtraction in the second from wrapping around.
  if (body.size() < footer || body.size() - footer <= from) return true;
  request.feed->append(body.data() + from, body.size() - footer - from);
  return true;
}

SpeechService::Reply SpeechService::reply(Request& request, const Received& checked) {
  // A queued answer replaces the recognition result, whatever has been fed so far.
  if (std::optional<Reply> queued = nextQueued()) return *queued;
  // A feed that began at another place than the checked audio part is started again.
  if (!request.feed || request.audioStart != checked.audioOffset) {
    request.feed = std::make_unique<OpusRecognitionFeed>(recognizer_->begin(), kPacketBytes);
    request.audioStart = checked.audioOffset;
  }
  const size_t taken = request.feed->bytesTaken();
  // A feed kept from receive() already has all the audio up to the closing boundary, so this
  // serves a feed just started above, which gets the whole part at once.
  if (taken < checked.audioBytes) {
    request.feed->append(checked.body.data() + checked.audioOffset + taken,
                         checked.audioBytes - taken);
  }
  Recognizer::Result heard = request.feed->finish();
  if (!heard.error.empty()) {
    Reply failed;
    failed.status = 500;
    failed.body = "InternalFailureException: " + heard.error;
    failed.contentType = "text/plain";
    return failed;
  }
  // Hearing nothing is a normal "nomatch" answer; only a recognizer error gives 500.
  return heard.texts.empty() ? noMatch() : recognition(heard.texts);
}

SpeechService::~SpeechService() { shutdown(); }

// Sets the flag and wakes delayed replies, but does not wait for running handlers. Those notice it
// at their next piece of body or once reading ends.
void SpeechService::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

SpeechService::Reply SpeechService::recognition(const std::vector<std::string>& texts) {
  nlohmann::json hypotheses = nlohmann::json::array();
  // Texts come best first, so three of them get confidences 90, 80 and 70.
  int score = 90;
  for (const std::string& text : texts) {
    hypotheses.push_back({{"utterance", text}, {"confidence", score}});
    score -= 10;
  }
  nlohmann::json answer = {
      {"id", "standin-result"},
      {"utterances", {{{"id", "utterance-1"}, {"status", "match"}, {"hypotheses", hypotheses}}}}};
  Reply reply;
  reply.body = answer.dump();
  return reply;
}

SpeechService::Reply SpeechService::noMatch() {
  nlohmann::json answer = {
      {"id", "standin-result"},
      {"utterances",
       {{{"id", "utterance-1"}, {"status", "nomatch"}, {"hypotheses", nlohmann::json::array()}}}}};
  Reply reply;
  reply.body = answer.dump();
  return reply;
}

void SpeechService::setRecordsRequests(bool records) {
  std::lock_guard lock(mutex_);
  // With recording off, requests are still answered but no longer counted, so waitForRequests()
  // can time out although requests arrive.
  recordsRequests_ = records;
}

void SpeechService::enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

std::optional<SpeechService::Reply> SpeechService::nextQueued() {
  std::lock_guard lock(mutex_);
  if (queued_.empty()) return std::nullopt;
  Reply reply = std::move(queued_.front());
  queued_.pop_front();
  return reply;
}

std::vector<SpeechService::Received> SpeechService::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool SpeechService::waitUntil(const std::function<bool(const std::vector<Received>&)>& predicate,
                              double limitSeconds) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with mutex_ held and sees the list itself, not a copy. The result is false
  // when the limit passes first.
  return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                           [&] { return predicate(received_); });
}

bool SpeechService::waitForRequests(size_t complete, double limitSeconds) const {
  return waitUntil(
      [complete](const std::vector<Received>& all) {
        size_t done = 0;
        for (const Received& r : all) done += r.complete ? 1 : 0;
        return done >= complete;
      },
      limitSeconds);
}

// Problems in the structure end the check at once, because later offsets would mean nothing; the
// others are collected so that one reply can name them all.
void SpeechService::check(Received& r, const std::string& contentType) {
  r.problems.clear();
  r.boundary = boundaryOf(contentType);
  if (r.boundary.empty()) {
    r.problems.push_back("no multipart boundary in the Content-Type");
    return;
  }
  if (contentType.find("boundary=\"") == std::string::npos) {
    r.problems.push_back("the boundary is not quoted");
  }
  if (strcasecmp(r.header("Transfer-Encoding").c_str(), "chunked") != 0) {
    r.problems.push_back("the body is not chunked");
  }
  const std::string& body = r.body;
  const std::string delimiter = "--" + r.boundary + "\r\n";
  const std::string footer = "\r\n--" + r.boundary + "--\r\n";
  size_t at = 0;
  std::vector<std::string> order;
  while (true) {
    if (body.compare(at, delimiter.size(), delimiter) != 0) {
      r.problems.push_back("a part does not start with the boundary");
      return;
    }
    at += delimiter.size();
    std::string name, type;
    if (!readPartHeader(body, at, name, type)) {
      r.problems.push_back("a part's header is malformed");
      return;
    }
    order.push_back(name);
    if (name == "audio") {
      r.audioContentType = type;
      if (type != kAudioContentType) r.problems.push_back("unexpected audio type: " + type);
      // Audio has to be the last part. Its bytes are arbitrary, so its end is taken from the end
      // of the body and not searched for.
      break;
    }
    if (type != "application/json") r.problems.push_back("part " + name + " is not JSON");
    const size_t end = body.find("\r\n" + delimiter, at);
    if (end == std::string::npos) {
      r.problems.push_back("part " + name + " does not end");
      return;
    }
    const std::string text = body.substr(at, end - at);
    if (name == "context") {
      r.contextJson = text;
    } else if (name == "parameters") {
      r.parametersJson = text;
    } else {
      r.problems.push_back("unexpected part " + name);
    }
    // Skips the line break but not the delimiter, which the next round expects at `at`.
    at = end + 2;
  }
  if (!((order.size() == 2 && order[0] == "parameters") ||
        (order.size() == 3 && order[0] == "context" && order[1] == "parameters"))) {
    r.problems.push_back("the parts are not in the order [context,] parameters, audio");
  }
  // With exceptions turned off, bad text gives a discarded value. A missing parameters part is an
  // empty string and ends up here as well.
  nlohmann::json parameters = nlohmann::json::parse(r.parametersJson, nullptr, false);
  if (parameters.is_discarded() || !parameters.is_object()) {
    r.problems.push_back("MissingRequiredParameterException: the parameters are not a JSON object");
  } else if (!parameters.contains("serviceParams") ||
             !parameters["serviceParams"].contains("requestId") ||
             !parameters["serviceParams"]["requestId"].is_string()) {
    r.problems.push_back("MissingRequiredParameterException: serviceParams.requestId");
  }
  if (!r.contextJson.empty() &&
      nlohmann::json::parse(r.contextJson, nullptr, false).is_discarded()) {
    r.problems.push_back("the context is not JSON");
  }
  // The size test comes first: it shows that the footer lies wholly after the audio's start, so
  // the subtractions here and below cannot wrap.
  if (body.size() < at + footer.size() ||
      body.compare(body.size() - footer.size(), footer.size(), footer) != 0) {
    r.problems.push_back("the body does not end with the closing boundary");
    return;
  }
  r.audioOffset = at;
  // With audio starting at 300, an 18-byte footer and a body of 1918 bytes, this gives 1600 bytes,
  // which is 20 packets of 80.
  r.audioBytes = body.size() - footer.size() - at;
  if (r.audioBytes % kPacketBytes != 0) {
    r.problems.push_back("the audio is not whole 80-byte packets");
  }
  int error = 0;
  // Separate from the feed's decoder, so checking leaves the recognition's state alone. The
  // unique_ptr destroys it on the early returns too.
  std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(
      opus_decoder_create(16000, 1, &error), opus_decoder_destroy);
  if (!decoder) {
    r.problems.push_back("no Opus decoder");
    return;
  }
  // Room for 60 ms at 16 kHz; a packet holding more makes opus_decode return an error and is
  // reported as not decoding.
  std::vector<opus_int16> pcm(960);
  // Goes through whole packets only; left-over bytes were reported above.
  for (size_t offset = 0; offset + kPacketBytes <= r.audioBytes; offset += kPacketBytes) {
    const auto* packet = reinterpret_cast<const unsigned char*>(body.data() + at + offset);
    int samples = opus_decode(decoder.get(), packet, static_cast<opus_int32>(kPacketBytes),
                              pcm.data(), static_cast<int>(pcm.size()), 0);
    if (samples < 0) {
      r.problems.push_back("packet " + std::to_string(offset / kPacketBytes) + " does not decode");
      return;
    }
    ++r.packets;
    r.decodedSamples += static_cast<size_t>(samples);
  }
}

}  // namespace standin
