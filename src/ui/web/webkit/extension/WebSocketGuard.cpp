/*
 * Puts a checking WebSocket constructor in place of the native one in each cleared window of the
 * default script world. The installer script receives a native function tied to the window's page.
 * A later connection passes its full address through that function to the request guard, and a
 * refusal becomes a SecurityError before the native constructor runs.
 */
#include "ui/web/webkit/extension/WebSocketGuard.h"

#include <string>

#include <webkit2/webkit-web-extension.h>

#include "ui/web/webkit/extension/RequestAddressGuard.h"

namespace ui {
namespace {

// Run in the page's own world before its scripts: `allows` is the program's function below.
constexpr const char* kInstaller = R"js(
(function (allows) {
  const Native = window.WebSocket;
  if (typeof Native !== 'function') return;
  const NativeURL = URL, construct = Reflect.construct, baseOf = () => document.baseURI;
  const Guarded = function WebSocket(url, protocols) {
    if (!new.target) throw new TypeError("WebSocket must be called with 'new'");
    const target = new NativeURL(String(url), baseOf()).href;
    if (!allows(target))
      throw new DOMException('The page may not connect to ' + target, 'SecurityError');
    return construct(Native, arguments, new.target === Guarded ? Native : new.target);
  };
  Guarded.prototype = Native.prototype;
  for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'])
    Object.defineProperty(Guarded, name, {value: Native[name], enumerable: true});
  Object.defineProperty(Native.prototype, 'constructor',
                        {value: Guarded, writable: true, configurable: true});
  Object.defineProperty(window, 'WebSocket', {value: Guarded, writable: true, configurable: true});
})
)js";

// Holds the page's id instead of a pointer, since the script engine may keep the function beyond
// the page's life; one is made per cleared window and deleted with its function.
struct Checker {
  WebKitWebExtension* extension;
  guint64 pageId;
  RequestAddressGuard* guard;
};

// Refuses when the page is gone or the address is null. The page's address is read at each call,
// so the verdict follows where the page is now.
gboolean allows(const char* url, Checker* checker) {
  WebKitWebPage* page = webkit_web_extension_get_page(checker->extension, checker->pageId);
  if (page == nullptr || url == nullptr) return FALSE;
  const gchar* pageUri = webkit_web_page_get_uri(page);
  return checker->guard->allows(pageUri ? pageUri : "", url, false) ? TRUE : FALSE;
}

}  // namespace

WebSocketGuard::WebSocketGuard(WebKitWebExtension* extension, RequestAddressGuard& guard)
    : extension_(extension), guard_(guard) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(&WebSocketGuard::windowCleared), this);
}

void WebSocketGuard::windowCleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                   WebKitFrame* frame, WebSocketGuard* self) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  auto* checker = new Checker{self->extension_, webkit_web_page_get_id(page), &self->guard_};
  JSCValue* check = jsc_value_new_function(
      context, "allows", G_CALLBACK(allows), checker,
      [](gpointer data) { delete static_cast<Checker*>(data); }, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  // Evaluating the script only yields a function; calling it with check as the argument installs
  // the constructor and keeps allows out of the page's globals.
  JSCValue* install = jsc_context_evaluate(context, kInstaller, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, check, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
  }
  if (install != nullptr) g_object_unref(install);
  // Drops this method's reference only: the installed constructor's closure keeps the function,
  // and with it the checker, alive.
  g_object_unref(check);
  g_object_unref(context);
}

}  // namespace ui
