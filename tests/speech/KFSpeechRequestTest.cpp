/*
 * Checks how speech requests are built, what parameters they describe and how their results reach
 * a delegate. Creation and the setters turn away unusable values, by returning nothing or by
 * keeping the value already set. The parameter tests set up a request and compare the JSON from
 * dictionaryDescription, whose sections differ between text, intent and storage-id requests. The
 * result tests pass an answer to handleResult and must then run the main loop, because the
 * delegate is called from there.
 */
#include "speech/KFSpeechRequest.h"

#include <gtest/gtest.h>

#include "FakePlatformFacts.h"
#include "speech/KFArrf.h"
#include "speech/KFSpeechToIntentRequest.h"
#include "speech/KFSpeechToStorageIdRequest.h"
#include "speech/KFSpeechToTextDictionaryResult.h"
#include "speech/KFSpeechToTextRequest.h"

#include "platform/Locale.h"
#include "platform/RunLoop.h"

namespace {

using nlohmann::json;

const char* kEndpoint = "https://speech.example/base";

// Runs what handleResult has posted. Until this is called, a delegate in these tests has received
// nothing.
void drainMainQueue() { platform::RunLoop::main().runPending(); }

// A missing id or endpoint is refused like an empty one. Leaving out the path is allowed and gives
// the default of the request's class.
TEST(KFSpeechRequestTest, CreationNeedsIdEndpointAndPath) {
  EXPECT_EQ(KFSpeechToTextRequest::create("", kEndpoint), nullptr);
  EXPECT_EQ(KFSpeechToTextRequest::create(std::nullopt, kEndpoint), nullptr);
  EXPECT_EQ(KFSpeechToTextRequest::create("r", std::nullopt), nullptr);
  // A path given as empty is refused; it does not fall back to the default.
  EXPECT_EQ(KFSpeechToTextRequest::create("r", kEndpoint, ""), nullptr);
  EXPECT_EQ(KFSpeechToIntentRequest::create("r", ""), nullptr);
  EXPECT_EQ(KFSpeechToStorageIdRequest::create("", kEndpoint), nullptr);

  auto text = KFSpeechToTextRequest::create("r", kEndpoint);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->uriPath(), "/speech/recognizer/v2");
  EXPECT_EQ(text->asrEndpoint(), kEndpoint);
  EXPECT_EQ(text->profile(), "");
  EXPECT_TRUE(text->headers().empty());
  EXPECT_EQ(text->maxNBest(), 1u);
  EXPECT_EQ(text->resultFormat().type(), 0);
  // The connection limit defaults to 3 s, the other three to 5 s.
  EXPECT_EQ(text->timeouts().connectionTimeoutSecs(), 3);
  EXPECT_EQ(text->timeouts().noSpeechTimeoutSecs(), 5);
  EXPECT_EQ(text->timeouts().maxSpeechTimeoutSecs(), 5);
  EXPECT_EQ(text->timeouts().responseTimeoutSecs(), 5);
  EXPECT_EQ(KFSpeechToIntentRequest::create("r", kEndpoint)->uriPath(), "/speech/interpreter/v2");
  EXPECT_EQ(KFSpeechToStorageIdRequest::create("r", kEndpoint)->uriPath(), "/speech/recorder/v2");
}

TEST(KFSpeechRequestTest, LocaleDefaultsToTheUsersLocale) {
  platform::Locale::setOverride("sv_SE");
  auto request = KFSpeechToTextRequest::create("r", kEndpoint);
  // The override is removed before the checks, so they pass only if the locale was read when the
  // request was created and then kept.
  platform::Locale::setOverride("");
  EXPECT_EQ(request->locale(), "sv_SE");
  // The language is the part of the locale before the underscore.
  EXPECT_EQ(request->dictionaryDescription()["serviceParams"]["metadata"]["language"], "sv");
}

