#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/AccessibleKeyEvent.h"
#include "ui/AccessibleTree.h"
#include "ui/Geometry.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace platform {
class GLibContextPump;
}

namespace ui {

class AtSpiKeyForwarder;
class AtSpiObjectServer;
class View;
class Window;

// Shows a window's views to the desktop's screen readers over AT-SPI, the accessibility bus, by
// speaking AT-SPI's D-Bus interfaces with GDBus: it finds the bus (AT_SPI_BUS_ADDRESS, else the
// session bus's org.a11y.Bus), offers the application object and one object per accessible view
// (AtSpiObjectServer over an AccessibleTree), embeds the application in the registry's desktop,
// and signals changes of the tree (children added and removed, names, descriptions, texts,
// states, focus) and announcements as AT-SPI events. Keys typed in the window go to the registry
// first (offerKey), as toolkits hand them, so that screen readers hear them and may consume their
// own commands. Events are sent, and the tree kept current
// between questions, only while some screen reader has asked the registry for events; with none
// listening the bridge costs nothing per frame. Without a session or accessibility bus it stays
// quiet. All of it runs on the main loop, whose GLib context a GLibContextPump iterates.
//
//   auto bridge = AtSpiBridge::start(window, {"Zub", toScreen});
//   ui::Accessibility::setAnnouncementHandler([weak](auto& text, auto) { ... announce(text); });
class AtSpiBridge : public std::enable_shared_from_this<AtSpiBridge>,
                    private AccessibleTree::Listener {
 public:
  struct Options {
    std::string applicationName = "Zub";
    // Where the window is on the screen: window points to screen pixels (identity when empty).
    std::function<Rect(const Rect&)> toScreen;
    // Called when screen readers ask the registry for more or fewer events or keys (one starting
    // or leaving).
    std::function<void()> listenersChanged;
  };

  // Starts finding and joining the accessibility bus (asynchronously) for `window`.
  static std::shared_ptr<AtSpiBridge> start(std::shared_ptr<Window> window, Options options);
  ~AtSpiBridge() override;
  AtSpiBridge(const AtSpiBridge&) = delete;
  AtSpiBridge& operator=(const AtSpiBridge&) = delete;

  // Whether the application is on the accessibility bus and embedded in the desktop.
  bool isConnected() const { return embedded_; }
  // Whether some screen reader listens for events.
  bool hasListeners() const { return !listeners_.empty(); }
  // Whether a screen reader is on the accessibility bus: a client follows the focus (as every
  // screen reader does) or listens for keys.
  bool hasScreenReader() const;
  // Asks the screen readers whether they consume `key` (their own command); `verdict` gets the
  // answer once, at once (false) when none listens for keys. See AtSpiKeyForwarder::offer.
  void offerKey(const AccessibleKeyEvent& key, std::function<void(bool consumed)> verdict);
  // Speaks `text` through the screen readers that listen: an AT-SPI announcement event for those
  // that follow announcements, else a notification that shows (AtSpiObjectServer's notice).
  // `assertive`: an error, spoken at once rather than after what is being spoken.
  void announce(const std::string& text, bool assertive = false);
  // Brings the tree up to date now, signalling what changed to listeners.
  void refresh();
  // The window became the desktop's active window (it has the keyboard) or stopped being it:
  // screen readers hear the window activated, then the focused control focused (or the window
  // deactivated). The window starts active.
  void setWindowActive(bool active);

 private:
  AtSpiBridge(std::shared_ptr<Window> window, Options options);
  void connect();
  void joinBus(const std::string& address);
  void embed();
  void followListeners();
  void listenerRegistered(const std::string& bus, const std::string& event);
  void listenerDeregistered(const std::string& bus, const std::string& event);
  void listenersChanged();
  // `view`'s own content changed, or (nullptr) the shape of the tree.
  void viewsChanged(const View* view);
  // Whether some listener asked for `event` ("object:state-changed:focused").
  bool wanted(const std::string& event) const;
  void emit(int id, const char* interface, const char* member, const std::string& detail,
            int detail1, int detail2, GVariant* data);
  // Tells the listeners that the window is active and what has the focus in it, once, when the
  // first of them comes (later activations come with the tree's changes).
  void tellActivation();
  void windowActivated(const AccessibleTree::Node& frame, bool active);

  // AccessibleTree::Listener
  void childAdded(const AccessibleTree::Node& parent, size_t index,
                  const AccessibleTree::Node& child) override;
  void childRemoved(const AccessibleTree::Node& parent, size_t index, int child) override;
  void nameChanged(const AccessibleTree::Node& node) override;
  void descriptionChanged(const AccessibleTree::Node& node) override;
  void textChanged(const AccessibleTree::Node& node, const std::string& before) override;
  void stateChanged(const AccessibleTree::Node& node, AccessibleTree::State state,
                    bool on) override;
  void caretMoved(const AccessibleTree::Node& node) override;
  void textSelectionChanged(const AccessibleTree::Node& node) override;

  Options options_;
  AccessibleTree tree_;
  std::shared_ptr<platform::GLibContextPump> pump_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<AtSpiObjectServer> server_;
  std::shared_ptr<AtSpiKeyForwarder> keys_;
  unsigned registeredSignal_ = 0;
  unsigned deregisteredSignal_ = 0;
  bool embedded_ = false;
  // Registered events: (listener's bus name, event) -> count.
  std::map<std::pair<std::string, std::string>, int> listeners_;
  bool activationTold_ = false;
  bool updateQueued_ = false;
};

}  // namespace ui
