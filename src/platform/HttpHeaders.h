#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// An ordered list of HTTP header fields. Names compare without regard to case; the order of
// insertion is the order on the wire. Not synchronised: copy it across threads.
//
//   HttpHeaders headers;
//   headers.set("Content-Type", "application/json");
//   headers.set("content-type", "text/plain");   // replaces the first, keeps its place
//   headers.add("Accept", "a");                   // add() keeps repeated fields
class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields);

  // Replaces the value of the first field of that name (removing later ones of the same name)
  // or appends a new field.
  void set(std::string_view name, std::string_view value);
  // Appends a field, even when one of that name exists.
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  // The value of the first field of that name.
  std::optional<std::string> value(std::string_view name) const;
  bool contains(std::string_view name) const { return value(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

  static bool namesEqual(std::string_view a, std::string_view b);

 private:
  std::vector<Field> fields_;
};

}  // namespace platform
