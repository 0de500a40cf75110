#include "platform/Url.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct ParseCase {
  const char* text;
  const char* scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  const char* host;
  std::optional<int> port;
  const char* path;
  std::vector<std::string> components;
  const char* query;
  const char* fragment;
  const char* resourceSpecifier;
};

TEST(UrlTest, ParsesComponents) {
  const ParseCase cases[] = {
      {"https://user:pa%20ss@Example.com:8443/a/b%20c/?x=1&y=2#frag",
       "https",
       "user",
       "pa ss",
       "Example.com",
       8443,
       "/a/b%20c/",
       {"/", "a", "b c"},
       "x=1&y=2",
       "frag",
       "//user:pa%20ss@Example.com:8443/a/b%20c/?x=1&y=2#frag"},
      {"http://[::1]:8080/x",
       "http",
       std::nullopt,
       std::nullopt,
       "::1",
       8080,
       "/x",
       {"/", "x"},
       "",
       "",
       "//[::1]:8080/x"},
      {"http://[2001:db8::7]",
       "http",
       std::nullopt,
       std::nullopt,
       "2001:db8::7",
       std::nullopt,
       "",
       {},
       "",
       "",
       "//[2001:db8::7]"},
      {"obid:some%20id%22",
       "obid",
       std::nullopt,
       std::nullopt,
       "",
       std::nullopt,
       "some%20id%22",
       {"some id\""},
       "",
       "",
       "some%20id%22"},
      {"tel:555-1234",
       "tel",
       std::nullopt,
       std::nullopt,
       "",
       std::nullopt,
       "555-1234",
       {"555-1234"},
       "",
       "",
       "555-1234"},
      {"zub://query/?question=what+time",
       "zub",
       std::nullopt,
       std::nullopt,
       "query",
       std::nullopt,
       "/",
       {"/"},
       "question=what+time",
       "",
       "//query/?question=what+time"},
      {"zub://query?question=x",
       "zub",
       std::nullopt,
       std::nullopt,
       "query",
       std::nullopt,
       "",
       {},
       "question=x",
       "",
       "//query?question=x"},
      {"file:///etc/hosts",
       "file",
       std::nullopt,
       std::nullopt,
       "",
       std::nullopt,
       "/etc/hosts",
       {"/", "etc", "hosts"},
       "",
       "",
       "///etc/hosts"},
      {"http://h:/p",
       "http",
       std::nullopt,
       std::nullopt,
       "h",
       std::nullopt,
       "/p",
       {"/", "p"},
       "",
       "",
       "//h:/p"},
      {"http://user@h/%7Euser//x",
       "http",
       "user",
       std::nullopt,
       "h",
       std::nullopt,
       "/%7Euser//x",
       {"/", "~user", "x"},
       "",
       "",
       "//user@h/%7Euser//x"},
      {"relative/path?q#",
       "",
       std::nullopt,
       std::nullopt,
       "",
       std::nullopt,
       "relative/path",
       {"relative", "path"},
       "q",
       "",
       "relative/path?q#"},
      {"mailto:a@b.example",
       "mailto",
       std::nullopt,
       std::nullopt,
       "",
       std::nullopt,
       "a@b.example",
       {"a@b.example"},
       "",
       "",
       "a@b.example"},
      {"https://h/ct/abc?u=http%3A%2F%2Fx",
       "https",
       std::nullopt,
       std::nullopt,
       "h",
       std::nullopt,
       "/ct/abc",
       {"/", "ct", "abc"},
       "u=http%3A%2F%2Fx",
       "",
       "//h/ct/abc?u=http%3A%2F%2Fx"},
      {"http://h/%FF",
       "http",
       std::nullopt,
       std::nullopt,
       "h",
       std::nullopt,
       "/%FF",
       {"/", "%FF"},
       "",
       "",
       "//h/%FF"},  // not UTF-8: the segment stays as written
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Url> url = Url::parse(c.text);
    ASSERT_TRUE(url.ok()) << url.error().description;
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->isAbsolute(), std::string(c.scheme) != "");
    EXPECT_EQ(url->user(), c.user);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->pathComponents(), c.components);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->resourceSpecifier(), c.resourceSpecifier);
    EXPECT_EQ(url->absoluteString(), c.text);
  }
}

