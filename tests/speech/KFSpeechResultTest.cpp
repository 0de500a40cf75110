/*
 * Feeds hand-written JSON answers to the result types' create calls and checks what can be read
 * back. An ARRF answer goes from utterances down to hypotheses, while a BIF answer lists
 * interpretations directly, and both end up as KFInterpretation objects. Two levels of failure are
 * kept apart: an unusable request id or answer gives a null result, whereas malformed parts inside
 * an accepted answer are dropped or read as neutral values. The tests share no state.
 */
#include <gtest/gtest.h>

#include "speech/KFArrf.h"
#include "speech/KFBif.h"
#include "speech/KFInterpretationConfidenceBinParser.h"
#include "speech/KFSpeechToIntentDictionaryResult.h"
#include "speech/KFSpeechToIntentResultFormat.h"
#include "speech/KFSpeechToStorageIdResult.h"
#include "speech/KFSpeechToTextDictionaryResult.h"
#include "speech/KFSpeechToTextResultFormat.h"

namespace {

using nlohmann::json;

// Flattens an utterance to its texts in stored order, so that one vector comparison covers count,
// order and content, and a wrongly kept or dropped hypothesis shows up at once.
std::vector<std::string> texts(const KFUtterance& utterance) {
  std::vector<std::string> result;
  for (const auto& i : utterance.interpretations()) result.push_back(i->value());
  return result;
}

TEST(KFSpeechResultTest, ResultNeedsARequestIdAndAnObjectAnswer) {
  json answer = {{"id", "x"}};
  // An absent and an empty request id are refused alike, and so are a null answer and an array.
  // The accepted answer below has no utterances at all, so their absence is no reason for refusal.
  EXPECT_EQ(KFArrf::create(std::nullopt, answer), nullptr);
  EXPECT_EQ(KFArrf::create("", answer), nullptr);
  EXPECT_EQ(KFArrf::create("r1", json()), nullptr);
  EXPECT_EQ(KFBif::create("r1", json::array()), nullptr);
  auto result = KFArrf::create("r1", answer);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->requestId(), "r1");
  EXPECT_EQ(result->identifier(), "x");
  EXPECT_EQ(result->originalResult(), answer);
}

TEST(KFSpeechResultTest, ArrfKeepsMatchedUtterancesAndHypothesesInOrder) {
  json answer = json::parse(R"({
    "id": "answer-1",
    "utterances": [
      {"status": "nomatch", "id": "u0", "hypotheses": [{"utterance": "ignored", "confidence": 9}]},
      {"status": "match", "id": "u1", "hypotheses": [
        {"utterance": "what time is it", "confidence": 87},
        {"utterance": "what tie is it", "confidence": 0.87},
        {"utterance": "what tim", "confidence": "42"},
        {"confidence": 50},
        {"utterance": "no score"},
        {"utterance": "odd score", "confidence": {"x": 1}},
        "not an object",
        {"utterance": 7, "confidence": 1}
      ]},
      {"status": "match", "hypotheses": [{"utterance": "no id", "confidence": 1}]},
      {"status": "match", "id": "", "hypotheses": []},
      {"status": "MATCH", "id": "u4", "hypotheses": []},
      {"id": "u5"},
      null,
      {"status": "match", "id": "u6"},
      {"status": "match", "id": "u7", "hypotheses": "not an array"}
    ]})");
  auto result = KFArrf::create("r", answer);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->identifier(), "answer-1");
  // Of the nine entries only u1, u6 and u7 remain. The status must be exactly "match" (u4 fails on
  // case, u5 has none) and the id must be present and not empty. Missing or non-array hypotheses
  // do not drop an utterance; they leave it without interpretations.
  ASSERT_EQ(result->utterances().size(), 3u);
  const KFUtterance& first = *result->utterances()[0];
  EXPECT_EQ(first.identifier(), "u1");
  // A hypothesis needs a string under "utterance". Three of the eight fail that, while a missing
  // or unusable confidence costs only the score, not the text.
  EXPECT_EQ(texts(first), (std::vector<std::string>{"what time is it", "what tie is it", "what tim",
                                                    "no score", "odd score"}));
  // In the order of the texts: 87 as given, 0.87 cut to 0, "42" read from its string, then 0 for
  // the missing score and 0 for the object.
  const std::vector<json> scores = {87, 0, 42, 0, 0};
  for (size_t i = 0; i < scores.size(); ++i) {
    const KFInterpretation& interpretation = *first.interpretations()[i];
    EXPECT_EQ(interpretation.confidenceScore(), scores[i]) << i;
    // Needed beside the comparison above, because nlohmann's json treats 0 and 0.0 as equal and a
    // floating-point score would pass unnoticed.
    EXPECT_TRUE(interpretation.confidenceScore().is_number_integer()) << i;
    EXPECT_EQ(interpretation.confidenceBin(), 0u);
  }
  EXPECT_EQ(result->utterances()[1]->identifier(), "u6");
  EXPECT_TRUE(result->utterances()[1]->interpretations().empty());
  EXPECT_EQ(result->utterances()[2]->identifier(), "u7");
}

