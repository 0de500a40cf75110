#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// Hands a URL to the desktop. The application's opener starts xdg-open; tests install a
// RecordingUrlOpener so that nothing is started. Main loop only.
class UrlOpener {
 public:
  // Hears once, on the main loop, whether the desktop opened a URL.
  using Outcome = std::function<void(bool opened)>;

  virtual ~UrlOpener() = default;
  // Starts opening `url` (already checked by Application); false when that could not start, and
  // `outcome` is then never called. Otherwise `outcome` (when set) hears later whether the
  // desktop opened it: a program that handles the link's scheme took it.
  virtual bool open(const std::string& url, Outcome outcome) = 0;
  // Whether anything can open URLs at all.
  virtual bool isAvailable() const = 0;
};

// Starts `xdg-open URL` with posix_spawnp and an argument list (no shell), in the environment
// WebEngineLoader::childEnvironment gives, without waiting for it; the main loop looks for the
// child's end from time to time (no thread waits for it), reaps it and reports its exit status:
// opened only when it exits with 0 (xdg-open exits non-zero when no program handles the link, or
// the one it started failed). Main loop only.
class XdgUrlOpener : public UrlOpener {
 public:
  bool open(const std::string& url, Outcome outcome) override;
  bool isAvailable() const override;
};

// Remembers every URL it is asked to open, for tests: `succeed` says whether it starts, `opens`
// the outcome it then reports on the main loop. Main loop only.
class RecordingUrlOpener : public UrlOpener {
 public:
  bool open(const std::string& url, Outcome outcome) override;
  bool isAvailable() const override { return true; }

  std::vector<std::string> opened;
  bool succeed = true;
  bool opens = true;
};

}  // namespace ui
