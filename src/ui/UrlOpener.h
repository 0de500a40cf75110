#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {

// Hands a URL to the desktop. The application's opener starts xdg-open; tests install a
// RecordingUrlOpener so that nothing is started. Main loop only.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts opening `url` (already checked by Application); false when that could not start.
  virtual bool open(const std::string& url) = 0;
  // Whether anything can open URLs at all.
  virtual bool isAvailable() const = 0;
};

// Starts `xdg-open URL` with posix_spawnp and an argument list (no shell), in the environment
// WebEngineLoader::childEnvironment gives, without waiting for it; the child is reaped by a
// detached thread. Main loop only.
class XdgUrlOpener : public UrlOpener {
 public:
  bool open(const std::string& url) override;
  bool isAvailable() const override;
};

// Remembers every URL it is asked to open, for tests. Main loop only.
class RecordingUrlOpener : public UrlOpener {
 public:
  bool open(const std::string& url) override {
    opened.push_back(url);
    return succeed;
  }
  bool isAvailable() const override { return true; }

  std::vector<std::string> opened;
  bool succeed = true;
};

}  // namespace ui
