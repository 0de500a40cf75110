/*
 * Serves as the main screen when there is no window: it sends questions to the client, prints the
 * conversation and speaks the answers. A question passed to sendQuery is not printed there; it is
 * printed when its record comes back through a store update, which is handled on the main loop.
 * The first update that shows a record as received prints the answer and hands it to the speech
 * manager. That manager reports back to this screen as its delegate, and the speech count and
 * state follow those reports.
 */
#include "app/main/ZubHeadlessMainScreen.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/delegate/ZubAppDelegate.h"
#include "app/models/ZubAnswer.h"
#include "app/service/ZubClient.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/RunLoop.h"
#include "platform/store/ObjectID.h"
#include "ui/Application.h"

namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(space);
  // Text of nothing but white space has no first character to keep and gives an empty string,
  // which sendQuery refuses. Otherwise "  hi there " has first 2 and last 9, so 9 - 2 + 1 = 8
  // characters are kept.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

void writeToStandardOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line per question text: line ends inside a question or an answer become spaces.
std::string oneLine(std::string text) {
  // Working byte by byte is sound in UTF-8, where the LF and CR values never occur inside a longer
  // sequence. A CR LF pair becomes two spaces.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::shared_ptr<ZubHeadlessMainScreen> ZubHeadlessMainScreen::create(LineWriter writer) {
  auto screen = std::make_shared<ZubHeadlessMainScreen>(Private{}, std::move(writer));
  // Done after construction, since both the weak pointer used for observing and the delegate set
  // next need a shared pointer to the screen.
  screen->observe();
  ZubTextToSpeechManager::sharedInstance()->setDelegate(screen);
  return screen;
}

ZubHeadlessMainScreen::ZubHeadlessMainScreen(Private, LineWriter writer)
    : writer_(writer ? std::move(writer) : LineWriter(writeToStandardOutput)) {}

ZubHeadlessMainScreen::~ZubHeadlessMainScreen() {
  platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void ZubHeadlessMainScreen::observe() {
  std::weak_ptr<ZubHeadlessMainScreen> weak = weak_from_this();
  token_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [weak](const platform::Notification& notification) {
        // Moves the work to the main loop with a copy of the user info. The weak pointer is locked
        // only when the posted task runs, so an update that outlives the screen is dropped.
        platform::RunLoop::main().post([weak, info = notification.userInfo] {
          if (auto self = weak.lock()) self->storeUpdated(info);
        });
      });
}

void ZubHeadlessMainScreen::storeUpdated(const platform::UserInfo& info) {
  auto context = ZubAppDelegate::sharedManagedObjectContext();
  if (!context) return;
  std::vector<platform::ObjectID> ids;
  for (const char* key : {"inserted", "updated"}) {
    if (auto list = info.object<const std::vector<platform::ObjectID>>(key)) {
      ids.insert(ids.end(), list->begin(), list->end());
    }
  }
  for (const platform::ObjectID& id : ids) {
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(context->objectWithID(id));
    if (!answer || answer->isUnavailable()) continue;
    std::optional<std::string> requestID = answer->requestID();
    if (!requestID || requestID->empty() || *requestID == ZubAppDelegate::kWelcomeRequestID) {
      continue;
    }
    if (!asked_.count(*requestID)) {
      asked_.insert(*requestID);
      writer_("Q: " + oneLine(answer->inputText().value_or("")));
    }
    // Tested apart from the question, so an answer arriving in a later update than its question is
    // still written, and just once.
    if (answer->received() && !answered_.count(*requestID)) {
      answered_.insert(*requestID);
      writer_("A: " + oneLine(answer->speechText()));
      // Speaks the text as the answer gives it, with its line ends, unlike the printed line. Being
      // inside this branch, it happens once per request id.
      speakString(answer->speechText());
    }
  }
}

bool ZubHeadlessMainScreen::sendQuery(const std::string& text, ZubQueryType type,
                                      const ZubClient::Interpretations& interpretations) {
  std::string question = trimmed(text);
  if (question.empty()) return false;
  // Compared after trimming, so spaces around the command do not matter. False is returned because
  // no question went out.
  if (question == kClearStoreCommand) {
    clearConversation();
    return false;
  }
  auto client = ZubAppDelegate::sharedZubClient();
  if (!client) return false;
  client->sendZubQuery(question, interpretations, type);
  return true;
}

void ZubHeadlessMainScreen::clearConversation() {
  if (auto delegate = ZubAppDelegate::shared()) delegate->resetStore();
}

void ZubHeadlessMainScreen::handleURL(const std::optional<platform::Url>& url) {
  if (!url) return;
  const std::string& scheme = url->scheme();
  if (scheme == "tel") {
    // Telephone links go to the application object, while "zub" links go back to the application
    // delegate.
    ui::Application::shared().openURL(url->absoluteString());
  } else if (scheme == "zub") {
    if (auto delegate = ZubAppDelegate::shared()) delegate->openURL(url->absoluteString());
  }
  // There is no web browser without a window: other links go nowhere.
}

void ZubHeadlessMainScreen::speakString(const std::string& text) {
  if (text.empty()) return;
  auto tts = ZubTextToSpeechManager::sharedInstance();
  if (tts->canSpeak()) tts->speakString(text);
  speechState_ = 4;
}

void ZubHeadlessMainScreen::textToSpeechManagerWillBeginSpeaking() { ++speakingCount_; }

void ZubHeadlessMainScreen::textToSpeechManagerDidFinishSpeakingWithError(
    const std::optional<platform::Error>& /*error*/) {
  // Utterances may overlap, so the state returns to 0 only when the last one ends: with two begun,
  // the first finish leaves 1 and keeps state 4, the second leaves 0 and resets it. The lower
  // bound keeps a finish that had no begin from driving the count below zero and upsetting later
  // ones.
  speakingCount_ = std::max(0, speakingCount_ - 1);
  if (speakingCount_ == 0 && speechState_ == 4) speechState_ = 0;
}
