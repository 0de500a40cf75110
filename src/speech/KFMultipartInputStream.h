#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputStream.h"

// The body of the streamed recognition request: the multipart header (an optional "context"
// part, the "parameters" part and the head of the "audio" part), then every byte of the inner
// stream, which the speech client feeds with encoded audio and, at the end, the closing
// boundary. A read never mixes header and inner bytes. Status, opening, closing and the
// readability handler are the inner stream's. Read on one thread (the network thread); the
// inner stream is fed on another.
class KFMultipartInputStream : public platform::InputStream {
 public:
  // nullptr unless `inner` is set and the parameters text, the boundary and the content type
  // are all non-empty.
  static std::shared_ptr<KFMultipartInputStream> create(
      std::shared_ptr<platform::InputStream> inner, const std::string& boundary,
      const std::string& contentType, const std::string& requestParametersPart,
      const std::optional<std::string>& contextPart);

  // CRLF "--" boundary "--" CRLF.
  std::string footerData() const;
  // Rows of the header: the context part (when given), the parameters part, the audio part's
  // head.
  std::string headerDataWithRequestParametersPart(const std::string& parameters,
                                                  const std::optional<std::string>& context,
                                                  const std::string& contentType) const;
  const std::string& headerData() const { return mHeaderData; }
  const std::shared_ptr<platform::InputStream>& recordedAudioInputStream() const {
    return recordedAudioInputStream_;
  }

  void open() override { recordedAudioInputStream_->open(); }
  void close() override { recordedAudioInputStream_->close(); }
  platform::StreamStatus streamStatus() const override;
  long read(uint8_t* buffer, size_t maxLength) override;
  bool hasBytesAvailable() const override;
  void setReadabilityHandler(std::function<void()> handler) override {
    recordedAudioInputStream_->setReadabilityHandler(std::move(handler));
  }

 private:
  KFMultipartInputStream() = default;

  std::string mBoundary;
  std::string mHeaderData;
  std::string mFooterData;
  std::atomic<uint64_t> mNumOfHeaderBytesSent{0};
  std::shared_ptr<platform::InputStream> recordedAudioInputStream_;
};