TEST(KFSpeechRequestTest, HeadersRefuseContentTypeAndReplaceByName) {
  auto request = KFSpeechToTextRequest::create("r", kEndpoint);
  request->headerWithName("Content-Type", "text/plain");
  EXPECT_TRUE(request->headers().empty());
  request->headerWithName("X-A", "1");
  request->headerWithName("X-A", "2");
  // A header without a name is dropped silently.
  request->headerWithName("", "3");
  EXPECT_EQ(request->headers(), (KFSpeechRequest::Headers{{"X-A", "2"}}));
  // Replaces the whole set, so X-A is gone afterwards, and the refusal of Content-Type holds on
  // this way in too.
  request->setHeaders({{"X-B", "b"}, {"Content-Type", "x"}});
  request->headerWithName("X-C", "c");
  EXPECT_EQ(request->headers(), (KFSpeechRequest::Headers{{"X-B", "b"}, {"X-C", "c"}}));
}

TEST(KFSpeechRequestTest, SettersIgnoreMissingValues) {
  auto request = KFSpeechToTextRequest::create("r", kEndpoint);
  request->setProfile("");
  // The zero makes create return no value, and the setter then keeps the time-outs it has, so the
  // connection limit is still 3 s below.
  request->setTimeouts(KFSpeechRecognitionTimeouts::create(0, 5, 5, 5));
  // Metadata has to be a JSON object: null and an array are both ignored.
  request->setMetadata(json());
  request->setMetadata(json::array());
  request->setDevice(nullptr);
  request->setLocale("");
  EXPECT_EQ(request->profile(), "");
  EXPECT_EQ(request->timeouts().connectionTimeoutSecs(), 3);
  EXPECT_TRUE(request->metadata().is_null());
  EXPECT_EQ(request->device(), nullptr);
  // The empty locale did not overwrite the one taken at creation.
  EXPECT_FALSE(request->locale().empty());
  // Types 0 and 1 are accepted in these tests. Type 2 is refused with false, and the format stays
  // as it was.
  EXPECT_FALSE(request->setResultFormat(KFSpeechToTextResultFormat(2)));
  EXPECT_EQ(request->resultFormat().type(), 0);

  request->setTimeouts(KFSpeechRecognitionTimeouts::create(0.5, 5, 5, 5));
  EXPECT_EQ(request->timeouts().connectionTimeoutSecs(), 0.5);
  request->setClientContext({{"k", 1}});
  EXPECT_EQ(request->clientContext(), (json{{"k", 1}}));
  // Null clears the client context, whereas setMetadata ignores null.
  request->setClientContext(json());
  EXPECT_FALSE(request->clientContext().has_value());
}

TEST(KFSpeechRequestTest, TimeoutsMustAllBePositive) {
  EXPECT_FALSE(KFSpeechRecognitionTimeouts::create(0, 5, 5, 5));
  EXPECT_FALSE(KFSpeechRecognitionTimeouts::create(1, -5, 5, 5));
  EXPECT_FALSE(KFSpeechRecognitionTimeouts::create(1, 5, 0, 5));
  // NaN compares false with every number, so a check for "zero or less" would let it through. The
  // value must be tested for being greater than zero.
  EXPECT_FALSE(KFSpeechRecognitionTimeouts::create(1, 5, 5, std::nan("")));
  auto timeouts = KFSpeechRecognitionTimeouts::create(0.5, 6, 7, 8);
  ASSERT_TRUE(timeouts);
  EXPECT_EQ(timeouts->responseTimeoutSecs(), 8);
}

TEST(KFSpeechRequestTest, ApplicationTextRequestParameters) {
  // Fixes the platform values, such as carrier, network and system version, for as long as this
  // object lives. Without it the expected JSON would depend on the machine.
  ScopedFacts facts;
  auto request = KFSpeechToTextRequest::create("q-17", kEndpoint);
  // The coordinates go into the metadata as text with six decimals: 52.52 becomes "52.520000".
  request->setDevice(KFDevice::create("INSTALL-ID", KFDevice::Location{52.52, 13.405}));
  request->setMetadata({{"appVersion", "1.2.x"}, {"isLiveTraffic", true}});
  request->setLocale("de_AT");
  // The whole JSON is compared, so an added or missing key fails as well. No customer was set, and
  // so there is no customer entry.
  EXPECT_EQ(request->dictionaryDescription(),
            (json{{"serviceParams",
                   {{"requestId", "q-17"},
                    {"device", {{"deviceSerialNumber", "INSTALL-ID"}}},
                    {"metadata",
                     {{"appVersion", "1.2.x"},
                      {"isLiveTraffic", true},
                      {"carrier", "NONE"},
                      {"networkType", "WIFI"},
                      {"latitude", "52.520000"},
                      {"longitude", "13.405000"},
                      {"os", "Linux"},
                      {"osVersion", "6.1.0"},
                      {"deviceBrand", "Apple"},
                      {"deviceType", "computer"},
                      {"deviceModel", "x86_64"},
                      {"locale", "de_AT"},
                      {"language", "de"},
                      {"audioRoute", "iOS Speech Recognition Default"}}}}},
                  {"recognitionParams", {{"maxNBest", 1}, {"outputFormat", "ARRF"}}}}));
}

