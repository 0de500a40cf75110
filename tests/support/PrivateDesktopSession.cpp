/*
 * Gives a test its own directories and dbus-daemon, and reads what a program on that bus shows to
 * screen readers. The constructor makes the directories, starts the daemon and takes its address
 * from a pipe; on failure the address stays empty and error_ holds the reason. environment() hands
 * address and directories to programs and to the reading script. waitForShowing polls
 * showingObjects, which runs that script in a shell and parses its lines.
 */
#include "support/PrivateDesktopSession.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Text quoted for the shell.
std::string quoted(const std::string& text) {
  // Within single quotes only the quote itself is special, so it closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` in a shell: its standard output, and whether it succeeded.
std::pair<std::string, bool> output(const std::string& command) {
  std::string result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {result, false};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.append(buffer, n);
  // -1 means that no exit status could be had, so it is ruled out before the macros read it. A
  // shell killed by a signal counts as failure too.
  const int status = pclose(pipe);
  return {result, status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace

const std::vector<std::string> PrivateDesktopSession::kNotInherited = {"AT_SPI_BUS_ADDRESS"};

std::vector<ShowingObject> parseShowingObjects(const std::string& lines) {
  std::vector<ShowingObject> objects;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Five tabs part the six fields; the name, last, is all that follows.
    for (int i = 0; i < 5; ++i) {
      size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // An empty name still passes: five tabs were found, and start then equals the line's length,
    // where substr gives empty text.
    if (fields.size() != 5) continue;
    ShowingObject object;
    int* numbers[] = {&object.x, &object.y, &object.width, &object.height};
    bool valid = true;
    for (size_t i = 0; i < 4 && valid; ++i) {
      char* end = nullptr;
      long value = std::strtol(fields[i].c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so 12px is refused by the end check.
      // Empty text would pass that check, hence the other one.
      valid = !fields[i].empty() && *end == '\0';
      *numbers[i] = static_cast<int>(value);
    }
    // Negative positions are kept, as a window can reach past the screen's edge; negative sizes
    // are not.
    if (!valid || object.width < 0 || object.height < 0) continue;
    object.role = fields[4];
    object.name = line.substr(start);
    objects.push_back(std::move(object));
  }
  return objects;
}

std::string describeShowingObjects(const std::vector<ShowingObject>& objects) {
  std::string text;
  for (const ShowingObject& object : objects) {
    text += object.role + " '" + object.name + "' at " + std::to_string(object.x) + "," +
            std::to_string(object.y) + " " + std::to_string(object.width) + "x" +
            std::to_string(object.height) + "\n";
  }
  return text;
}

PrivateDesktopSession::PrivateDesktopSession(std::string display) : display_(std::move(display)) {
  if (root_.path().empty()) {
    error_ = "no temporary directory";
    return;
  }
  std::error_code failed;
  for (const char* dir : {"runtime", "config", "data", "home"}) {
    fs::create_directories(root_.path() / dir, failed);
    if (failed) {
      error_ = "cannot make " + (root_.path() / dir).string() + ": " + failed.message();
      return;
    }
  }
  fs::permissions(root_.path() / "runtime", fs::perms::owner_all, failed);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    error_ = "no pipe for dbus-daemon's address";
    return;
  }
  auto daemon = environment();
  // Relies on environment() listing the bus address first; keep that order.
  daemon.erase(daemon.begin());  // no session bus address yet
  bus_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, daemon, pipeFds[1]);
  // While this end stayed open here, the pipe could not reach end of file if the daemon died
  // before printing.
  close(pipeFds[1]);
  // The daemon prints its address once it listens (a hang guard, not a wait for time to pass).
  address_ = readLine(pipeFds[0], 10);
  close(pipeFds[0]);
  if (address_.empty()) error_ = "dbus-daemon did not start";
}

// Stops the daemon while its directories still exist, since root_ is destroyed after this body.
PrivateDesktopSession::~PrivateDesktopSession() { bus_.stop(); }

std::vector<std::pair<std::string, std::string>> PrivateDesktopSession::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_},
          {"DISPLAY", display_},
          {"HOME", (root_.path() / "home").string()},
          {"XDG_RUNTIME_DIR", (root_.path() / "runtime").string()},
          {"XDG_CONFIG_HOME", (root_.path() / "config").string()},
          {"XDG_DATA_HOME", (root_.path() / "data").string()}};
}

bool PrivateDesktopSession::canReadAccessibleObjects() {
  return fs::exists("/usr/libexec/at-spi-bus-launcher") &&
         std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") == 0;
}

std::optional<std::vector<ShowingObject>> PrivateDesktopSession::showingObjects(
    const std::string& application) const {
  // The -u options take out what must not be inherited before the session's own values are set.
  // Values and the application's name are quoted, as they may hold spaces.
  std::string command = "env";
  for (const std::string& name : kNotInherited) command += " -u " + name;
  for (const auto& [name, value] : environment()) command += " " + name + "=" + quoted(value);
  command += " /usr/bin/python3 " +
             quoted(std::string(ZUB_SOURCE_DIR) + "/tests/support/atspi-names.py") + " --extents " +
             quoted(application) + " 2>/dev/null";
  auto [lines, found] = output(command);
  // A failed script gives nothing, while one that succeeds without printing gives an empty list,
  // so callers can tell the two apart.
  if (!found) return std::nullopt;
  return parseShowingObjects(lines);
}

bool PrivateDesktopSession::waitForShowing(
    const std::string& application,
    const std::function<bool(const std::vector<ShowingObject>&)>& ready, double limitSeconds,
    std::vector<ShowingObject>* last) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  // The deadline is checked after a reading, so there is at least one even with a limit of 0, and
  // a slow last reading still counts.
  while (true) {
    auto objects = showingObjects(application);
    // Set before ready is asked, and emptied when the application is not found, so it never keeps
    // an older reading.
    if (last) *last = objects.value_or(std::vector<ShowingObject>{});
    if (objects && ready(*objects)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The tree is another process's: nothing tells this one that it changed.
    poll(nullptr, 0, 100);
  }
}

}  // namespace testsupport
