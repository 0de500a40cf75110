#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Parsing of URL query strings ("a=1&b=two+words&c=%3F") into name/value pairs. Any thread.
class QueryString {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // The pairs in their order of appearance, repeated names kept. The text is split at every
  // "&"; empty parts are skipped; a part without "=" is a name with the empty value; otherwise the
  // name ends at the first "=" and the value keeps any further "=". In name and value "+" becomes a
  // space (when `plusAsSpace`) before the percent escapes are decoded, so "%2B" stays a "+". A part
  // whose name or value has a bad escape or is not valid UTF-8 is left out; the others stay. The
  // names of the parts left out go to `leftOut` (when given): decoded, or as written when the
  // name itself does not decode.
  static Pairs parse(std::string_view query, bool plusAsSpace = true,
                     std::vector<std::string>* leftOut = nullptr);
};

}  // namespace platform
