// The entry point the web engine calls in each of its web processes, with what the program
// passed for it (WebKitEngine): the socket of its WebProcessServer. It tells the program each
// page this process shows, judges every request and WebSocket of every page (RequestAddressGuard,
// WebSocketGuard) and tells the program which link each of the user's clicks was on
// (LinkTapReporter).
#include <string>

#include <webkit2/webkit-web-extension.h>

#include "ui/web/WebProcessClient.h"
#include "ui/web/webkit/extension/LinkTapReporter.h"
#include "ui/web/webkit/extension/RequestAddressGuard.h"
#include "ui/web/webkit/extension/WebSocketGuard.h"

namespace {

struct Process {
  ui::WebProcessClient program;
  ui::RequestAddressGuard guard{program};
};

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, Process* process) {
  process->program.registerPage(webkit_web_page_get_id(page));
  process->guard.watch(page);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* userData) {
  const gchar* socket = "";
  if (userData != nullptr &&
      g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE("(s)"))) {
    g_variant_get(const_cast<GVariant*>(userData), "(&s)", &socket);
  }
  // They live as long as the process, as the pages they serve.
  auto* process = new Process{ui::WebProcessClient(socket)};
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), process);
  new ui::WebSocketGuard(extension, process->guard);
  new ui::LinkTapReporter(extension);
}
