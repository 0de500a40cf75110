/*
 * Turns JSON text into nlohmann values and back, and reads single values leniently, converting
 * between numbers, strings and booleans. Both parse entry points go through parseValue, which
 * walks the text twice: a checking pass that builds nothing, then the pass that builds the value.
 * The keyed getters look the key up with member and hand what they find to the matching converter,
 * so an absent key and an unconvertible value both come back as nothing. No state is kept between
 * calls.
 */
#include "platform/Json.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "platform/Log.h"
#include "platform/NumberText.h"

namespace platform {
namespace {

// Objects and arrays count alike: 512 nested brackets pass, and the 513th stops the checking pass.
constexpr size_t kMaxDepth = 512;

// Checks syntax and depth without building anything.
class CheckingSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set once and never cleared. Stopping for depth reports no parse error, so errorText stays
  // empty and this flag alone tells why the pass ended.
  bool tooDeep = false;
  size_t errorPosition = 0;
  std::string errorText;

  // Returning true from a handler tells the reader to carry on; scalars need no check of their
  // own.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    errorPosition = position;
    // The reader's message ends with the text it last read; that may be part of a secret body,
    // so only the reason is kept.
    errorText = error.what();
    size_t excerpt = errorText.find("; last read");
    if (excerpt != std::string::npos) errorText.erase(excerpt);
    return false;
  }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) tooDeep = true;
    return !tooDeep;
  }
  // The guard keeps the unsigned depth from wrapping round to a huge value, which the next enter()
  // would build on.
  bool leave() {
    if (depth_ > 0) --depth_;
    return true;
  }
  size_t depth_ = 0;
};

Result<nlohmann::json> parseValue(std::string_view text, bool containerOnly) {
  // A raw NUL byte is never valid JSON (inside strings it must be escaped), but the reader
  // takes it as the end of the input and would accept whatever precedes it.
  size_t nul = text.find('\0');
  // For the text [1] followed by a NUL and more bytes, nul is 3 and the whole text is refused, not
  // read as [1].
  if (nul != std::string_view::npos) {
    return Error(Json::kErrorDomain, Json::kSyntax, stringf("invalid JSON at byte %zu: NUL", nul));
  }
  // A pre-pass checks syntax and depth, so that no document is deep enough to exhaust the stack
  // of a recursive reader; then the value is built with exceptions off.
  nlohmann::json value;
  try {
    CheckingSax sax;
    // The last argument makes the reader strict: anything but whitespace after the first value is
    // an error, so "1 2" is refused.
    bool wellFormed = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                                nlohmann::json::input_format_t::json, true);
    // Tested before wellFormed, because a depth stop also makes sax_parse return false and would
    // otherwise be reported as a syntax error with no reason.
    if (sax.tooDeep) {
      return Error(Json::kErrorDomain, Json::kSyntax,
                   stringf("JSON nested deeper than %zu levels", kMaxDepth));
    }
    if (!wellFormed) {
      return Error(
          Json::kErrorDomain, Json::kSyntax,
          stringf("invalid JSON at byte %zu: %s", sax.errorPosition, sax.errorText.c_str()));
    }
    // With no callback and exceptions off, a failure here yields a discarded value, which has to
    // be tested for before the value is used.
    value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  } catch (const std::exception& error) {
    // Not expected with exceptions off; kept so that nothing (std::bad_alloc on a huge document,
    // say) escapes to the caller as a throw.
    return Error(Json::kErrorDomain, Json::kSyntax, std::string("invalid JSON: ") + error.what());
  }
  if (value.is_discarded()) return Error(Json::kErrorDomain, Json::kSyntax, "invalid JSON");
  // The text 5 is well formed: it fails here for parse() but is returned by parseFragment().
  if (containerOnly && !value.is_object() && !value.is_array()) {
    return Error(Json::kErrorDomain, Json::kNotContainer, "JSON text is not an object or an array");
  }
  return value;
}

}  // namespace

Result<nlohmann::json> Json::parse(std::string_view text) { return parseValue(text, true); }

Result<nlohmann::json> Json::parseFragment(std::string_view text) {
  return parseValue(text, false);
}

std::string Json::serialize(const nlohmann::json& value) {
  try {
    // Gives compact text on one line with non-ASCII characters left as they are. Invalid UTF-8 in
    // a string is written as the replacement character; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& error) {
    ZUB_LOG_ERROR("Json: cannot serialise: %s", error.what());
    // Still valid JSON, so the result can be embedded or sent even after a failure.
    return "null";
  }
}

// The pointer leads into `value` and lasts only while that element does. A key holding JSON null
// gives a non-null pointer to a null value, unlike an absent key.
const nlohmann::json* Json::member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> Json::stringValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::number_integer:
      return NumberText::format(value.get<int64_t>());
    // The reader stores non-negative integers as unsigned, so a plain 5 arrives here and -5 in the
    // case above.
    case nlohmann::json::value_t::number_unsigned:
      return NumberText::format(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return NumberText::format(value.get<double>());
    case nlohmann::json::value_t::boolean:
      // Booleans become digits, not words; null, objects and arrays have no string form.
      return std::string(value.get<bool>() ? "1" : "0");
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> Json::integerValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return value.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t unsignedValue = value.get<uint64_t>();
      // 9223372036854775808 is one past the largest int64_t, so it gives nothing instead of
      // wrapping to a negative number.
      if (unsignedValue > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(unsignedValue);
    }
    case nlohmann::json::value_t::number_float: {
      // Rounds toward zero: 2.9 gives 2 and -2.9 gives -2.
      double truncated = std::trunc(value.get<double>());
      // The upper bound is exclusive because INT64_MAX has no exact double and would round up to
      // 2^63, which does not fit. The lower bound, -2^63, is exact and fits. Writing the test
      // negated also turns away NaN, for which both comparisons are false.
      if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) {
        return std::nullopt;
      }
      return static_cast<int64_t>(truncated);
    }
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::string:
      return NumberText::parseInteger(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<double> Json::doubleValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return value.get<double>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case nlohmann::json::value_t::string:
      return NumberText::parseDouble(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<bool> Json::boolValue(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  // Lower-casing lets "YES" and "True" match below. The cast matters because std::tolower is
  // undefined for negative values, which bytes above 127 are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true" || text == "yes") return true;
  if (text == "false" || text == "no") return false;
  // Other text counts by its numeric value, non-zero being true; text that is no number gives
  // nothing, not false.
  std::optional<double> number = NumberText::parseDouble(text);
  if (number) return *number != 0.0;
  return std::nullopt;
}

std::optional<std::string> Json::string(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value ? stringValue(*value) : std::nullopt;
}

std::optional<int64_t> Json::integer(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value ? integerValue(*value) : std::nullopt;
}

std::optional<double> Json::number(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value ? doubleValue(*value) : std::nullopt;
}

std::optional<bool> Json::boolean(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value ? boolValue(*value) : std::nullopt;
}

// Nothing is converted here: a string that happens to contain JSON text gives null. The pointer
// borrows from the `object` argument, as with member().
const nlohmann::json* Json::object(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* Json::array(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_array() ? value : nullptr;
}

}  // namespace platform
