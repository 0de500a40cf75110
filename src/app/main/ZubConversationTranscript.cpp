#include "app/main/ZubConversationTranscript.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "app/models/ZubAnswer.h"
#include "app/store/ZubStoreNotifications.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"

namespace {

void writeToStandardOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::shared_ptr<ZubConversationTranscript> ZubConversationTranscript::create(ContextSource context,
                                                                             LineWriter writer) {
  auto transcript =
      std::make_shared<ZubConversationTranscript>(Private{}, std::move(context), std::move(writer));
  transcript->observe();
  return transcript;
}

ZubConversationTranscript::ZubConversationTranscript(Private, ContextSource context,
                                                     LineWriter writer)
    : context_(std::move(context)),
      writer_(writer ? std::move(writer) : LineWriter(writeToStandardOutput)) {}

ZubConversationTranscript::~ZubConversationTranscript() {
  platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void ZubConversationTranscript::observe() {
  std::weak_ptr<ZubConversationTranscript> weak = weak_from_this();
  token_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [weak](const platform::Notification& notification) {
        platform::RunLoop::main().post([weak, info = notification.userInfo] {
          if (auto self = weak.lock()) self->storeUpdated(info);
        });
      });
}

void ZubConversationTranscript::storeUpdated(const platform::UserInfo& info) {
  auto context = context_ ? context_() : nullptr;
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
    if (!requestID || requestID->empty() || *requestID == ZubAnswer::kWelcomeRequestID) {
      continue;
    }
    if (asked_.insert(*requestID).second) {
      writer_("Q: " + oneLine(answer->inputText().value_or("")));
    }
    if (answer->received() && answered_.insert(*requestID).second) {
      writer_("A: " + oneLine(answer->speechText()));
    }
  }
}