TEST(KFSpeechResultTest, ArrfConfidenceReadsLeniently) {
  // Numbers are cut toward zero, so -2.9 gives -2, and values beyond the 64-bit range stop at its
  // ends. Strings yield their leading integer after spaces and one optional sign: " 42.9" gives
  // 42, but "+-7" gives 0 since a second sign is no digit. A boolean true gives 0, not 1.
  const std::pair<json, int64_t> cases[] = {
      {87, 87},
      {0.87, 0},
      {-2.9, -2},
      {"42", 42},
      {" 42.9", 42},
      {"abc", 0},
      {"", 0},
      {true, 0},
      {json(), 0},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {"99999999999999999999", INT64_MAX},
      {"+7", 7},
      {"+-7", 0},
  };
  for (const auto& [confidence, expected] : cases) {
    // The extra brace level around the pairs makes a one-element array holding an object; without
    // it, "utterances" would be an object and the list would read as empty.
    json answer = {{"utterances",
                    {{{"status", "match"},
                      {"id", "u"},
                      {"hypotheses", {{{"utterance", "t"}, {"confidence", confidence}}}}}}}};
    auto result = KFArrf::create("r", answer);
    ASSERT_EQ(result->utterances().size(), 1u);
    EXPECT_EQ(result->utterances()[0]->interpretations()[0]->confidenceScore(), expected)
        << confidence.dump();
  }
}

TEST(KFSpeechResultTest, ArrfWithoutMatchedUtteranceOrWithWrongTypesIsEmpty) {
  for (const char* text :
       {R"({"utterances": [{"status": "nomatch", "id": "u"}]})", R"({})",
        R"({"id": 5, "utterances": {"status": "match"}})", R"({"utterances": null})"}) {
    // The result itself is valid in each case. A value of the wrong type, such as the number 5 for
    // the id or an object for the utterances, reads as if it were absent.
    auto result = KFArrf::create("r", json::parse(text));
    ASSERT_NE(result, nullptr) << text;
    EXPECT_TRUE(result->utterances().empty()) << text;
    EXPECT_FALSE(result->identifier().has_value()) << text;
  }
}

