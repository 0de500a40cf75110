#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The signed-in customer: an identifier and how the service is to translate it. Immutable; any
// thread.
class KFCustomer {
 public:
  // The name of a translation kind: "NO_TRANSLATION" (0), "DIRECTED_ID" (1), none otherwise.
  static std::optional<std::string> stringWithKFTranslateToObfuscatedCustomerIdFrom(int64_t kind) {
    if (kind == 0) return "NO_TRANSLATION";
    if (kind == 1) return "DIRECTED_ID";
    return std::nullopt;
  }

  // nullptr when the identifier is absent or empty.
  static std::shared_ptr<const KFCustomer> create(const std::optional<std::string>& identifier,
                                                  int64_t translateToObfuscatedCustomerIdFrom = 0) {
    if (!identifier || identifier->empty()) return nullptr;
    return std::shared_ptr<const KFCustomer>(new KFCustomer(
        *identifier,
        stringWithKFTranslateToObfuscatedCustomerIdFrom(translateToObfuscatedCustomerIdFrom)));
  }

  const std::string& identifier() const { return identifier_; }
  const std::optional<std::string>& translateToObfuscatedCustomerIdFrom() const {
    return translation_;
  }

 private:
  KFCustomer(std::string identifier, std::optional<std::string> translation)
      : identifier_(std::move(identifier)), translation_(std::move(translation)) {}

  std::string identifier_;
  std::optional<std::string> translation_;
};
