/*
 * Turns store updates into printed question and answer lines. Each update notification is posted
 * to the main loop, where the object ids it carries are looked up in the main context and the
 * answers found are written through the line writer. Two sets of request ids remember which
 * questions and which answers are already out, so repeated updates of a record add no lines. Texts
 * are cleaned of control characters on the way.
 */
#include "app/main/ZubConversationTranscript.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "app/models/ZubAnswer.h"
#include "app/store/ZubStoreNotifications.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"
#include "ui/text/Utf8Repair.h"

namespace {

void writeToStandardOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::shared_ptr<ZubConversationTranscript> ZubConversationTranscript::create(ContextSource context,
                                                                             LineWriter writer) {
  auto transcript =
      std::make_shared<ZubConversationTranscript>(Private{}, std::move(context), std::move(writer));
  // Observing needs weak_from_this(), which is empty until a shared pointer owns the object, so it
  // cannot be done in the constructor.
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

std::string ZubConversationTranscript::lineText(std::string_view text) {
  // Repaired first, so that the byte checks below can rely on whole UTF-8 sequences. For example,
  // "a", LF, "b", ESC, "[0m" becomes "a b", U+FFFD, "[0m".
  const std::string valid = ui::repairedUtf8(text);
  std::string line;
  line.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte == '\n' || byte == '\r') {
      line += ' ';
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      line += kReplacement;
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (U+009B is a terminal's one-byte escape).
      line += kReplacement;
      // Skips the second byte, so that the pair C2 9B gives a single U+FFFD. A pair such as C2 A9
      // fails the range test and is copied unchanged, byte by byte.
      ++i;
    } else {
      line += static_cast<char>(byte);
    }
  }
  return line;
}

void ZubConversationTranscript::observe() {
  std::weak_ptr<ZubConversationTranscript> weak = weak_from_this();
  token_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubStoreUpdatedNotification, nullptr, [weak](const platform::Notification& notification) {
        // The closure takes its own copy of the user info, because it runs after the notification
        // call has returned.
        platform::RunLoop::main().post([weak, info = notification.userInfo] {
          if (auto self = weak.lock()) self->storeUpdated(info);
        });
      });
}

void ZubConversationTranscript::storeUpdated(const platform::UserInfo& info) {
  auto context = context_ ? context_() : nullptr;
  if (!context) return;
  std::vector<platform::ObjectID> ids;
  // An id may stand in both lists; the sets below keep its lines from being written twice.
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
      writer_("Q: " + lineText(answer->inputText().value_or("")));
    }
    // The id is marked as answered only once the answer is received, so a record still waiting is
    // tried again at its next update. One that arrives already answered writes both lines,
    // question first.
    if (answer->received() && answered_.insert(*requestID).second) {
      writer_("A: " + lineText(answer->speechText()));
    }
  }
}