TEST(KFSpeechResultTest, BifJoinsTokensAndReadsTheSluScoreAndBin) {
  json answer = json::parse(R"({
    "utteranceId": "utt-9",
    "interpretations": [
      {"intent": {"tokens": [{"value": "play"}, {"value": "some"}, {"value": "jazz"}],
                  "confidenceScores": {"SLU": {"value": 0.91, "bin": "MEDIUM"}}}},
      {"intent": {"tokens": [{"value": "stop"}, {"other": 1}, {"value": 3}, {"value": "now"}],
                  "confidenceScores": {"SLU": {"value": "0.5", "bin": "high"}}}},
      {"intent": {}},
      {},
      "not an object"
    ]})");
  auto result = KFBif::create("r", answer);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->identifier(), "utt-9");
  // Unlike ARRF hypotheses, unusable entries are kept as empty interpretations, so positions still
  // match those in the answer.
  ASSERT_EQ(result->interpretations().size(), 5u);
  const KFInterpretation& first = *result->interpretations()[0];
  EXPECT_EQ(first.value(), "play some jazz");
  EXPECT_TRUE(first.confidenceScore().is_number_float());
  EXPECT_NEAR(first.confidenceScore().get<double>(), 0.91, 1e-6);
  EXPECT_EQ(first.confidenceBin(), 2u);
  const KFInterpretation& second = *result->interpretations()[1];
  // Tokens without a string value are skipped before joining, so no double space appears between
  // "stop" and "now".
  EXPECT_EQ(second.value(), "stop now");
  // A score given as a string is not parsed here and becomes 0.0, whereas ARRF reads "42" as 42.
  // The bin name is case-sensitive, so "high" gives 0.
  EXPECT_EQ(second.confidenceScore().get<double>(), 0.0);
  EXPECT_EQ(second.confidenceBin(), 0u);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(result->interpretations()[i]->value(), "");
    EXPECT_EQ(result->interpretations()[i]->confidenceBin(), 0u);
  }
}

TEST(KFSpeechResultTest, StorageIdAndDictionaryResults) {
  auto storage = KFSpeechToStorageIdResult::create("r", {{"streamId", "s-1"}});
  EXPECT_EQ(storage->identifier(), "s-1");
  // A missing or non-string streamId still yields a result; only its identifier is absent.
  EXPECT_FALSE(KFSpeechToStorageIdResult::create("r", json::object())->identifier().has_value());
  EXPECT_FALSE(KFSpeechToStorageIdResult::create("r", {{"streamId", 4}})->identifier());

  json answer = {{"a", {1, 2}}, {"b", {{"c", "d"}}}};
  EXPECT_EQ(KFSpeechToTextDictionaryResult::create("r", answer)->data(), answer);
  EXPECT_EQ(KFSpeechToIntentDictionaryResult::create("r", answer)->data(), answer);
}

TEST(KFSpeechResultTest, ValueObjectsRefuseMissingParts) {
  EXPECT_EQ(KFInterpretation::create(std::nullopt, 1), nullptr);
  // A null score is refused, so a caller without a score has to pass a number such as 0. The bin
  // may be left out and is then 0.
  EXPECT_EQ(KFInterpretation::create("t", json()), nullptr);
  EXPECT_EQ(KFInterpretation::create("t", 1)->confidenceBin(), 0u);
  EXPECT_EQ(KFUtterance::create("", {}), nullptr);
  EXPECT_EQ(KFUtterance::create(std::nullopt, {}), nullptr);
}

TEST(KFSpeechResultTest, BinNamesAndFormatNames) {
  // Only the exact upper-case names map to 1 to 3; 0 covers an unknown, empty or absent name.
  const std::pair<std::optional<std::string>, unsigned> bins[] = {
      {"HIGH", 3}, {"MEDIUM", 2}, {"LOW", 1}, {"high", 0}, {"", 0}, {std::nullopt, 0}};
  for (const auto& [name, bin] : bins) {
    EXPECT_EQ(KFInterpretationConfidenceBinParser::parse(name), bin) << name.value_or("(none)");
  }
  EXPECT_EQ(KFSpeechToTextResultFormat().type(), 0);
  EXPECT_EQ(KFSpeechToTextResultFormat::convertTypeEnumToString(0), "ARRF");
  EXPECT_EQ(KFSpeechToTextResultFormat::convertTypeEnumToString(1), "DICTIONARY");
  // Values outside the two known types, above or below, give no name instead of a fallback.
  EXPECT_EQ(KFSpeechToTextResultFormat::convertTypeEnumToString(2), std::nullopt);
  EXPECT_EQ(KFSpeechToIntentResultFormat::convertTypeEnumToString(0), "BIF");
  EXPECT_EQ(KFSpeechToIntentResultFormat::convertTypeEnumToString(1), "DICTIONARY");
  EXPECT_EQ(KFSpeechToIntentResultFormat::convertTypeEnumToString(-1), std::nullopt);
}

}  // namespace
