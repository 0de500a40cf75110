#include "ui/ExternalLinkOpener.h"

#include <vector>

#include "platform/StringTable.h"
#include "ui/AlertView.h"
#include "ui/Application.h"

namespace ui {

ExternalLinkOpener::ExternalLinkOpener(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
  if (!dependencies_.canOpen) {
    dependencies_.canOpen = [](const std::string& url) {
      return Application::shared().canOpenURL(url);
    };
  }
  if (!dependencies_.open) {
    dependencies_.open = [](const std::string& url, UrlOpener::Outcome outcome) {
      return Application::shared().openURL(url, std::move(outcome));
    };
  }
}

ExternalLinkOpener::~ExternalLinkOpener() {
  // An answer that comes after the opener has gone opens nothing.
  if (auto alert = alert_.lock()) alert->setDismissHandler(nullptr);
  self_.reset();
}

std::string ExternalLinkOpener::shownText(const std::string& url) {
  if (url.size() <= kShownLength) return url;
  // Cut on character boundaries: a continuation byte of UTF-8 never starts a kept part.
  auto boundary = [&url](size_t at) {
    while (at > 0 && at < url.size() && (static_cast<unsigned char>(url[at]) & 0xC0) == 0x80) {
      --at;
    }
    return at;
  };
  size_t head = boundary(kShownLength * 2 / 3);
  size_t tail = boundary(url.size() - (kShownLength - kShownLength * 2 / 3 - 1));
  return url.substr(0, head) + "\u2026" + url.substr(tail);
}

std::shared_ptr<AlertView> ExternalLinkOpener::shownAlert() const {
  auto alert = alert_.lock();
  return alert && alert->isVisible() ? alert : nullptr;
}

void ExternalLinkOpener::open(const platform::Url& url, bool tapped) {
  if (shownAlert()) return;
  std::string text = url.absoluteString();
  if (!dependencies_.canOpen(text)) {
    showCannotOpen(text);
    return;
  }
  if (tapped) {
    openNow(text);
    return;
  }
  auto alert = std::make_shared<AlertView>(
      platform::StringTable::localizedString("LINK_OPEN_TITLE"), shownText(text),
      std::weak_ptr<AlertViewDelegate>(), platform::StringTable::localizedString("BUTTON_CANCEL"),
      std::vector<std::string>{platform::StringTable::localizedString("LINK_OPEN_BUTTON")});
  long openIndex = alert->firstOtherButtonIndex();
  alert->setDismissHandler(
      [self = std::weak_ptr<ExternalLinkOpener*>(self_), text, openIndex](long index) {
        auto opener = self.lock();
        if (opener && index == openIndex) (*opener)->openNow(text);
      });
  showAlert(alert);
}

void ExternalLinkOpener::openNow(const std::string& text) {
  auto outcome = [self = std::weak_ptr<ExternalLinkOpener*>(self_), text](bool opened) {
    auto opener = self.lock();
    if (opener && !opened) (*opener)->showCannotOpen(text);
  };
  // A link that could not even be started has its outcome (false) too: one alert either way.
  (void)dependencies_.open(text, outcome);
}

void ExternalLinkOpener::showCannotOpen(const std::string& text) {
  if (shownAlert()) return;
  std::string ok = platform::StringTable::localizedString("BUTTON_OK");
  showAlert(std::make_shared<AlertView>(platform::StringTable::localizedString("LINK_CANNOT_OPEN"),
                                        shownText(text), std::weak_ptr<AlertViewDelegate>(),
                                        std::nullopt, std::vector<std::string>{ok}));
}

void ExternalLinkOpener::showAlert(std::shared_ptr<AlertView> alert) {
  if (alert->show()) alert_ = alert;
}

}  // namespace ui
