#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"
#include "ui/UrlOpener.h"

namespace ui {

class AlertView;

// Hands the links that Zub does not show itself to the desktop, the same way on every screen:
//   - a link the user tapped opens at once;
//   - a link that arrived without a tap (where a redirect led, what a page's script opened) opens
//     only after the user agrees in an alert that names it ("Open in another application?",
//     Cancel / Open), so that no server can make the desktop open anything unasked;
//   - a link the desktop may not open (Application's allow-list) is never offered: an alert that
//     names it says that it cannot be opened; so does one the desktop failed to open (no program
//     handles its scheme), once the desktop has said so, and a link with more parameters than an
//     alert can name, since the user could not see what it asks.
// An alert names every parameter of a link, however long the link, and shows a mail address
// whole, as the desktop gets it (shownText): a tapped one too goes with only the fields a link
// may fill (MailtoLink).
// One alert at a time: a link that arrives while one shows is dropped. Alerts show in the key
// window; without one, nothing untapped is opened. Main loop only.
//
//   ui::ExternalLinkOpener opener;
//   opener.open(*platform::Url::parse("mailto:someone@example.org"), /*tapped=*/false);
class ExternalLinkOpener {
 public:
  struct Dependencies {
    // Whether `url` may be opened, and opening it: the outcome is heard once, on the main loop,
    // whether or not it could start (as Application::openURL gives it). Empty:
    // Application::shared()'s.
    std::function<bool(const std::string&)> canOpen;
    std::function<bool(const std::string&, UrlOpener::Outcome)> open;
  };

  // How long a link an alert shows as it is; a longer one has its parts cut short.
  static constexpr size_t kShownLength = 160;
  // How long the names of a link's parameters (and what comes before them) may be in all for
  // the link to be shown at all.
  static constexpr size_t kMostShownLength = 480;

  explicit ExternalLinkOpener(Dependencies dependencies = {});
  ~ExternalLinkOpener();
  ExternalLinkOpener(const ExternalLinkOpener&) = delete;
  ExternalLinkOpener& operator=(const ExternalLinkOpener&) = delete;

  // Opens `url` now, after the user agrees, or tells that it cannot be opened (see above).
  void open(const platform::Url& url, bool tapped);
  // The alert shown now, or null.
  std::shared_ptr<AlertView> shownAlert() const;

  // The text of `url` as an alert shows it. A mailto: link: as it is handed over
  // (MailtoLink::rebuilt), whole; nothing when that passes kMostShownLength. Any other link: as
  // it is when it is at most kShownLength
  // bytes long. Else the name of every parameter of its query in full (percent-decoded, so
  // that no name hides behind escapes; a name past 40 bytes loses its middle), with what comes
  // before the query and the values cut short ("…") as evenly as it takes to come near
  // kShownLength, and a space before each parameter, where the alert's lines may break rather
  // than inside a name. Nothing when the names alone would pass kMostShownLength.
  static std::optional<std::string> shownText(const std::string& url);

 private:
  void showAlert(std::shared_ptr<AlertView> alert);
  // Hands `text` to the desktop; when that fails, now or once the desktop has answered, the alert
  // that it cannot be opened.
  void openNow(const std::string& text);
  void showCannotOpen(const std::string& text);

  Dependencies dependencies_;
  std::weak_ptr<AlertView> alert_;
  // An outcome that arrives after the opener has gone shows nothing.
  std::shared_ptr<ExternalLinkOpener*> self_ = std::make_shared<ExternalLinkOpener*>(this);
};

}  // namespace ui
