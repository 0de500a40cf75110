#pragma once

#include <stdexcept>
#include <string>

// Raised for a programming error in a metrics configuration: a pipeline value outside its
// bounds. name() is the check that failed; what() the reason.
class ZORConfigurationException : public std::logic_error {
 public:
  ZORConfigurationException(std::string name, const std::string& reason)
      : std::logic_error(reason), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  std::string reason() const { return what(); }

 private:
  std::string name_;
};