TEST(UrlTest, LastPathComponentAndPresenceOfQueryAndFragment) {
  EXPECT_EQ(Url::parse("zub://query/")->lastPathComponent(), "/");
  EXPECT_EQ(Url::parse("zub://query")->lastPathComponent(), "");
  EXPECT_EQ(Url::parse("http://h/a/b%2Fc")->lastPathComponent(), "b/c");
  EXPECT_TRUE(Url::parse("http://h/?")->hasQuery());
  EXPECT_FALSE(Url::parse("http://h/")->hasQuery());
  EXPECT_TRUE(Url::parse("http://h/#")->hasFragment());
  EXPECT_TRUE(Url::parse("http://h")->hasAuthority());
  EXPECT_FALSE(Url::parse("obid:x")->hasAuthority());
}

TEST(UrlTest, RejectsTextThatIsNoUrl) {
  const char* bad[] = {
      "",
      "http://exa mple.com/",
      "http://h/a b",
      " http://h/",
      "http://h/<x>",
      "http://h/{x}|",
      "http://h/a\\b",
      "http://h/\"q\"",
      "http://h/\xc3\xbc",
      "http://h/\x01",
      "http://h:99999/",
      "http://h:123456/",
      "http://h:80a/",
      "http://h:-1/",
      "http://[::1/",
      "http://[zz::1]/",
      "http://[::1]x/",
      "http://[]/",
      "http://h^/",
      "http://h/#a#b",
      "http://h/%zz",
      "http://h/%4",
      "http://h/?%",
      "http://us er@h/",
      "ht tp://x",
      "1http://x",
      "://x",
      ":",
      "a:b:c/d:e%",
  };
  for (const char* text : bad) {
    Result<Url> url = Url::parse(text);
    EXPECT_FALSE(url.ok()) << text;
    if (!url.ok()) {
      EXPECT_EQ(url.error().code, Url::kInvalid) << text;
    }
  }
  // A relative reference may not carry ":" in its first segment.
  EXPECT_FALSE(Url::parse("1a:b").ok());
  EXPECT_TRUE(Url::parse("./1a:b").ok());
}

// A query read a part at a time may hold a "%" that starts no escape; nothing else is let by.
TEST(UrlTest, ALenientQueryKeepsStrayPercentSignsAndNothingElse) {
  struct Case {
    const char* text;
    bool strict;
    bool lenient;
  };
  const Case cases[] = {
      {"zub://query/ask?question=Hi&ref=50%", false, true},
      {"zub://query/ask?question=Hi&ref=%zz&x=%4", false, true},
      {"zub://query/ask?question=%E2%82%AC", true, true},
      {"zub://query/ask?question=a b", false, false},       // a space is never in a URL
      {"zub://query/ask?question=\xc3\xa9", false, false},  // nor a raw byte
      {"zub://query/a%zz?question=Hi", false, false},       // the path stays strict
      {"zub://query/ask?question=Hi#top%", false, false},   // and so does the fragment
      {"zub://que%ry/ask?question=Hi", false, false},       // and the host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Url::parse(c.text).ok(), c.strict);
    Result<Url> lenient = Url::parseWithLenientQuery(c.text);
    ASSERT_EQ(lenient.ok(), c.lenient);
    if (c.lenient) {
      EXPECT_EQ(lenient->absoluteString(), c.text);
      EXPECT_EQ(lenient->host(), "query");
    }
  }
}

TEST(UrlTest, ResolvesReferencesAsInTheStandardExamples) {
  Result<Url> base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* reference;
    const char* target;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      {"https://other.example:8443/next", "https://other.example:8443/next"},
  };
  for (const Case& c : cases) {
    Result<Url> target = base->resolve(c.reference);
    ASSERT_TRUE(target.ok()) << c.reference;
    EXPECT_EQ(target->absoluteString(), c.target) << c.reference;
  }
}

TEST(UrlTest, ResolveFailsCleanly) {
  EXPECT_EQ(Url::parse("relative/x")->resolve("y").error().code, Url::kNotAbsolute);
  EXPECT_EQ(Url::parse("http://h/")->resolve("http://bad host/").error().code, Url::kInvalid);
  EXPECT_EQ(Url::parse("http://h")->resolve("x")->absoluteString(), "http://h/x");
}

TEST(UrlTest, AppendsAnEscapedPathComponent) {
  EXPECT_EQ(Url::parse("https://tts.example:443")
                ->appendingPathComponent("CreateSpeech")
                .absoluteString(),
            "https://tts.example:443/CreateSpeech");
  EXPECT_EQ(Url::parse("https://h/base/")->appendingPathComponent("a b/c").absoluteString(),
            "https://h/base/a%20b%2Fc");
  EXPECT_EQ(Url::parse("https://h/base?x=1")->appendingPathComponent("m").absoluteString(),
            "https://h/base/m?x=1");
}

}  // namespace
}  // namespace platform
