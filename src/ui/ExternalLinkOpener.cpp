#include "ui/ExternalLinkOpener.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/PercentEncoding.h"
#include "platform/StringTable.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/LinkParameters.h"
#include "ui/MailtoLink.h"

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

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Before each parameter: where the alert's lines may break, so that a name is never split over
// two lines (a link holds no space of its own).
constexpr std::string_view kBreak = " ";
// What a cut piece keeps at least, in bytes with its ellipsis.
constexpr size_t kLeastBase = 27;
constexpr size_t kLeastValue = 9;
// A parameter's name longer than this loses its middle.
constexpr size_t kLongestName = 40;

// The start of the character at `at` or before it.
size_t characterStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
    --at;
  }
  return at;
}

// `text` in at most `room` bytes: its start and an ellipsis.
std::string cutEnd(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  return text.substr(0, characterStart(text, room - kEllipsis.size())) + std::string(kEllipsis);
}

// `text` in at most `room` bytes: its start and its end around an ellipsis.
std::string cutMiddle(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  size_t kept = room - kEllipsis.size();
  size_t head = characterStart(text, kept * 2 / 3);
  size_t tail = characterStart(text, text.size() - (kept - head));
  return text.substr(0, head) + std::string(kEllipsis) + text.substr(tail);
}

// A name as the user should read it: decoded when it decodes to text, as written otherwise.
std::string shownName(const std::string& name) {
  auto decoded = platform::PercentEncoding::unescape(name);
  std::string shown = decoded.ok() ? *decoded : name;
  bool control = std::any_of(shown.begin(), shown.end(),
                             [](unsigned char c) { return c < 0x20 || c == 0x7F; });
  return cutMiddle(control ? name : shown, kLongestName);
}

}  // namespace

std::optional<std::string> ExternalLinkOpener::shownText(const std::string& url) {
  if (MailtoLink::isMailto(url)) {
    std::string handed = MailtoLink::rebuilt(url);
    if (handed.size() > kMostShownLength) return std::nullopt;
    return handed;
  }
  if (url.size() <= kShownLength) return url;
  LinkParameters link = LinkParameters::parse(url);
  // The pieces that may be cut short, and what each keeps at least.
  struct Piece {
    const std::string* text;
    size_t least;
  };
  std::vector<Piece> pieces{{&link.base, kLeastBase}};
  size_t fixed = 0;
  std::vector<std::string> names;
  for (const LinkParameters::Parameter& parameter : link.parameters) {
    names.push_back(shownName(parameter.name));
    fixed += kBreak.size() + 1 + names.back().size();  // a break, the separator, the name
    if (parameter.value) {
      fixed += 1;
      pieces.push_back({&*parameter.value, kLeastValue});
    }
  }
  if (link.fragment) {
    fixed += 1;
    pieces.push_back({&*link.fragment, kLeastValue});
  }
  auto shownLength = [&pieces](const Piece& piece, size_t cap) {
    return std::min(piece.text->size(), std::max(cap, piece.least));
  };
  auto total = [&](size_t cap) {
    size_t sum = fixed;
    for (const Piece& piece : pieces) sum += shownLength(piece, cap);
    return sum;
  };
  if (total(0) > kMostShownLength) return std::nullopt;
  // The largest cap on each piece that keeps the whole within kShownLength.
  size_t low = 0, high = kShownLength;
  while (low < high) {
    size_t middle = (low + high + 1) / 2;
    if (total(middle) <= kShownLength) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  auto cut = [&](const Piece& piece) { return cutEnd(*piece.text, shownLength(piece, low)); };
  std::string shown = cut(pieces[0]);
  size_t next = 1;
  for (size_t i = 0; i < link.parameters.size(); ++i) {
    shown += kBreak;
    shown += link.parameters[i].separator;
    shown += names[i];
    if (link.parameters[i].value) shown += "=" + cut(pieces[next++]);
  }
  if (link.fragment) shown += "#" + cut(pieces[next]);
  return shown;
}

std::shared_ptr<AlertView> ExternalLinkOpener::shownAlert() const {
  auto alert = alert_.lock();
  return alert && alert->isVisible() ? alert : nullptr;
}

void ExternalLinkOpener::open(const platform::Url& url, bool tapped) {
  if (shownAlert()) return;
  // A mail address opens as it is shown: with only the fields it may hand over.
  std::string text = MailtoLink::rebuilt(url.absoluteString());
  std::optional<std::string> shown = shownText(text);
  if (!dependencies_.canOpen(text) || (!tapped && !shown)) {
    showCannotOpen(text);
    return;
  }
  if (tapped) {
    openNow(text);
    return;
  }
  auto alert = std::make_shared<AlertView>(
      platform::StringTable::localizedString("LINK_OPEN_TITLE"), *shown,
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
  // What cannot be shown whole is named by its start.
  std::optional<std::string> shown = shownText(text);
  showAlert(std::make_shared<AlertView>(platform::StringTable::localizedString("LINK_CANNOT_OPEN"),
                                        shown ? *shown : cutEnd(text, kShownLength),
                                        std::weak_ptr<AlertViewDelegate>(), std::nullopt,
                                        std::vector<std::string>{ok}));
}

void ExternalLinkOpener::showAlert(std::shared_ptr<AlertView> alert) {
  if (alert->show()) alert_ = alert;
}

}  // namespace ui