TEST(KFSpeechRequestTest, LaterMetadataStepsReplaceEarlierOnes) {
  ScopedFacts facts;
  facts->carrier = "Telco";
  auto request = KFSpeechToIntentRequest::create("r", kEndpoint);
  // The first four keys are ones the request writes itself, and its own values win. "extra"
  // collides with nothing and is passed on unchanged.
  request->setMetadata({{"audioRoute", "mine"},
                        {"locale", "xx"},
                        {"language", "yy"},
                        {"carrier", "caller"},
                        {"extra", {1, 2}}});
  request->setLocale("fr_CA");
  // For an intent request the count appears under intentParams, without an output format.
  request->setMaxNBest(3);
  request->setCustomer(KFCustomer::create("cust", 1));
  request->setDevice(KFDevice::create("dev", std::nullopt));
  json parameters = request->dictionaryDescription();
  const json& metadata = parameters["serviceParams"]["metadata"];
  EXPECT_EQ(metadata["audioRoute"], "iOS Speech Recognition Default");
  EXPECT_EQ(metadata["locale"], "fr_CA");
  EXPECT_EQ(metadata["language"], "fr");
  EXPECT_EQ(metadata["carrier"], "Telco");
  // Two plain numbers make a JSON array, so this compares with [1, 2].
  EXPECT_EQ(metadata["extra"], json({1, 2}));
  // Customer type 1 adds the key that names the kind of identifier. Type 5, in the next test,
  // sends the identifier alone.
  EXPECT_EQ(parameters["serviceParams"]["customer"],
            (json{{"identifier", "cust"}, {"translateToObfuscatedCustomerIdFrom", "DIRECTED_ID"}}));
  EXPECT_EQ(parameters["intentParams"], (json{{"maxNBest", 3}}));
  EXPECT_FALSE(parameters.contains("recognitionParams"));
}

TEST(KFSpeechRequestTest, NoDeviceNoCustomerAndStorageIdParameters) {
  auto request = KFSpeechToStorageIdRequest::create("r", kEndpoint);
  request->setLocale("en_GB");
  request->setMetadata({{"a", "b"}});
  request->setCustomer(KFCustomer::create("c", 5));
  // Without a device the metadata has no carrier, network, system or device values, while locale,
  // language and audio route are still added. A storage-id request has neither recognitionParams
  // nor intentParams.
  EXPECT_EQ(request->dictionaryDescription(),
            (json{{"serviceParams",
                   {{"requestId", "r"},
                    {"customer", {{"identifier", "c"}}},
                    {"metadata",
                     {{"a", "b"},
                      {"locale", "en_GB"},
                      {"language", "en"},
                      {"audioRoute", "iOS Speech Recognition Default"}}}}}}));
}

TEST(KFSpeechRequestTest, DictionaryFormatIsNamedInTheParameters) {
  auto request = KFSpeechToTextRequest::create("r", kEndpoint);
  // Type 1 is sent as "DICTIONARY"; the default type 0 was sent as "ARRF" above.
  ASSERT_TRUE(request->setResultFormat(KFSpeechToTextResultFormat(1)));
  request->setMaxNBest(4);
  EXPECT_EQ(request->dictionaryDescription()["recognitionParams"],
            (json{{"maxNBest", 4}, {"outputFormat", "DICTIONARY"}}));
}

// Counts the calls besides keeping the result, because a result of nullptr is a valid delivery and
// could not otherwise be told from no call at all.
class TextDelegate : public KFSpeechToTextRequestDelegate {
 public:
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) override {
    ++calls;
    last = std::move(result);
  }
  int calls = 0;
  std::shared_ptr<KFSpeechToTextResult> last;
};

