// Fuzzes how an answer service reply becomes records: the reply's "answer" object (or the whole
// reply when it has none) fills an answer in a store context, and every value the conversation
// reads from the records can then be read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

namespace fs = std::filesystem;

namespace {

// Aborting makes the fuzzer report the input as a crash, and unlike `assert` it stays active when
// NDEBUG is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

// Prefers memory-backed storage when the system has it. The process id in the name keeps parallel
// fuzzing processes apart, and anything left by an earlier process with the same id is deleted
// before the store is opened.
std::shared_ptr<platform::PersistentStore> openStore() {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path root = base / ("zub-fuzz-answer-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  platform::Paths::setRoot(root);
  platform::Log::setLevel(platform::LogLevel::Off);
  auto store = platform::PersistentStore::open(root / "Zub.cd.sqlite", ZubModel::shared());
  check(store.ok());
  return *store;
}

// The values are thrown away: reading them is the test, since a bad record would crash or trip a
// sanitizer. Only the list elements are checked for null; a missing title is allowed.
void readEntity(ZubBaseEntity& entity) {
  (void)entity.id();
  (void)entity.imageURL();
  (void)entity.layout();
  (void)entity.displayHint();
  (void)entity.address();
  (void)entity.displayName();
  (void)entity.latitude();
  (void)entity.longitude();
  (void)entity.mapZoomLevel();
  if (auto title = entity.title()) (void)title->text();
  for (const auto& subtitle : entity.subtitles()) {
    check(subtitle != nullptr);
    (void)subtitle->text();
  }
  for (const auto& property : entity.properties()) {
    check(property != nullptr);
    (void)property->key();
    (void)property->value();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Opened on the first input and kept for the life of the process, as creating a database for
  // each input would be slow.
  static const auto store = openStore();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::Result<nlohmann::json> reply = platform::Json::parse(input);
  if (!reply.ok()) return 0;
  // Points into `reply`, which must outlive every use of it.
  const nlohmann::json* answerObject = &*reply;
  if (reply->is_object()) {
    auto found = reply->find("answer");
    // An "answer" of another type is ignored: `{"answer": 5}` is passed on whole, so the filling
    // code also meets dictionaries without the expected shape.
    if (found != reply->end() && found->is_object()) answerObject = &*found;
  }

  auto context = platform::ManagedObjectContext::create(store);
  auto answer = ZubAnswer::insertInManagedObjectContext(context);
  check(answer != nullptr);
  answer->setRequestID(std::string("request"));
  answer->populateFromAnswerDictionary(*answerObject);

  (void)answer->widget();
  (void)answer->isSelectable();
  (void)answer->cascadedText();
  (void)answer->speechText();
  (void)answer->questionImageURL();
  (void)answer->propertyNamed("widget");
  if (auto main = answer->mainEntity()) readEntity(*main);
  for (const auto& entity : answer->answerEntities()) {
    check(entity != nullptr);
    readEntity(*entity);
  }
  for (const auto& entity : answer->questionEntities()) {
    check(entity != nullptr);
    readEntity(*entity);
  }
  // Drops the objects made from this input, since the next one uses the same store.
  context->reset();
  return 0;
}
