/*
 * Pins down how JSON text and numbers are read and written: failures come back as error values or
 * empty optionals, not exceptions. Parsing yields a Result; the keyed readers then take a parsed
 * object and convert between numbers, text and booleans where the value allows it. The NumberText
 * cases cover number conversion on its own, including rounding, overflow and partly numeric text.
 * The tests share no state and can run in any order.
 */
#include "platform/Json.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/NumberText.h"

namespace platform {
namespace {

using nlohmann::json;

// A bare scalar is well-formed JSON, so it gets kNotContainer rather than kSyntax, and
// parseFragment accepts the same text.
TEST(JsonTest, ParsesObjectsAndArraysOnly) {
  EXPECT_TRUE(Json::parse(R"({"a":1})").ok());
  EXPECT_TRUE(Json::parse(" [1,2] ").ok());
  for (const char* scalar : {"1", "\"text\"", "true", "null"}) {
    Result<json> result = Json::parse(scalar);
    ASSERT_FALSE(result.ok()) << scalar;
    EXPECT_EQ(result.error().code, Json::kNotContainer);
    EXPECT_TRUE(Json::parseFragment(scalar).ok()) << scalar;
  }
}

TEST(JsonTest, BadTextIsAnErrorValue) {
  // Held as std::string, not char pointers, because one entry has a NUL inside its length: seven
  // characters of valid JSON plus the NUL make 8. As a C string it would end early and parse.
  const std::string bad[] = {
      "",
      "{",
      "{\"a\":}",
      "{\"a\":1,}",
      "[1 2]",
      "{'a':1}",
      "{\"a\":1} trailing",
      "{\"a\":\"\xff\"}",     // invalid UTF-8
      "{\"a\":\"\\ud800\"}",  // lone surrogate escape
      "[NaN]",
      std::string("{\"a\":1}\0", 8),
      std::string(100000, '['),  // too deep
  };
  for (const std::string& text : bad) {
    Result<json> result = Json::parse(text);
    ASSERT_FALSE(result.ok()) << text.substr(0, 20);
    EXPECT_EQ(result.error().domain, Json::kErrorDomain);
    EXPECT_EQ(result.error().code, Json::kSyntax) << text.substr(0, 20);
  }
  // The reason names the position, never the text around it (bodies may hold secrets).
  Result<json> secret = Json::parse(R"({"token":"SECRET)");
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error().description.find("SECRET"), std::string::npos)
      << secret.error().description;
  EXPECT_NE(secret.error().description.find("byte"), std::string::npos);

  // Together with the 100000 brackets above, this places the depth limit somewhere beyond 500
  // levels, so ordinary deep nesting still parses.
  std::string deepButAllowed = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(Json::parse(deepButAllowed).ok());
}

TEST(JsonTest, SerializesCompactlyAndSurvivesBadUtf8) {
  // Keys go in as b, a and come out as a, b: the library's default object is a sorted map.
  json value = {{"b", {1, 2}}, {"a", "x y"}};
  EXPECT_EQ(Json::serialize(value), R"({"a":"x y","b":[1,2]})");
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one:
  // unsplit, it would read as \xffb.
  json bad = {{"k", std::string("a\xff"
                                "b")}};
  std::string text = Json::serialize(bad);
  // Only asks that the output parses again; how the bad byte is replaced is left open.
  EXPECT_TRUE(Json::parse(text).ok()) << text;
}

TEST(JsonTest, LenientReadsOfOneObject) {
  Result<json> parsed = Json::parse(R"({
      "int": 15000, "neg": -7, "float": 2.75, "big": 1e300, "huge": 18446744073709551615,
      "numText": "15000", "floatText": " 2.5 ", "word": "abc", "empty": "",
      "yes": true, "no": false, "yesText": "YES", "null": null,
      "obj": {"k": 1}, "arr": [1]})");
  ASSERT_TRUE(parsed.ok());
  // A reference into parsed, which must outlive every read below.
  const json& o = *parsed;

  EXPECT_EQ(Json::string(o, "int"), "15000");
  EXPECT_EQ(Json::string(o, "neg"), "-7");
  EXPECT_EQ(Json::string(o, "float"), "2.75");
  // This is 2^64 - 1: its digits survive as text, while the integer read below gives nothing
  // because it exceeds INT64_MAX.
  EXPECT_EQ(Json::string(o, "huge"), "18446744073709551615");
  EXPECT_EQ(Json::string(o, "word"), "abc");
  EXPECT_EQ(Json::string(o, "yes"), "1");
  EXPECT_EQ(Json::string(o, "null"), std::nullopt);
  EXPECT_EQ(Json::string(o, "obj"), std::nullopt);
  EXPECT_EQ(Json::string(o, "missing"), std::nullopt);

