/*
 * Compares addresses up to their "#" to tell scrolling from loading, and tracks one navigation
 * until the shown address settles it. A link's target and a history move's starting address are
 * never held together: beginning either drops the other.
 */
#include "ui/web/SameDocumentNavigation.h"

#include <string_view>

namespace ui {
namespace {

std::string_view withoutFragment(std::string_view address) {
  // Without a "#", find gives npos and substr keeps the whole address.
  return address.substr(0, address.find('#'));
}

bool hasFragment(std::string_view address) { return address.find('#') != std::string_view::npos; }

}  // namespace

bool SameDocumentNavigation::staysInDocument(const std::string& from, const std::string& to,
                                             WebNavigationType type) {
  if (from.empty() || withoutFragment(from) != withoutFragment(to)) return false;
  switch (type) {
    case WebNavigationType::LinkClicked:
    case WebNavigationType::Other:
      return hasFragment(to);
    case WebNavigationType::BackForward:
      // Going back from "page#a" to "page" stays, though only one side has a fragment.
      return hasFragment(from) || hasFragment(to);
    case WebNavigationType::FormSubmitted:
    case WebNavigationType::Reload:
    case WebNavigationType::FormResubmitted:
      break;
  }
  return false;
}

void SameDocumentNavigation::begin(std::string target) {
  historyFrom_.reset();
  target_ = std::move(target);
}

void SameDocumentNavigation::beginHistoryMove(std::string from) {
  target_.reset();
  historyFrom_ = std::move(from);
}

void SameDocumentNavigation::cancel() {
  target_.reset();
  historyFrom_.reset();
}

bool SameDocumentNavigation::arrivedAt(const std::string& shown) {
  if (target_) {
    // Another address leaves the link pending.
    if (*target_ != shown) return false;
    target_.reset();
    return true;
  }
  // An unchanged address means the move hasn't happened yet, so it stays pending.
  if (!historyFrom_ || *historyFrom_ == shown) return false;
  bool stayed = staysInDocument(*historyFrom_, shown, WebNavigationType::BackForward);
  historyFrom_.reset();
  return stayed;
}

}  // namespace ui
