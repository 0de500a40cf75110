#pragma once

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitScriptWorld WebKitScriptWorld;
typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;

namespace ui {

// In a web process: tells the program which link each of the user's own clicks was on, so that
// only a tap on the link itself counts as the user's when the page then goes there (a click a
// page's script makes, element.click() or a synthetic event, is never the user's). Every window
// of every frame gets a listener in a script world of its own, where the page's scripts cannot
// see or remove it; it runs first, in the capture phase of the window, and for each trusted click
// sends the view the message kLinkTapMessage with the address of the link clicked (empty when
// the click was on no link). The web process's main thread only.
class LinkTapReporter {
 public:
  static constexpr const char* kLinkTapMessage = "zub-link-tap";

  explicit LinkTapReporter(WebKitWebExtension* extension);

 private:
  static void windowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                            LinkTapReporter* self);

  WebKitWebExtension* extension_;
  WebKitScriptWorld* world_;
};

}  // namespace ui
