#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The named values of a metric event: a small map from name to value kept in the order names
// were first added. An event holds a handful of names, so a flat array searched from the front
// beats a tree, and clearing keeps its storage for the next recording. Not locked.
template <class T>
class ZORNameMap {
 public:
  using value_type = std::pair<std::string, T>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == name) return it;
    }
    return entries_.end();
  }
  const_iterator find(std::string_view name) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == name) return it;
    }
    return entries_.end();
  }
  size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  // The value of `name`; throws std::out_of_range when there is none.
  const T& at(std::string_view name) const {
    auto found = find(name);
    if (found == end()) throw std::out_of_range("no value named " + std::string(name));
    return found->second;
  }
  // The value of `name`, added with `initial` when missing.
  T& findOrAdd(std::string_view name, T initial = T{}) {
    auto found = find(name);
    if (found != end()) return found->second;
    return addMissing(name, std::move(initial));
  }
  // Adds `name`, which the caller knows to be missing.
  T& addMissing(std::string_view name, T value) {
    if (entries_.capacity() == 0) entries_.reserve(kFirstCapacity);
    return entries_.emplace_back(std::string(name), std::move(value)).second;
  }
  // Forgets `name`; the order of the others stays.
  void erase(std::string_view name) {
    auto found = find(name);
    if (found != end()) entries_.erase(found);
  }

 private:
  // Room for a typical event's names in one allocation.
  static constexpr size_t kFirstCapacity = 8;

  std::vector<value_type> entries_;
};