  EXPECT_EQ(Json::integer(o, "int"), 15000);
  // Fractions are cut off, not rounded: 2.75 gives 2, and so does the text " 2.5 " once its spaces
  // are skipped.
  EXPECT_EQ(Json::integer(o, "float"), 2);
  EXPECT_EQ(Json::integer(o, "numText"), 15000);
  EXPECT_EQ(Json::integer(o, "floatText"), 2);
  EXPECT_EQ(Json::integer(o, "word"), std::nullopt);
  EXPECT_EQ(Json::integer(o, "empty"), std::nullopt);
  EXPECT_EQ(Json::integer(o, "big"), std::nullopt);
  EXPECT_EQ(Json::integer(o, "huge"), std::nullopt);
  EXPECT_EQ(Json::integer(o, "yes"), 1);
  EXPECT_EQ(Json::integer(o, "arr"), std::nullopt);

  EXPECT_EQ(Json::number(o, "floatText"), 2.5);
  EXPECT_EQ(Json::number(o, "int"), 15000.0);
  EXPECT_EQ(Json::number(o, "word"), std::nullopt);

  EXPECT_EQ(Json::boolean(o, "yes"), true);
  EXPECT_EQ(Json::boolean(o, "no"), false);
  EXPECT_EQ(Json::boolean(o, "yesText"), true);
  EXPECT_EQ(Json::boolean(o, "int"), true);
  // Text that is no recognised boolean gives no value, so callers can tell it from a real false.
  EXPECT_EQ(Json::boolean(o, "word"), std::nullopt);

  ASSERT_NE(Json::object(o, "obj"), nullptr);
  EXPECT_EQ(Json::object(o, "arr"), nullptr);
  ASSERT_NE(Json::array(o, "arr"), nullptr);
  EXPECT_EQ(Json::array(o, "obj"), nullptr);
}

TEST(JsonTest, ReadsOfNonObjectsNeverThrow) {
  // The library's own keyed access throws on values like these, so the readers must check the type
  // first.
  for (const json& value : {json(), json(1), json("s"), json::array({1}), json(true)}) {
    EXPECT_EQ(Json::member(value, "k"), nullptr);
    EXPECT_EQ(Json::string(value, "k"), std::nullopt);
    EXPECT_EQ(Json::integer(value, "k"), std::nullopt);
    EXPECT_EQ(Json::object(value, "k"), nullptr);
  }
}

TEST(NumberTextTest, FormatsShortestRoundTrip) {
  EXPECT_EQ(NumberText::format(int64_t{-42}), "-42");
  EXPECT_EQ(NumberText::format(15000.0), "15000");
  EXPECT_EQ(NumberText::format(0.1), "0.1");
  EXPECT_EQ(NumberText::format(-2.5), "-2.5");
  EXPECT_EQ(NumberText::format(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberTextTest, ParsesWholeNumbersAndLeadingIntegers) {
  // whole is what parseInteger gives when the entire text is a number; leading is what
  // leadingInteger makes of the digits at the start, with 0 when there are none.
  struct Case {
    const char* text;
    std::optional<int64_t> whole;
    int64_t leading;
  };
  // "1e3" separates the two: as a whole number it is 1000, but the leading digits stop at the e
  // and give 1. Past the int64 range they differ again: 9223372036854775808 has no whole value,
  // while the leading read clamps to INT64_MAX.
  const Case cases[] = {
      {"15000", 15000, 15000},
      {"  -12  ", -12, -12},
      {"+7", 7, 7},
      {"12.9", 12, 12},
      {"-12.9", -12, -12},
      {"1e3", 1000, 1},
      {"15s", std::nullopt, 15},
      {"abc", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"-", std::nullopt, 0},
      {"0x10", std::nullopt, 0},
      {"nan", std::nullopt, 0},
      {"inf", std::nullopt, 0},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", std::nullopt, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"99999999999999999999999", std::nullopt, INT64_MAX},
      {"+-5", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText::parseInteger(c.text), c.whole) << c.text;
    EXPECT_EQ(NumberText::leadingInteger(c.text), c.leading) << c.text;
  }
  EXPECT_EQ(NumberText::parseDouble(".5"), 0.5);
  EXPECT_EQ(NumberText::parseDouble("5."), 5.0);
  EXPECT_EQ(NumberText::parseDouble("1e"), std::nullopt);
  // Unlike the integer reads, overflow here is a value, infinity; only malformed text such as "1e"
  // gives nothing.
  EXPECT_EQ(NumberText::parseDouble("1e999"), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace platform
