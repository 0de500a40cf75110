#pragma once

#include <string>

#include "platform/UserInfo.h"

namespace platform {

// A failure passed or returned as a value: a domain, a numeric code, a localised description and
// a payload. Errors are never thrown; exceptions are only for programming errors.
struct Error {
  std::string domain;
  long code = 0;
  std::string description;
  UserInfo userInfo;

  Error() = default;
  Error(std::string domain, long code, std::string description, UserInfo userInfo = {})
      : domain(std::move(domain)),
        code(code),
        description(std::move(description)),
        userInfo(std::move(userInfo)) {}

  // "Domain code: description", for logs and messages.
  std::string toString() const;
};

// A value or an error, for operations that return either.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}       // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const T& value() const& { return value_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  const Error& error() const { return error_; }

 private:
  T value_{};
  Error error_;
  bool ok_;
};

}  // namespace platform
