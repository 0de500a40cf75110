#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

// A URL of the application's own "zub" scheme, as another program, the command line or a link
// in an answer hands it over: "zub://query/<path>?question=<text>" asks <text>, and any other
// "zub" URL asks nothing (a plain "zub://" only brings the window to the front). The query is
// read a part at a time, so a part with a bad escape in another parameter ("ref=50%") costs only
// that part; but a "question" that cannot be read (a bad escape, or bytes that are no UTF-8 text)
// makes the whole URL refused, so that whoever sent it can say so instead of nothing happening.
// An immutable value; any thread.
//
//   platform::Result<ZubApplicationURL> url = ZubApplicationURL::parse(text);
//   if (!url) std::fprintf(stderr, "zub: %s: %s\n", url.error().description.c_str(), text);
//   else if (url->question()) ask(*url->question());
class ZubApplicationURL {
 public:
  static constexpr const char* kErrorDomain = "ZubApplicationURL";
  enum Code : long {
    kNotZubURL = 1,           // no URL, or not of the scheme "zub"
    kUnreadableQuestion = 2,  // its "question" does not decode to UTF-8 text
  };

  // The URL read from `text`; the error's description says why it is refused (without the text,
  // which may come from anywhere: the caller names it where that is safe).
  static platform::Result<ZubApplicationURL> parse(std::string_view text);

  // The question it asks: a non-empty "question" of a URL of the host "query" with a non-empty
  // path; nothing for every other "zub" URL.
  const std::optional<std::string>& question() const { return question_; }

 private:
  std::optional<std::string> question_;
};
