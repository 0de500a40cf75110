/*
 * Answers the application's POSTs from built-in JSON and logs each one for later inspection. The
 * constructor hangs the handlers on the server's router; the POST handler checks the request,
 * passes a good one to answer(), fills in the response and then appends the request to received_.
 * Reply files are parsed afresh on each use, and resolve() puts the server's URLs into them, while
 * the question table is parsed once and shared. The handlers keep `this`, so the object must live
 * as long as requests can arrive. mutex_ guards received_, and changed_ wakes waitForRequests().
 */
#include "AnswerService.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "AnswerFixtures.h"
#include "StandinCredentials.h"

namespace standin {

namespace {

// The router hands the Content-Type on under this name (StandinServer).
const char* const kRawContentType = "X-Standin-Content-Type";
const char* const kTableFile = "table.json";
const char* const kImageFile = "image.png.base64";

// Parsed on the first call; the static makes that happen once even when several threads arrive
// together. A missing file gives an empty object and malformed text a discarded value instead of
// an exception. find() returns end() on both, so callers simply see a table without entries.
const nlohmann::json& table() {
  static const nlohmann::json parsed = [] {
    auto found = answerFixtures().find(kTableFile);
    if (found == answerFixtures().end()) return nlohmann::json::object();
    return nlohmann::json::parse(found->second, nullptr, false);
  }();
  return parsed;
}

// Lower case, inner runs of blanks as one space, no surrounding blanks, no closing ?.! marks.
std::string normalized(const std::string& text) {
  std::string result;
  bool blank = false;
  // unsigned char matters: isspace() and tolower() are undefined for negative values, which the
  // bytes of UTF-8 letters would be as plain char.
  for (unsigned char c : text) {
    if (std::isspace(c)) {
      blank = true;
      continue;
    }
    // A run of blanks is written only once a visible character follows it, so leading and trailing
    // blanks are dropped: "  Who  IS he ?" becomes "who is he ?".
    if (blank && !result.empty()) result += ' ';
    blank = false;
    result += static_cast<char>(std::tolower(c));
  }
  // Blanks go together with the marks, so "who is he ?" loses the "?" and then the space before
  // it.
  while (!result.empty() && (result.back() == '?' || result.back() == '.' || result.back() == '!' ||
                             result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, as an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Strips line breaks and other blanks first, then decodes in one go; text that OpenSSL rejects
// gives an empty string.
std::string decodeBase64(std::string text) {
  text.erase(
      std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
      text.end());
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  if (length < 0) return {};
  size_t padding = 0;
  // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the bytes
  // that "=" stands for are cut off here. "TQ==" decodes to length 3 with padding 2, which leaves
  // the single byte "M".
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  bytes.resize(static_cast<size_t>(length) - std::min(padding, static_cast<size_t>(length)));
  return bytes;
}

nlohmann::json error(const std::string& text) { return {{"error", text}}; }

// Also false when `object` is not a JSON object, since find() then returns end().
bool isString(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string();
}

}  // namespace

// Names compare without regard to case, as HTTP requires. The first match wins, and an absent
// header reads the same as an empty one.
std::string AnswerService::Received::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

AnswerService::AnswerService(StandinServer& server, std::string path, std::string speechPath)
    : server_(server),
      filmPages_(server),
      path_(std::move(path)),
      speechPath_(std::move(speechPath)) {
  server.router().Post(path_, [this](const httplib::Request& request, httplib::Response& response) {
    Received entry;
    for (const auto& [name, value] : request.headers) {
      // httplib adds these four entries to the request's headers itself; the client did not send
      // them, so they stay out of the log.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      entry.headers.emplace_back(name == kRawContentType ? "Content-Type" : name, value);
    }
    entry.body = request.body;
    std::string target = entry.header("X-Tnx-Target");
    // rfind() with position 0 tests for a prefix. "ZubVordaService.WhatsNew" gives "WhatsNew"; a
    // bare "ZubVordaService." leaves the activity empty and is refused below like a missing
    // header.
    if (target.rfind(kTargetPrefix, 0) == 0) entry.activity = target.substr(strlen(kTargetPrefix));

    Answer answer;
    nlohmann::json parsed = nlohmann::json::parse(request.body, nullptr, false);
    // Points into `parsed`, which therefore has to stay unchanged until the checks are done.
    const nlohmann::json* device = nullptr;
    if (parsed.is_object()) {
      auto found = parsed.find("deviceType");
      if (found != parsed.end() && found->is_object()) device = &*found;
    }
    // The first failed check decides the message, so a request with several mistakes reports just
    // one. An unknown activity gets its 404 only after the whole envelope has passed.
    if (entry.activity.empty()) {
      answer = {400, error("X-Tnx-Target must name a ZubVordaService activity")};
    } else if (entry.header("Content-Type") != kContentType) {
      answer = {400, error(std::string("Content-Type must be ") + kContentType)};
    } else if (!parsed.is_object()) {
      answer = {400, error("the body must be a JSON object")};
    } else if (device == nullptr || !isString(*device, "deviceType") ||
               device->at("deviceType").get<std::string>().empty() ||
               !isString(*device, "locale")) {
      answer = {400, error("deviceType must hold the device type and the locale")};
    } else {
      answer = this->answer(entry.activity, parsed);
    }
    entry.status = answer.status;
    response.status = answer.status;
    response.set_content(answer.body.dump(), "application/json");
    // Refused requests are logged too and count for waitForRequests(). The entry is stored before
    // the handler returns, and httplib sends the response after that, so a client holding its
    // answer can already be found in requests().
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(entry));
    changed_.notify_all();
  });

  // The outer parentheses belong to the raw string; the pattern is one group without a slash, so
  // nested paths do not match. Whatever name is asked for, the same picture comes back.
  server.router().Get(std::string(kImagesPath) + R"(([A-Za-z0-9_.-]+))",
                      [](const httplib::Request&, httplib::Response& response) {
                        // Decoded at the first request and kept; a missing fixture gives an empty
                        // body.
                        static const std::string png = [] {
                          auto found = answerFixtures().find(kImageFile);
                          return found == answerFixtures().end() ? std::string()
                                                                 : decodeBase64(found->second);
                        }();
                        response.set_content(png, "image/png");
                      });

  // The pages the options screen opens.
  const std::pair<std::string, std::string> pages[] = {
      {path_ + "about.html",
       "<h1>About Zub</h1><p>Zub answers your questions, spoken or typed, and reads the answers "
       "aloud.</p><p>This is the demo: every answer comes from a small table on this "
       "computer.</p>"},
      {"/privacy",
       "<h1>Privacy</h1><p>Your questions are sent to the answer service to be answered. The "
       "conversation is kept on this computer until you clear it.</p>"},
      {path_ + "credits.html",
       "<h1>Credits</h1><ul><li>Text: Liberation and DejaVu fonts</li><li>Drawing: Cairo and "
       "Pango</li><li>Web pages: WebKitGTK</li></ul>"},
  };
  for (const auto& [page, body] : pages) {
    // The handler owns its copy of the markup, because `pages` is gone once the constructor
    // returns.
    server.router().Get(page, [html = "<html><body>" + body + "</body></html>"](
                                  const httplib::Request&, httplib::Response& response) {
      response.set_content(html, "text/html; charset=utf-8");
    });
  }
}

// Expects a request whose envelope the POST handler has already checked; only the fields
// particular to an activity are tested here.
AnswerService::Answer AnswerService::answer(const std::string& activity,
                                            const nlohmann::json& request) const {
  auto file = [this](const char* name) {
    std::optional<nlohmann::json> body = fixture(name);
    // fixture() also returns nothing for malformed JSON, so that ends in this 500 as well.
    return body ? Answer{200, *body} : Answer{500, error(std::string("missing fixture ") + name)};
  };
  if (activity == "Configuration") return file("configuration.json");
  if (activity == "WhatsNew") return file("whatsnew.json");
  if (activity == "TutorialQuesions") return file("tutorial_questions.json");
  if (activity == "Feedback") {
    auto good = request.find("isGoodFeedback");
    if (good == request.end() || !good->is_boolean() || !isString(request, "requestId")) {
      return {400, error("Feedback needs isGoodFeedback (a boolean) and requestId")};
    }
    return file("feedback.json");
  }
  if (activity == "AnswerQuery") {
    auto query = request.find("query");
    if (!isString(request, "requestId") || query == request.end() || !query->is_object()) {
      return {400, error("AnswerQuery needs requestId and query")};
    }
    auto inputs = query->find("inputTexts");
    if (inputs == query->end() || !inputs->is_array()) {
      return {400, error("query.inputTexts must be an array")};
    }
    std::vector<std::string> texts;
    for (const auto& input : *inputs) {
      // Inputs without a text string are skipped, not refused. If none is left, the question
      // counts as not understood.
      if (input.is_object() && isString(input, "text")) texts.push_back(input["text"]);
    }
    nlohmann::json reply = replyForQuestions(texts);
    // replyForQuestions() leaves the id out because it knows only the texts; the caller's own id
    // is echoed here.
    reply["requestId"] = request["requestId"];
    return {200, std::move(reply)};
  }
  return {404, error("unknown activity " + activity)};
}

// Flattens the table: an entry with questions "a" and "b" and reply "x.json" gives the pairs (a,
// x.json) and (b, x.json). Entries of the wrong shape are passed over, and the table's order is
// kept.
std::vector<std::pair<std::string, std::string>> AnswerService::cannedQuestions() {
  std::vector<std::pair<std::string, std::string>> result;
  auto replies = table().find("replies");
  if (replies == table().end() || !replies->is_array()) return result;
  for (const auto& entry : *replies) {
    if (!entry.is_object() || !isString(entry, "reply")) continue;
    auto questions = entry.find("questions");
    if (questions == entry.end() || !questions->is_array()) continue;
    for (const auto& question : *questions) {
      if (question.is_string()) result.emplace_back(question, entry["reply"]);
    }
  }
  return result;
}

std::vector<std::string> AnswerService::replyFiles() {
  std::vector<std::string> files;
  for (const auto& [question, file] : cannedQuestions()) {
    // Several questions can share one reply, so a file is listed at its first appearance only.
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  if (isString(table(), "notUnderstood")) files.push_back(table()["notUnderstood"]);
  return files;
}

// The order of the texts outranks the order of the table: the first text that matches any question
// decides, and later texts are not tried.
nlohmann::json AnswerService::replyForQuestions(const std::vector<std::string>& texts) const {
  std::string file = isString(table(), "notUnderstood") ? table()["notUnderstood"] : "";
  bool matched = false;
  for (const std::string& text : texts) {
    std::string wanted = normalized(text);
    for (const auto& [question, reply] : cannedQuestions()) {
      if (normalized(question) == wanted) {
        file = reply;
        matched = true;
        break;
      }
    }
    if (matched) break;
  }
  nlohmann::json reply = fixture(file).value_or(nlohmann::json::object());
  // Setting a key on an array or a plain value would throw, so anything but an object is replaced
  // by an empty one.
  if (!reply.is_object()) reply = nlohmann::json::object();
  if (!texts.empty() && reply.contains("answer") && reply["answer"].is_object()) {
    // Shows the first text as the question, even when a later one made the match.
    reply["answer"]["inputText"] = texts.front();
  }
  reply["ttsParameters"] = ttsParameters();
  return reply;
}

// The URL is asked for on each call, since the service may be constructed before the server is
// started.
nlohmann::json AnswerService::ttsParameters() const {
  return {{"endpoint", server_.url("/")}, {"accessId", kTtsAccessId}, {"region", kTtsRegion},
          {"key", kTtsSigningKeyHex},     {"date", kTtsDate},         {"voice", kTtsVoice}};
}

std::optional<nlohmann::json> AnswerService::fixture(const std::string& name) const {
  auto found = answerFixtures().find(name);
  if (found == answerFixtures().end()) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(found->second, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return resolve(std::move(parsed));
}

// Walks objects and arrays recursively, moving each member out and its resolved form back in.
// Object keys are left alone, as are numbers, booleans and null. "${SERVER}/images/a.png" becomes
// server_.url("") followed by "/images/a.png".
nlohmann::json AnswerService::resolve(nlohmann::json value) const {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    text = replaceAll(std::move(text), "${SPEECH_URL}", server_.url(speechPath_));
    text = replaceAll(std::move(text), "${SERVER}", server_.url(""));
    return text;
  }
  if (value.is_object() || value.is_array()) {
    for (auto& member : value) member = resolve(std::move(member));
  }
  return value;
}

std::vector<AnswerService::Received> AnswerService::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// True at once if the log already holds `count` entries, false when the time runs out first.
// Entries are counted since the last clear(), so clear before the action that is to be awaited.
bool AnswerService::waitForRequests(size_t count, double limitSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                           [&] { return received_.size() >= count; });
}

void AnswerService::clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

}  // namespace standin
