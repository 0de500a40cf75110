#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace platform {

// A string-keyed payload of notifications and errors. Each value is either JSON data or a handle
// to a shared object (read back with its exact type). Not synchronised: copy it across threads.
//
//   UserInfo info;
//   info.set("requestId", "abc");
//   info.setObject("event", event);              // std::shared_ptr<MetricEvent>
//   auto e = info.object<MetricEvent>("event");  // nullptr when absent or of another type
class UserInfo {
 public:
  void set(const std::string& key, nlohmann::json value) { values_[key] = std::move(value); }

  template <class T>
  void setObject(const std::string& key, std::shared_ptr<T> object) {
    values_[key] = std::any(std::move(object));
  }

  bool contains(const std::string& key) const { return values_.count(key) != 0; }
  void remove(const std::string& key) { values_.erase(key); }
  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }

  // The JSON value under `key`, or nullptr when absent or when the key holds an object handle.
  const nlohmann::json* json(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return nullptr;
    return std::get_if<nlohmann::json>(&it->second);
  }

  // The string under `key`, if it is a JSON string.
  std::optional<std::string> string(const std::string& key) const {
    const nlohmann::json* value = json(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  // The object under `key` when it was stored as std::shared_ptr<T>; nullptr otherwise.
  template <class T>
  std::shared_ptr<T> object(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return nullptr;
    const std::any* held = std::get_if<std::any>(&it->second);
    if (held == nullptr) return nullptr;
    const auto* typed = std::any_cast<std::shared_ptr<T>>(held);
    return typed ? *typed : nullptr;
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const auto& [key, value] : values_) result.push_back(key);
    return result;
  }

 private:
  std::map<std::string, std::variant<nlohmann::json, std::any>> values_;
};

}  // namespace platform