TEST(KFSpeechRequestTest, TextResultIsDeliveredByFormat) {
  // One utterance with one hypothesis. The same answer is used for both formats, so a difference
  // in the result comes from the format alone.
  json answer = {{"id", "a"},
                 {"utterances",
                  {{{"status", "match"},
                    {"id", "u"},
                    {"hypotheses", {{{"utterance", "hello"}, {"confidence", 90}}}}}}}};
  auto delegate = std::make_shared<TextDelegate>();
  auto request = KFSpeechToTextRequest::create("r", kEndpoint);
  request->setDelegate(delegate);
  request->handleResult(answer);
  EXPECT_EQ(delegate->calls, 0);  // posted, not called from inside handleResult
  drainMainQueue();
  ASSERT_EQ(delegate->calls, 1);
  // The static type is the common base class, so the cast is what shows which kind of result was
  // made.
  auto arrf = std::dynamic_pointer_cast<KFArrf>(delegate->last);
  ASSERT_NE(arrf, nullptr);
  EXPECT_EQ(arrf->utterances()[0]->interpretations()[0]->value(), "hello");

  // The format may change between two answers on one request, and the next answer follows the new
  // one.
  request->setResultFormat(KFSpeechToTextResultFormat(1));
  request->handleResult(answer);
  drainMainQueue();
  ASSERT_EQ(delegate->calls, 2);
  auto dictionary = std::dynamic_pointer_cast<KFSpeechToTextDictionaryResult>(delegate->last);
  ASSERT_NE(dictionary, nullptr);
  // In this format the answer is handed over as it came, without being parsed into utterances.
  EXPECT_EQ(dictionary->data(), answer);

  request->handleResult(json());  // no result can be made: the delegate gets nullptr
  drainMainQueue();
  EXPECT_EQ(delegate->calls, 3);
  EXPECT_EQ(delegate->last, nullptr);
}

// The result stays null until the call comes, so a non-null result proves the delivery.
class StorageDelegate : public KFSpeechToStorageIdRequestDelegate {
 public:
  void didFinishWithStorageIdResult(std::shared_ptr<KFSpeechToStorageIdResult> r) override {
    result = std::move(r);
  }
  std::shared_ptr<KFSpeechToStorageIdResult> result;
};

// Works like StorageDelegate, for the parsed intents.
class IntentDelegate : public KFSpeechToIntentRequestDelegate {
 public:
  void didFinishWithIntentResult(std::shared_ptr<KFBif> r) override { result = std::move(r); }
  std::shared_ptr<KFBif> result;
};

TEST(KFSpeechRequestTest, IntentAndStorageResultsAndAGoneDelegate) {
  auto storageDelegate = std::make_shared<StorageDelegate>();
  auto storage = KFSpeechToStorageIdRequest::create("r", kEndpoint);
  storage->setDelegate(storageDelegate);
  // The result's identifier is taken from "streamId".
  storage->handleResult({{"streamId", "s9"}});
  drainMainQueue();
  ASSERT_NE(storageDelegate->result, nullptr);
  EXPECT_EQ(storageDelegate->result->identifier(), "s9");

  auto intentDelegate = std::make_shared<IntentDelegate>();
  auto intent = KFSpeechToIntentRequest::create("r", kEndpoint);
  intent->setDelegate(intentDelegate);
  intent->setResultFormat(KFSpeechToIntentResultFormat(1));  // still parsed as intents
  // An empty list of interpretations is still a valid answer, and the identifier comes from
  // "utteranceId".
  intent->handleResult({{"utteranceId", "u"}, {"interpretations", json::array()}});
  drainMainQueue();
  ASSERT_NE(intentDelegate->result, nullptr);
  EXPECT_EQ(intentDelegate->result->identifier(), "u");

  auto gone = std::make_shared<TextDelegate>();
  auto text = KFSpeechToTextRequest::create("r", kEndpoint);
  text->setDelegate(gone);
  // This was the only owner in the test, and setting a delegate does not make the request keep it
  // alive. There is nothing to compare afterwards: the test passes if neither handleResult nor the
  // posted work touches the destroyed object.
  gone.reset();
  text->handleResult({{"id", "x"}});  // no delegate: nothing happens
  drainMainQueue();
}

}  // namespace
