/*
 * Checks percent-escaping in both directions and the parsing of query strings. Unescaping is
 * strict and reports an error for a malformed escape or for bytes that are not UTF-8; parsing is
 * lenient and drops just the pair that fails, naming it if asked. Only the parser turns "+" into a
 * space, and that can be switched off.
 */
#include "platform/PercentEncoding.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/QueryString.h"

namespace platform {
namespace {

TEST(PercentEncodingTest, EscapesEverythingOutsideTheUnreservedSet) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // Escaping works on UTF-8 bytes, so ü, two bytes long, becomes the two escapes %C3%BC. Each row
  // is also decoded again and must give back the text.
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"+/=", "%2B%2F%3D"},  // a Base64 signature
      {"2014-01-01T10:00:00Z", "2014-01-01T10%3A00%3A00Z"},
      {"!*'();:@&=$,/?%#[]\"", "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%25%23%5B%5D%22"},
      {"\xc3\xbc\xe2\x82\xac", "%C3%BC%E2%82%AC"},  // ü €
      {"[phone number: [\"5551234\"]]", "%5Bphone%20number%3A%20%5B%225551234%22%5D%5D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncoding::escape(c.text), c.escaped) << c.text;
    Result<std::string> back = PercentEncoding::unescape(c.escaped);
    ASSERT_TRUE(back.ok()) << c.escaped;
    EXPECT_EQ(*back, c.text);
  }
  // The explicit length keeps the zero byte, where a plain C string would end after "a".
  EXPECT_EQ(PercentEncoding::escape(std::string("a\0b", 3)), "a%00b");
}

TEST(PercentEncodingTest, UnescapesEitherCaseAndLeavesOtherTextAlone) {
  EXPECT_EQ(*PercentEncoding::unescape("%3f%3F+x"), "??+x");
  EXPECT_EQ(*PercentEncoding::unescape("plain"), "plain");
  EXPECT_EQ(*PercentEncoding::unescape("%25zz"), "%zz");  // decoded once only
}

TEST(PercentEncodingTest, BadSequencesFailCleanly) {
  struct Case {
    const char* text;
    long code;
  };
  // The first six rows break the syntax: "%" needs two hex digits, and in "%%41" the first one is
  // followed by "%4". The others are well-formed escapes whose decoded bytes are not valid UTF-8.
  const Case cases[] = {
      {"%", PercentEncoding::kBadEscape},          {"abc%", PercentEncoding::kBadEscape},
      {"%4", PercentEncoding::kBadEscape},         {"%zz", PercentEncoding::kBadEscape},
      {"%4g", PercentEncoding::kBadEscape},        {"%%41", PercentEncoding::kBadEscape},
      {"%FF", PercentEncoding::kBadUtf8},           // never valid in UTF-8
      {"%C3", PercentEncoding::kBadUtf8},           // truncated sequence
      {"%C3%28", PercentEncoding::kBadUtf8},        // bad continuation
      {"%C0%AF", PercentEncoding::kBadUtf8},        // overlong "/"
      {"%E0%80%AF", PercentEncoding::kBadUtf8},     // overlong, three bytes
      {"%ED%A0%80", PercentEncoding::kBadUtf8},     // surrogate
      {"%F4%90%80%80", PercentEncoding::kBadUtf8},  // above U+10FFFF
      {"%80", PercentEncoding::kBadUtf8},           // lone continuation
  };
  for (const Case& c : cases) {
    Result<std::string> result = PercentEncoding::unescape(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().code, c.code) << c.text;
  }
  // Valid neighbours of the rows above: four bytes below the upper limit, and the last three-byte
  // code point, a noncharacter that is still legal UTF-8.
  EXPECT_TRUE(PercentEncoding::unescape("%F0%9F%98%80").ok());  // U+1F600
  EXPECT_TRUE(PercentEncoding::unescape("%EF%BF%BF").ok());     // U+FFFF
}

using Pairs = QueryString::Pairs;

TEST(QueryStringTest, ParsesPairsInOrder) {
  struct Case {
    const char* query;
    Pairs pairs;
  };
  // The first "=" splits a pair; empty parts between "&" vanish, while an empty name before "="
  // stays. "+" becomes a space only where it is written literally, so "%2B" still comes out as
  // "+".
  const Case cases[] = {
      {"", {}},
      {"&&&", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"flag", {{"flag", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"=v", {{"", "v"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"question=what+time+is+it%3F", {{"question", "what time is it?"}}},
      {"plus=%2B&sp=a+b", {{"plus", "+"}, {"sp", "a b"}}},
      {"k%C3%BC=%C3%BC", {{"k\xc3\xbc", "\xc3\xbc"}}},
      {"bad=%zz&good=1&worse=%FF&%=x&ok", {{"good", "1"}, {"ok", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryString::parse(c.query), c.pairs) << c.query;
  }
}

TEST(QueryStringTest, NamesThePartsItLeavesOut) {
  struct Case {
    const char* query;
    std::vector<std::string> leftOut;
  };
  const Case cases[] = {
      {"a=1&b=2", {}},
      {"question=%FF&ref=50%", {"question", "ref"}},
      {"q%75estion=%zz", {"question"}},  // an escaped name is named decoded
      {"%zz=1&ok=2", {"%zz"}},           // a name that does not decode is named as written
  };
  for (const Case& c : cases) {
    std::vector<std::string> leftOut;
    // The second argument turns "+" into a space, as the one-argument call does; the third
    // collects the names in query order.
    QueryString::parse(c.query, true, &leftOut);
    EXPECT_EQ(leftOut, c.leftOut) << c.query;
  }
}

TEST(QueryStringTest, PlusCanBeKeptLiterally) {
  EXPECT_EQ(QueryString::parse("a=1+2", false), (Pairs{{"a", "1+2"}}));
}

}  // namespace
}  // namespace platform
