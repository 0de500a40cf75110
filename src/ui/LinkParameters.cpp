/*
 * Splits a link into base, parameters and fragment and joins them again without decoding, so that
 * text() on a parsed link gives the input back. For that round trip parse() keeps each separator
 * and tells a missing "=" from an empty value. readName() stands apart: it turns one name into a
 * form meant for comparing.
 */
#include "ui/LinkParameters.h"

#include <algorithm>
#include <cctype>

#include "platform/PercentEncoding.h"

namespace ui {

LinkParameters LinkParameters::parse(const std::string& url) {
  LinkParameters link;
  // A "?" after the "#" belongs to the "#" part.
  size_t hash = url.find('#');
  size_t query = url.substr(0, hash).find('?');
  // npos is the largest size_t, so the smaller of the two is whichever mark exists, and the whole
  // link is the base when neither does.
  size_t baseEnd = std::min(query, hash);
  link.base = url.substr(0, baseEnd);
  if (hash != std::string::npos) link.fragment = url.substr(hash + 1);
  if (query == std::string::npos) return link;
  std::string text =
      url.substr(query + 1, (hash == std::string::npos ? url.size() : hash) - query - 1);
  char separator = '?';
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of("&;", start);
    std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    Parameter parameter;
    parameter.separator = separator;
    size_t equals = piece.find('=');
    parameter.name = piece.substr(0, equals);
    if (equals != std::string::npos) parameter.value = piece.substr(equals + 1);
    // Empty pieces are kept too: "?a&&b" gives "a", a nameless parameter and "b", or text() would
    // lose a "&".
    link.parameters.push_back(std::move(parameter));
    if (end == std::string::npos) break;
    separator = text[end];
    start = end + 1;
  }
  return link;
}

std::string LinkParameters::text() const {
  std::string url = base;
  for (const Parameter& parameter : parameters) {
    url += parameter.separator;
    url += parameter.name;
    if (parameter.value) url += "=" + *parameter.value;
  }
  if (fragment) url += "#" + *fragment;
  return url;
}

std::string LinkParameters::readName(const std::string& name) {
  auto decoded = platform::PercentEncoding::unescape(name);
  std::string read = decoded.ok() ? *decoded : name;
  // A program in C reads a name only up to its first NUL.
  read = read.substr(0, read.find('\0'));
  // Some programs read a "+" as a space, as in a form.
  std::replace(read.begin(), read.end(), '+', ' ');
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  // Trimming comes after the "+" replacement, so "+attach" also reads as "attach".
  read.erase(read.begin(), std::find_if(read.begin(), read.end(), notSpace));
  read.erase(std::find_if(read.rbegin(), read.rend(), notSpace).base(), read.end());
  std::transform(read.begin(), read.end(), read.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return read;
}

}  // namespace ui
