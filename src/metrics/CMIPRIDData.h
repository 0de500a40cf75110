#pragma once

#include <optional>
#include <string>

// The product identifiers of a page hit. Not locked: one thread at a time.
class CMIPRIDData {
 public:
  const std::optional<std::string>& groupingPRID() const { return groupingPRID_; }
  void setGroupingPRID(std::optional<std::string> value) { groupingPRID_ = std::move(value); }
  const std::optional<std::string>& productGLID() const { return productGLID_; }
  void setProductGLID(std::optional<std::string> value) { productGLID_ = std::move(value); }

 private:
  std::optional<std::string> groupingPRID_;
  std::optional<std::string> productGLID_;
};
