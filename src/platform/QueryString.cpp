/*
 * Walks the query once, cutting it at each separator and each part at its first equals sign. Both
 * halves get their plus signs replaced, when asked, and then go through PercentEncoding::unescape;
 * a pair is added only if both decode.
 */
#include "platform/QueryString.h"

#include <algorithm>

#include "platform/PercentEncoding.h"

namespace platform {

QueryString::Pairs QueryString::parse(std::string_view query, bool plusAsSpace,
                                      std::vector<std::string>* leftOut) {
  Pairs pairs;
  size_t start = 0;
  // `start` may equal size(), which gives one last empty part; end + 1 then passes size() and ends
  // the loop. An empty query takes this single round and gives no pairs.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    size_t equals = part.find('=');
    std::string name(part.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : part.substr(equals + 1));
    if (plusAsSpace) {
      std::replace(name.begin(), name.end(), '+', ' ');
      std::replace(value.begin(), value.end(), '+', ' ');
    }
    Result<std::string> decodedName = PercentEncoding::unescape(name);
    Result<std::string> decodedValue = PercentEncoding::unescape(value);
    if (!decodedName || !decodedValue) {
      if (leftOut != nullptr)
        leftOut->push_back(decodedName ? std::move(decodedName).value() : name);
      continue;
    }
    pairs.emplace_back(std::move(decodedName).value(), std::move(decodedValue).value());
  }
  return pairs;
}

}  // namespace platform
