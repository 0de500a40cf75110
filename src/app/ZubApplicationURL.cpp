/*
 * Turns text into a checked application URL or an error. The text is parsed as a URL, its scheme
 * and host decide whether a question is looked for, and the query parts then supply it.
 */
#include "app/ZubApplicationURL.h"

#include <algorithm>
#include <vector>

#include "platform/QueryString.h"
#include "platform/Url.h"

namespace {

constexpr const char* kQuestion = "question";

}  // namespace

platform::Result<ZubApplicationURL> ZubApplicationURL::parse(std::string_view text) {
  platform::Result<platform::Url> url = platform::Url::parseWithLenientQuery(text);
  if (!url || url->scheme() != "zub") {
    return platform::Error(kErrorDomain, kNotZubURL, "not a zub URL");
  }
  ZubApplicationURL result;
  // Still a success: the URL is valid but asks nothing.
  if (url->host() != "query" || url->path().empty()) return result;
  std::vector<std::string> leftOut;
  platform::QueryString::Pairs pairs = platform::QueryString::parse(url->query(), true, &leftOut);
  // One unreadable question refuses the URL, even if another one is readable.
  if (std::find(leftOut.begin(), leftOut.end(), kQuestion) != leftOut.end()) {
    return platform::Error(kErrorDomain, kUnreadableQuestion,
                           "the question of this zub URL is not readable text (a bad % escape, "
                           "or bytes that are not UTF-8)");
  }
  // A later part of the same name wins over an earlier one.
  for (auto& [name, value] : pairs) {
    if (name == kQuestion) result.question_ = std::move(value);
  }
  // With "question=a&question=" the empty last part wins, so nothing is asked.
  if (result.question_ && result.question_->empty()) result.question_.reset();
  return result;
}
