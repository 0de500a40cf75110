/*
 * Decides which URLs may leave the application and hands those to a replaceable opener. canOpenURL
 * and openURL share one check, allowed, so they agree on what is refused; openURL then sends the
 * rebuilt form and reports a failed start through the main run loop.
 */
#include "ui/Application.h"

#include <algorithm>
#include <cctype>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "ui/MailtoLink.h"

namespace ui {

Application::Application() : opener_(std::make_shared<XdgUrlOpener>()) {}

Application& Application::shared() {
  static Application* application = new Application();  // lives as long as the process
  return *application;
}

void Application::setUrlOpener(std::shared_ptr<UrlOpener> opener) {
  // opener_ is kept non-null here, which lets the other methods call it without a check.
  opener_ = opener ? std::move(opener) : std::make_shared<XdgUrlOpener>();
}

bool Application::allowed(const std::string& url) const {
  // A leading '-' could be taken for an option by a program that gets the URL as an argument.
  if (url.empty() || url.front() == '-') return false;
  // Control characters and spaces never belong in a URL handed to another program.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
    return false;
  }
  auto parsed = platform::Url::parse(url);
  if (!parsed.ok() || !parsed->isAbsolute()) return false;
  std::string scheme = parsed->scheme();
  // Schemes are case-insensitive, so "HTTPS" has to compare equal to "https".
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A web URL needs a host; mailto and tel need something after the colon, so a bare "mailto:" is
  // refused.
  if (scheme == "http" || scheme == "https") return !parsed->host().empty();
  if (scheme == "mailto" || scheme == "tel") return parsed->resourceSpecifier().size() > 0;
  return false;
}

bool Application::canOpenURL(const std::string& url) const {
  return allowed(url) && opener_->isAvailable();
}

bool Application::openURL(const std::string& url, UrlOpener::Outcome outcome) {
  bool started = false;
  if (!allowed(url)) {
    ZUB_LOG_INFO("not opening a URL of a scheme that is not allowed");
  } else {
    // Passed without a move, because the failure branch below may still need it.
    started = opener_->open(handedOver(url), outcome);
  }
  if (!started && outcome) {
    platform::RunLoop::main().post([outcome = std::move(outcome)] { outcome(false); });
  }
  return started;
}

std::string Application::handedOver(const std::string& url) { return MailtoLink::rebuilt(url); }

}  // namespace ui
