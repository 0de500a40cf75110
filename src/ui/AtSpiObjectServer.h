#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ui/AccessibleTree.h"
#include "ui/Geometry.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace ui {

// Answers the AT-SPI calls a screen reader makes about our accessible objects, on one connection
// to the accessibility bus: the application object at ".../accessible/root" and one object per
// node of an AccessibleTree at ".../accessible/<id>", with the interfaces Accessible, Component,
// Action (controls), Text (labels, fields), Application (the root), and an empty Cache at
// ".../cache" (clients ask the objects themselves). Nodes that left the tree recently still answer
// as they last were (AccessibleTree::departedNode), so that no event names a dead object. One more
// object, the notice, is a notification in the window that says what showNotice was given last
// (for screen readers that speak notifications but not announcements). The tree is brought
// up to date (through `refresh`) before each answer. Main loop only (GDBus dispatches on the
// context pumped there).
class AtSpiObjectServer {
 public:
  struct Options {
    std::string applicationName;
    // Where the window is on the screen: window points to screen pixels.
    std::function<Rect(const Rect&)> toScreen;
    // Makes the tree current (the bridge's update, which signals what changed).
    std::function<void()> refresh;
  };
  static constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
  static constexpr const char* kObjectPrefix = "/org/a11y/atspi/accessible/";
  // The notice's id, one that the tree never gives.
  static constexpr int kNoticeId = std::numeric_limits<int>::max();

  AtSpiObjectServer(GDBusConnection* connection, AccessibleTree& tree, Options options);
  ~AtSpiObjectServer();
  AtSpiObjectServer(const AtSpiObjectServer&) = delete;
  AtSpiObjectServer& operator=(const AtSpiObjectServer&) = delete;

  // Registers the objects; false (with the reason in `error`) when GDBus refuses.
  bool registerObjects(std::string& error);
  // The notice says `text` from now on, showing in the window (its parent is the tree's root).
  void showNotice(const std::string& text);
  // The parent the registry gave the application (its desktop).
  void setDesktop(const std::string& busName, const std::string& path);

  // The object path of a node id (kRootPath for 0), and a (so) reference to it.
  static std::string pathOf(int id);
  GVariant* reference(int id) const;

  // GDBus entry points (public for the C callbacks).
  void methodCall(const char* path, const char* interface, const char* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation);
  GVariant* property(const char* path, const char* interface, const char* name);
  bool setProperty(const char* path, const char* interface, const char* name, GVariant* value);

 private:
  // The node id a path names: 0 for the root, -1 for none.
  static int idOf(const char* path);
  // The node an id names: in the tree, departed from it, or the notice; nullptr for none.
  const AccessibleTree::Node* find(int id) const;
  GVariant* accessibleCall(int id, const std::string& method, GVariant* parameters);
  GVariant* componentCall(int id, const std::string& method, GVariant* parameters);
  GVariant* actionCall(int id, const std::string& method, GVariant* parameters);
  GVariant* textCall(int id, const std::string& method, GVariant* parameters);
  Rect extents(int id, uint32_t coordinateType) const;

  GDBusConnection* connection_;
  AccessibleTree& tree_;
  Options options_;
  unsigned registration_ = 0;
  unsigned cacheRegistration_ = 0;
  int applicationId_ = 0;
  AccessibleTree::Node notice_;
  std::string desktopBus_;
  std::string desktopPath_ = "/org/a11y/atspi/null";
};

}  // namespace ui
