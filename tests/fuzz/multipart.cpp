// Fuzzes the recognition request's multipart body: for any parts and any pattern of read sizes,
// the bytes read are the header, then the audio exactly as the inner stream gave it; no read mixes
// the two, and the header names each part once with the boundary before it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/InputStream.h"
#include "speech/KFMultipartInputStream.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Audio already captured: every byte is available at once, then the stream is at its end.
class BufferedInputStream : public platform::InputStream {
 public:
  explicit BufferedInputStream(std::string bytes) : bytes_(std::move(bytes)) {}

  void open() override { status_ = platform::StreamStatus::Open; }
  void close() override { status_ = platform::StreamStatus::Closed; }
  platform::StreamStatus streamStatus() const override {
    if (status_ == platform::StreamStatus::Open && at_ == bytes_.size()) {
      return platform::StreamStatus::AtEnd;
    }
    return status_;
  }
  long read(uint8_t* buffer, size_t maxLength) override {
    if (status_ != platform::StreamStatus::Open) return -1;
    size_t count = std::min(maxLength, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }
  bool hasBytesAvailable() const override {
    return status_ == platform::StreamStatus::Open && at_ < bytes_.size();
  }
  void setReadabilityHandler(std::function<void()>) override {}

 private:
  std::string bytes_;
  size_t at_ = 0;
  platform::StreamStatus status_ = platform::StreamStatus::NotOpen;
};

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string boundary = input.ConsumeRandomLengthString(80);
  const std::string contentType = input.ConsumeRandomLengthString(80);
  const std::string parameters = input.ConsumeRandomLengthString(400);
  std::optional<std::string> context;
  if (input.ConsumeBool()) context = input.ConsumeRandomLengthString(400);
  const std::string audio = input.ConsumeRandomLengthString(2000);

  auto inner = std::make_shared<BufferedInputStream>(audio);
  auto stream = KFMultipartInputStream::create(inner, boundary, contentType, parameters, context);
  check((stream != nullptr) == (!boundary.empty() && !contentType.empty() && !parameters.empty()));
  if (!stream) return 0;

  const std::string& header = stream->headerData();
  const std::string dashes = "--" + boundary + "\r\n";
  check(header.compare(0, dashes.size(), dashes) == 0);
  check(header.find("name=\"parameters\"") != std::string::npos);
  check(header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0);
  check(stream->footerData() == "\r\n--" + boundary + "--\r\n");
  // Each part's text is followed by CRLF, so a text ending in "--" and the boundary also makes a
  // delimiter: only texts that hold none, even with that CRLF, leave the count exact.
  auto holdsNoDelimiter = [&](const std::string& text) {
    return (text + "\r\n").find(dashes) == std::string::npos;
  };
  if (boundary.find('\r') == std::string::npos && holdsNoDelimiter(parameters) &&
      (!context || holdsNoDelimiter(*context)) && holdsNoDelimiter(contentType)) {
    check(count(header, dashes) == (context ? 3u : 2u));
  }

  stream->open();
  std::string body;
  uint8_t buffer[512];
  // Each turn uses up input or drains the stream, so this ends.
  while (stream->hasBytesAvailable()) {
    const size_t want = input.ConsumeIntegralInRange<size_t>(0, sizeof buffer);
    const size_t before = body.size();
    long got = stream->read(buffer, want);
    check(got >= 0 && static_cast<size_t>(got) <= want);
    body.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    // A read lies wholly in the header or wholly in the audio.
    check(before >= header.size() || body.size() <= header.size());
    if (want == 0 && input.remaining_bytes() == 0) {
      // Nothing left to choose read sizes from: drain in whole buffers.
      while (stream->hasBytesAvailable()) {
        got = stream->read(buffer, sizeof buffer);
        check(got > 0);
        body.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
      }
    }
  }
  check(!stream->hasBytesAvailable());
  check(body == header + audio);
  check(stream->streamStatus() == platform::StreamStatus::AtEnd);
  stream->close();
  check(stream->read(buffer, sizeof buffer) == -1);
  return 0;
}
