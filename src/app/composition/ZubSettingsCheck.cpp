/*
 * Decides whether the settings in the environment can be used and where the user's data may live,
 * and words each finding as advice to the user. Values come in through an Environment function, so
 * the checks run the same on the real process environment or on one supplied by the caller.
 * Problems with single settings are gathered into a list, while the data directory check stops at
 * the first one it meets. The small helpers for addresses, files and directories carry the tests,
 * and no result is kept between calls.
 */
#include "app/composition/ZubSettingsCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/map/ZubMapController.h"
#include "app/map/ZubMapTiles.h"
#include "platform/HttpRequest.h"
#include "platform/Url.h"
#include "ui/UserLocationSetting.h"

namespace {

namespace fs = std::filesystem;

std::string inQuotes(const std::string& value) { return "\"" + value + "\""; }

// True when `url` is an address the HTTP client will send to (https, or http on this machine).
bool isServiceAddress(const std::string& url) {
  platform::Result<platform::Url> parsed = platform::Url::parse(url);
  // The host test comes first because a URL can parse without one. The validator's answer tests
  // true when it objects to the request, hence the negation below.
  if (!parsed || parsed->host().empty()) return false;
  platform::HttpRequest request;
  request.url = url;
  return !platform::validateHttpRequest(request);
}

// True when `url` is an http or https address with a host.
bool isWebAddress(const std::string& url) {
  platform::Result<platform::Url> parsed = platform::Url::parse(url);
  return parsed && (parsed->scheme() == "https" || parsed->scheme() == "http") &&
         !parsed->host().empty();
}

bool isReadableFile(const std::string& path) {
  // The error_code overload reports a failed lookup as false instead of throwing. Testing for a
  // regular file matters because a directory can also pass the R_OK test.
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

// True when a directory may be made at `path`, or is there and may be written.
bool isWritableDirectory(const fs::path& path) {
  std::error_code error;
  fs::path existing = path;
  // Climbs to the nearest ancestor that exists, since that is where a missing directory would have
  // to be made. With only /data present, /data/zub/new is judged by /data. A relative path such as
  // new/dir climbs to new and then to an empty path, which stands for the current directory.
  while (!existing.empty() && !fs::exists(existing, error)) {
    // The root is its own parent, so without this exit the loop would not end if the root could
    // not be looked up.
    if (existing == existing.parent_path()) return false;
    existing = existing.parent_path();
  }
  if (existing.empty()) existing = ".";
  // Making an entry in a directory takes both write and search permission. The directory test also
  // catches a plain file in the middle of the path, where the climb stops.
  return fs::is_directory(existing, error) && ::access(existing.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

ZubSettingsCheck::Environment ZubSettingsCheck::processEnvironment() {
  // The pointer belongs to the process environment and a later setenv may invalidate it, so
  // callers have to copy the value at once, as those below do.
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::optional<platform::LogLevel> ZubSettingsCheck::logLevelNamed(const std::string& name) {
  static const std::pair<const char*, platform::LogLevel> kLevels[] = {
      {"error", platform::LogLevel::Error},     {"warning", platform::LogLevel::Warning},
      {"info", platform::LogLevel::Info},       {"debug", platform::LogLevel::Debug},
      {"verbose", platform::LogLevel::Verbose},
  };
  // The match is exact and case-sensitive: "warning" is found, while "Warning" and the empty
  // string give nullopt.
  for (const auto& [known, level] : kLevels) {
    if (name == known) return level;
  }
  return std::nullopt;
}

platform::LogLevel ZubSettingsCheck::logLevel(const Environment& environment) {
  const char* value = environment("ZUB_LOG_LEVEL");
  // A null value becomes "", which names no level, so unset and misspelt values both end at Error.
  return logLevelNamed(value != nullptr ? value : "").value_or(platform::LogLevel::Error);
}

std::vector<std::string> ZubSettingsCheck::problems(const Environment& environment) {
  // The checks are independent, so several bad settings are reported in one run, in the order
  // tested here.
  std::vector<std::string> found;
  // Copies the value and turns null into "", so that the checks below treat an unset setting and
  // an empty one alike.
  auto setting = [&environment](const char* name) -> std::string {
    const char* value = environment(name);
    return value != nullptr ? value : "";
  };

  if (std::string home = setting("ZUB_HOME"); !home.empty()) {
    std::error_code error;
    // Both branches give the same advice and differ in the reason stated. A directory that does
    // not exist yet passes when an existing ancestor allows it to be made.
    if (fs::exists(home, error) && !fs::is_directory(home, error)) {
      found.push_back("ZUB_HOME is not a directory: " + inQuotes(home) +
                      "; point it at a directory Zub may write, or unset it");
    } else if (!isWritableDirectory(home)) {
      found.push_back("ZUB_HOME cannot be written: " + inQuotes(home) +
                      "; point it at a directory Zub may write, or unset it");
    }
  }
  if (std::string url = setting("ZUB_SERVICE_URL"); !url.empty() && !isServiceAddress(url)) {
    found.push_back("ZUB_SERVICE_URL is not an answer service address: " + inQuotes(url) +
                    "; give one such as https://host/app-service/ (plain http only on this "
                    "machine), or unset it and run zub --demo");
  }
  if (std::string url = setting("ZUB_METRICS_URL"); !url.empty() && !isServiceAddress(url)) {
    found.push_back("ZUB_METRICS_URL is not a metrics service address: " + inQuotes(url) +
                    "; give one such as https://host/metrics (plain http only on this machine), "
                    "or unset it");
  }
  // This uses the looser test: plain http to another machine passes here, though the two service
  // addresses above refuse it.
  if (std::string url = setting("ZUB_SEARCH_URL"); !url.empty() && !isWebAddress(url)) {
    found.push_back("ZUB_SEARCH_URL is not a web address: " + inQuotes(url) +
                    "; give one such as https://search.example.com, or unset it");
  }
  if (std::string tiles = setting(ZubMapTiles::kSetting); !tiles.empty()) {
    // The parser of the map tiles judges the template itself, and its own description of the error
    // goes into the message.
    if (auto source = ZubMapTiles::sourceForSetting(tiles.c_str()); !source) {
      found.push_back(std::string(ZubMapTiles::kSetting) + " is not a map tile address: " +
                      inQuotes(tiles) + " (" + source.error().description +
                      "); give a URL template such as https://tile.example.org/{z}/{x}/{y}.png "
                      "(plain http only on this machine), or unset it");
    }
  }
  if (std::string url = setting(ZubMapController::kDirectionsURLSetting);
      !url.empty() && !isWebAddress(url)) {
    found.push_back(std::string(ZubMapController::kDirectionsURLSetting) +
                    " is not a web address: " + inQuotes(url) +
                    "; give the maps web site directions go to, such as https://maps.example.com, "
                    "or unset it");
  }
  if (std::string file = setting("ZUB_CA_FILE"); !file.empty() && !isReadableFile(file)) {
    found.push_back("ZUB_CA_FILE names no readable file: " + inQuotes(file) +
                    "; give a PEM file of certificates to trust, or unset it");
  }
  if (std::string location = setting("ZUB_LOCATION");
      !location.empty() && !ui::UserLocationSetting::parse(location)) {
    found.push_back("ZUB_LOCATION is not a location: " + inQuotes(location) +
                    "; give \"latitude,longitude\" in degrees, such as 51.5074,-0.1278, or unset "
                    "it");
  }
  if (std::string file = setting("ZUB_AUDIO_INPUT"); !file.empty() && !isReadableFile(file)) {
    found.push_back("ZUB_AUDIO_INPUT names no readable file: " + inQuotes(file) +
                    "; give a 16 kHz mono 16-bit WAV file, or unset it to use the microphone");
  }
  // The word "null" is accepted as it stands and skips the file tests, so a file of that name
  // needs a path such as ./null.
  if (std::string file = setting("ZUB_AUDIO_OUTPUT"); !file.empty() && file != "null") {
    std::error_code error;
    fs::path path(file);
    // The output file need not exist, but its directory must. A bare out.wav has no parent path,
    // so the current directory is tested in its place.
    fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (fs::is_directory(path, error) || !fs::is_directory(directory, error) ||
        ::access(directory.c_str(), W_OK | X_OK) != 0) {
      found.push_back("ZUB_AUDIO_OUTPUT cannot be written: " + inQuotes(file) +
                      "; give a WAV file name in a directory that exists, \"null\", or unset it "
                      "to use the speakers");
    }
  }
  // Looks the name up in the same table as logLevel(), so a value reported here is one that
  // logLevel() turns into Error.
  if (std::string level = setting("ZUB_LOG_LEVEL"); !level.empty() && !logLevelNamed(level)) {
    found.push_back("ZUB_LOG_LEVEL is not a log level: " + inQuotes(level) +
                    "; give error (the default), warning, info, debug or verbose, or unset it");
  }
  if (std::string keyboard = setting("ZUB_ONSCREEN_KEYBOARD");
      !keyboard.empty() && keyboard != "0" && keyboard != "1") {
    found.push_back("ZUB_ONSCREEN_KEYBOARD is neither 0 nor 1: " + inQuotes(keyboard) +
                    "; give 1 to tap a drawn keyboard, or 0 (or unset it) to type on the "
                    "physical one");
  }
  if (std::string directory = setting("ZUB_RESOURCES"); !directory.empty()) {
    std::error_code error;
    // The strings subfolder serves as the sign of a resource folder; art/ and data/ are named in
    // the advice but not tested.
    if (!fs::is_directory(fs::path(directory) / "strings", error)) {
      found.push_back("ZUB_RESOURCES holds no resources: " + inQuotes(directory) +
                      "; give the folder with strings/, art/ and data/ (lib/zub/resources of an "
                      "installation), or unset it");
    }
  }
  return found;
}

namespace {

// Why `path`, when it exists, is not this user's own: owned by another user, or writable by
// others (by its group too, unless that group is this user's own). Empty when it is fine or
// absent.
std::string whyNotOwn(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so the owner and mode judged are those of the target, not of the
  // link.
  if (::stat(path.c_str(), &info) != 0) return "";
  if (info.st_uid != ::geteuid()) return "belongs to another user";
  // Mode 0775 passes when the group is the process's effective group and fails for another group;
  // 0777 fails either way.
  if ((info.st_mode & S_IWOTH) != 0 ||
      ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid())) {
    return "may be written by other users";
  }
  return "";
}

// An absolute path from the environment, or empty.
fs::path absoluteSetting(const ZubSettingsCheck::Environment& environment, const char* name) {
  const char* value = environment(name);
  fs::path path = value != nullptr ? fs::path(value) : fs::path();
  // A relative value counts as unset, because its meaning would change with the current directory.
  // Callers then take their next choice, such as a folder under HOME.
  return path.is_absolute() ? path : fs::path();
}

}  // namespace

bool ZubSettingsCheck::onScreenKeyboard(const Environment& environment) {
  const char* value = environment("ZUB_ONSCREEN_KEYBOARD");
  // Exactly "1" turns the keyboard on. Other values leave it off, including ones such as "true"
  // that problems() reports.
  return value != nullptr && std::string(value) == "1";
}

std::string ZubSettingsCheck::dataDirectoryProblem(const Environment& environment) {
  std::vector<fs::path> places;
  fs::path store;
  // An absolute ZUB_HOME settles the matter, and HOME and the XDG settings are then not read at
  // all.
  if (fs::path root = absoluteSetting(environment, "ZUB_HOME"); !root.empty()) {
    places = {root, root / "support", root / "caches", root / "documents", root / "library"};
    store = root / "support" / "Zub.cd.sqlite";
  } else {
    fs::path home = absoluteSetting(environment, "HOME");
    fs::path data = absoluteSetting(environment, "XDG_DATA_HOME");
    fs::path cache = absoluteSetting(environment, "XDG_CACHE_HOME");
    // HOME fills in whichever XDG directory is absent. With HOME=/home/me alone, the store is
    // /home/me/.local/share/zub/Zub.cd.sqlite and the cache is /home/me/.cache/zub.
    if (data.empty() && !home.empty()) data = home / ".local" / "share";
    if (cache.empty() && !home.empty()) cache = home / ".cache";
    if (data.empty() || cache.empty()) {
      return "HOME is not set, so Zub has no private place for your questions; set HOME (or "
             "ZUB_HOME to a directory of your own) and start it again";
    }
    places = {data / "zub", data / "zub" / "Documents", data / "zub" / "Library", cache / "zub"};
    store = data / "zub" / "Zub.cd.sqlite";
  }
  // The store goes last, so a problem with a directory is named before one with the file inside
  // it. The loop returns at the first problem, and comparing with the store picks the wording.
  places.push_back(store);
  for (const fs::path& place : places) {
    std::string why = whyNotOwn(place);
    if (why.empty()) continue;
    return (place == store ? "the answer store " : "the data directory ") +
           inQuotes(place.string()) + " " + why +
           ", and Zub keeps your questions there; set ZUB_HOME to a directory of your own, or "
           "give it back to you (chown, chmod go-w)";
  }
  return "";
}

std::string ZubSettingsCheck::missingServiceAdvice() {
  return "no answer service is set, so questions cannot be answered; run zub --demo to use the "
         "local stand-in services, or set ZUB_SERVICE_URL to the service's address";
}

std::string ZubSettingsCheck::unreachableServiceAdvice(const std::string& url) {
  return "the answer service at " + url +
         " does not answer; check the network and ZUB_SERVICE_URL, or run zub --demo";
}
