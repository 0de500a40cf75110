/*
 * Puts a prebuilt multipart header in front of an audio stream, so a reader sees one continuous
 * request body. create() builds the header once; read() serves it piece by piece, counting the
 * bytes sent, and then passes each call to the inner stream. The closing boundary is only built
 * here: read() does not append it, so it has to arrive through the inner stream.
 */
#include "speech/KFMultipartInputStream.h"

#include <algorithm>
#include <cstring>

std::shared_ptr<KFMultipartInputStream> KFMultipartInputStream::create(
    std::shared_ptr<platform::InputStream> inner, const std::string& boundary,
    const std::string& contentType, const std::string& requestParametersPart,
    const std::optional<std::string>& contextPart) {
  if (!inner || requestParametersPart.empty() || boundary.empty() || contentType.empty()) {
    return nullptr;
  }
  std::shared_ptr<KFMultipartInputStream> stream(new KFMultipartInputStream());
  stream->mBoundary = boundary;
  stream->recordedAudioInputStream_ = std::move(inner);
  // The boundary must already be stored, because the header and footer builders read it from the
  // member.
  stream->mHeaderData =
      stream->headerDataWithRequestParametersPart(requestParametersPart, contextPart, contentType);
  stream->mFooterData = stream->footerData();
  return stream;
}

// The leading line break ends the audio part, whose bytes carry none of their own.
std::string KFMultipartInputStream::footerData() const { return "\r\n--" + mBoundary + "--\r\n"; }

std::string KFMultipartInputStream::headerDataWithRequestParametersPart(
    const std::string& parameters, const std::optional<std::string>& context,
    const std::string& contentType) const {
  auto jsonPart = [this](const char* name, const std::string& text) {
    return "--" + mBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\nContent-Type: application/json\r\n\r\n" + text + "\r\n";
  };
  std::string header;
  if (context) header += jsonPart("context", *context);
  header += jsonPart("parameters", parameters);
  header += "--" + mBoundary + "\r\nContent-Disposition: form-data; name=\"audio\"\r\n" +
            "Content-Type: " + contentType + "\r\n\r\n";
  return header;
}

platform::StreamStatus KFMultipartInputStream::streamStatus() const {
  return recordedAudioInputStream_->streamStatus();
}

long KFMultipartInputStream::read(uint8_t* buffer, size_t maxLength) {
  const uint64_t sent = mNumOfHeaderBytesSent.load();
  if (sent < mHeaderData.size()) {
    // A 300-byte header read with a 128-byte buffer comes out as 128, 128 and 44 bytes; the last
    // read stays short, and audio starts with the next one.
    const size_t count = std::min<size_t>(mHeaderData.size() - sent, maxLength);
    std::memcpy(buffer, mHeaderData.data() + sent, count);
    mNumOfHeaderBytesSent.store(sent + count);
    return static_cast<long>(count);
  }
  return recordedAudioInputStream_->read(buffer, maxLength);
}

bool KFMultipartInputStream::hasBytesAvailable() const {
  // Unsent header bytes count as available, so reading can start before any audio has been
  // recorded.
  if (mNumOfHeaderBytesSent.load() < mHeaderData.size()) return true;
  return recordedAudioInputStream_->hasBytesAvailable();
}
