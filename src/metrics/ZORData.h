#pragma once

#include <cstdint>
#include <string>

// Bytes of an encoded batch with the time it was enqueued attached (0 until set). Not locked:
// one thread at a time.
class ZORData {
 public:
  ZORData() = default;
  explicit ZORData(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }

  // Replaces any timestamp attached before.
  void setTimestamp(int64_t millis) { timestamp_ = millis; }
  int64_t timestamp() const { return timestamp_; }

 private:
  std::string bytes_;
  int64_t timestamp_ = 0;
};
