/*
 * Collects the body of one streamed answer and reports its outcome. Events reach it per task, and
 * those that do not match the identifier recorded by setOriginalConnection are dropped, so that
 * call has to come before the connection's first event. A response stores the status and empties
 * the buffer, data fills it, and didFinish or didFail empties it into handleResponseWithData.
 * There a failure, a status other than 200 or an unparsable body goes to the delegate alone, while
 * a parsed answer reaches the delegate and then the request.
 */
#include "speech/KFStreamingConnectionOrchestrator.h"

#include "speech/KFError.h"

namespace {

// Valid UTF-8 text (the answer body is quoted only when it is text).
bool isUtf8(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra;
    if (c < 0x80) {
      // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
      // follows; 0xE2 >> 4 is 14, so two; 0xF0 >> 3 is 30, so three.
      extra = 0;
    } else if ((c >> 5) == 6) {
      extra = 1;
    } else if ((c >> 4) == 14) {
      extra = 2;
    } else if ((c >> 3) == 30) {
      extra = 3;
    } else {
      return false;
    }
    // Rejects a sequence cut off by the end of the text: a two-byte lead in the last position has
    // n - i = 1, which is not more than extra = 1. Since i < n, the subtraction cannot wrap.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::shared_ptr<KFStreamingConnectionOrchestrator> KFStreamingConnectionOrchestrator::create(
    std::shared_ptr<KFSpeechRequest> request) {
  if (!request) return nullptr;
  return std::shared_ptr<KFStreamingConnectionOrchestrator>(
      new KFStreamingConnectionOrchestrator(std::move(request)));
}

void KFStreamingConnectionOrchestrator::setOriginalConnection(
    const std::shared_ptr<platform::HttpTask>& connection) {
  // A separate flag is needed because identifier 0 is also stored for a null connection; without
  // it, a task numbered 0 would match. After a null connection no event counts.
  hasOriginal_ = connection != nullptr;
  originalIdentifier_ = connection ? connection->identifier() : 0;
}

bool KFStreamingConnectionOrchestrator::isOriginal(const platform::HttpTask& task) const {
  return hasOriginal_ && task.identifier() == originalIdentifier_;
}

bool KFStreamingConnectionOrchestrator::allowServer(const platform::ServerTrust& trust) {
  auto delegate = delegate_.lock();
  return !delegate || delegate->allowRequestForURLConnection(trust);
}

void KFStreamingConnectionOrchestrator::didReceiveResponse(platform::HttpTask& task,
                                                           const platform::HttpResponse& response) {
  if (!isOriginal(task)) return;
  mStreamingResponseStatusCode = static_cast<uint64_t>(response.statusCode);
  mStreamingResponseData.clear();
}

void KFStreamingConnectionOrchestrator::didReceiveData(platform::HttpTask& task,
                                                       const std::string& data) {
  if (!isOriginal(task)) return;
  // The inner min keeps the unsigned subtraction from wrapping. With 1,048,000 bytes held and
  // 1,000 arriving, room is 576, so 576 bytes are appended and the rest is dropped without an
  // error here.
  const size_t room =
      kMaxResponseBytes - std::min(kMaxResponseBytes, mStreamingResponseData.size());
  mStreamingResponseData.append(data, 0, std::min(room, data.size()));
}

void KFStreamingConnectionOrchestrator::didFinish(platform::HttpTask& task) {
  if (!isOriginal(task)) return;
  std::string data;
  // The body moves to a local, so the member is already empty when the delegate and the request
  // are called.
  data.swap(mStreamingResponseData);
  handleResponseWithData(data, nullptr);
}

void KFStreamingConnectionOrchestrator::didFail(platform::HttpTask& task,
                                                const platform::Error& error) {
  if (!isOriginal(task)) return;
  platform::Error failure =
      KFError::connectionFailed(static_cast<int32_t>(error.code), error.description);
  std::string data;
  // The partial body is passed along, but the error branch of handleResponseWithData returns
  // before looking at it.
  data.swap(mStreamingResponseData);
  handleResponseWithData(data, &failure);
}

void KFStreamingConnectionOrchestrator::handleResponseWithData(const std::string& data,
                                                               const platform::Error* error) {
  auto delegate = delegate_.lock();
  if (error != nullptr) {
    if (delegate) delegate->didHaveError(*error);
    return;
  }
  // The status is the last one stored, so an answer that finishes before any response arrived has
  // 0 and takes the error path.
  const long status = static_cast<long>(mStreamingResponseStatusCode);
  if (status != 200) {
    const bool text = isUtf8(data);
    platform::Error mapped;
    // The exception name is searched for anywhere in the body, and the first match wins if both
    // names occur.
    if (text && data.find("MissingRequiredParameterException") != std::string::npos) {
      mapped = KFError::missingParameter(status, data);
    } else if (text && data.find("RequestExpiredException") != std::string::npos) {
      mapped = KFError::requestExpired(status);
    } else {
      // A body that is not UTF-8 is replaced by an empty string, so raw bytes do not end up in the
      // error.
      mapped = KFError::unexpectedStatus(status, text ? data : std::string());
    }
    if (delegate) delegate->didHaveError(mapped);
    return;
  }
  // With exceptions turned off, bad JSON, including an empty body, gives a discarded value instead
  // of a throw.
  nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
  if (parsed.is_discarded()) {
    if (delegate) delegate->didHaveError(KFError::responseNotJSON());
    return;
  }
  if (delegate) delegate->didFinish();
  if (mRequest) mRequest->handleResult(parsed);
}
