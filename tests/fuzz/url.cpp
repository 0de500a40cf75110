// Fuzzes URL parsing and resolution, percent escaping and query-string parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/PercentEncoding.h"
#include "platform/QueryString.h"
#include "platform/Url.h"

using platform::PercentEncoding;
using platform::QueryString;
using platform::Result;
using platform::Url;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The discarded results are called only to show that no accessor fails on a URL that parsed.
void exercise(const Url& url) {
  (void)url.pathComponents();
  (void)url.lastPathComponent();
  (void)url.user();
  (void)url.password();
  (void)url.resourceSpecifier();
  (void)QueryString::parse(url.query());
  // What a URL prints must parse again to the same text.
  std::string text = url.absoluteString();
  Result<Url> again = Url::parse(text);
  // Only an empty text may be refused here.
  check(again.ok() || text.empty());
  if (again.ok()) check(again->absoluteString() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  Result<Url> url = Url::parse(input);
  if (url.ok()) {
    // Parsing must keep the spelling it was given, without normalizing it.
    check(url->absoluteString() == input);
    exercise(*url);
    exercise(url->appendingPathComponent(input));
  }
  // This base has a host, a nested path, parameters and a query, so a relative input has each of
  // them to keep or replace.
  static const Url base = Url::parse("http://a/b/c/d;p?q").value();
  Result<Url> resolved = base.resolve(input);
  if (resolved.ok()) {
    check(resolved->isAbsolute());
    exercise(*resolved);
  }
  if (url.ok() && url->isAbsolute()) {
    Result<Url> self = url->resolve("../x?y#z");
    if (self.ok()) exercise(*self);
  }

  std::string escaped = PercentEncoding::escape(input);
  Result<std::string> back = PercentEncoding::unescape(escaped);
  // Escaping takes any bytes, but unescaping must yield UTF-8: "a b" comes back as it was, while a
  // lone 0xFF byte must be refused on the way back.
  check(back.ok() == PercentEncoding::isValidUtf8(input));
  if (back.ok()) check(*back == input);
  (void)PercentEncoding::unescape(input);
  (void)QueryString::parse(input);
  (void)QueryString::parse(input, false);
  return 0;
}
