#include "ui/X11SelectionReader.h"

#include <poll.h>

#include <cerrno>

#include <chrono>
#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

// One display connection and a window of its own to receive the text on; closed with it.
class Requestor {
 public:
  explicit Requestor(const std::string& name)
      : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0,
                            CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "ZUB_CLIPBOARD", False);
  }
  ~Requestor() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  bool ok() const { return display_ != nullptr && window_ != 0; }

  // Waits for an event of the window that `wanted` accepts, for at most `quietMillis` without
  // one; false when none came.
  bool waitFor(const std::function<bool(const XEvent&)>& wanted, int quietMillis) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(quietMillis);
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window == window_ && wanted(event)) return true;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&descriptor, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      if (descriptor.revents & (POLLERR | POLLHUP)) return false;
    }
  }

  // The property's type and bytes, deleted from the window when `remove`.
  struct Property {
    Atom type = None;
    std::string bytes;
  };
  Property take(bool remove) {
    Property property;
    long offset = 0;
    while (true) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // In 32-bit units: a megabyte at a time.
      if (XGetWindowProperty(display_, window_, property_, offset, 1 << 18, False, AnyPropertyType,
                             &type, &format, &items, &after, &data) != Success) {
        break;
      }
      property.type = type;
      size_t bytes = items * static_cast<size_t>(format == 32 ? sizeof(long) : format / 8);
      if (data != nullptr) {
        property.bytes.append(reinterpret_cast<const char*>(data), bytes);
        XFree(data);
      }
      if (after == 0 || bytes == 0) break;
      offset += static_cast<long>(bytes / 4);
    }
    if (remove) {
      XDeleteProperty(display_, window_, property_);
      XFlush(display_);
    }
    return property;
  }

  Display* display_;
  ::Window window_ = 0;
  Atom clipboard_ = None, utf8_ = None, incr_ = None, property_ = None;
};

}  // namespace

X11SelectionReader::Result X11SelectionReader::read(const std::string& displayName,
                                                    const Limits& limits) {
  Result result;
  Requestor requestor(displayName);
  if (!requestor.ok()) {
    result.outcome = Outcome::NoAnswer;
    return result;
  }
  Display* display = requestor.display_;
  if (XGetSelectionOwner(display, requestor.clipboard_) == None) return result;
  XConvertSelection(display, requestor.clipboard_, requestor.utf8_, requestor.property_,
                    requestor.window_, CurrentTime);
  XFlush(display);
  bool converted = false;
  bool answered = requestor.waitFor(
      [&](const XEvent& event) {
        if (event.type != SelectionNotify) return false;
        converted = event.xselection.property != None;
        return true;
      },
      limits.quietMillis);
  if (!answered) {
    result.outcome = Outcome::NoAnswer;
    return result;
  }
  if (!converted) return result;

  // A plain transfer: the whole text at once (and nothing of it past the limit is kept).
  Requestor::Property first = requestor.take(/*remove=*/true);
  if (first.type != requestor.incr_) {
    if (first.type != requestor.utf8_) return result;
    result.outcome = first.bytes.size() > limits.mostBytes ? Outcome::TooLarge : Outcome::Text;
    if (result.outcome == Outcome::Text) result.text = std::move(first.bytes);
    return result;
  }

  // An incremental transfer: deleting the property asked for the first piece; each piece is
  // taken (and deleted, which asks for the next) until an empty one ends it.
  size_t received = 0;
  bool tooLarge = false;
  while (true) {
    bool arrived = requestor.waitFor(
        [&](const XEvent& event) {
          return event.type == PropertyNotify && event.xproperty.atom == requestor.property_ &&
                 event.xproperty.state == PropertyNewValue;
        },
        limits.quietMillis);
    if (!arrived) {
      result.outcome = Outcome::NoAnswer;
      result.text.clear();
      return result;
    }
    Requestor::Property piece = requestor.take(/*remove=*/true);
    if (piece.bytes.empty()) break;
    received += piece.bytes.size();
    if (received > limits.mostBytes) {
      tooLarge = true;
      result.text.clear();
      result.text.shrink_to_fit();
    } else {
      result.text += piece.bytes;
    }
    if (received > limits.mostDrainedBytes) break;
  }
  result.outcome = tooLarge ? Outcome::TooLarge : Outcome::Text;
  return result;
}

}  // namespace ui
