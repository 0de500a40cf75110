#pragma once

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitScriptWorld WebKitScriptWorld;
typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;

namespace ui {

class RequestAddressGuard;

// In a web process: holds a page's WebSocket connections to the rule its other requests follow
// (RequestAddressGuard), since the engine opens them without the request hook the guard hears.
// Every window of every frame gets, before the page's own scripts run, a WebSocket constructor
// that asks the guard first and throws a SecurityError for an address more private than the
// page's own; the constructor it wraps is not left within the page's reach. The web process's
// main thread only.
class WebSocketGuard {
 public:
  // `guard` outlives this object.
  WebSocketGuard(WebKitWebExtension* extension, RequestAddressGuard& guard);

 private:
  static void windowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                            WebSocketGuard* self);

  WebKitWebExtension* extension_;
  RequestAddressGuard& guard_;
};

}  // namespace ui
