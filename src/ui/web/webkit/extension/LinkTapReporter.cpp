#include "ui/web/webkit/extension/LinkTapReporter.h"

#include <webkit2/webkit-web-extension.h>

namespace ui {
namespace {

// Installed in every window of the script world: `report` is the program's function below.
constexpr const char* kListener = R"js(
(function (report) {
  window.addEventListener('click', function (event) {
    if (!event.isTrusted) return;
    for (const node of event.composedPath()) {
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.href) {
        report(String(node.href));
        return;
      }
    }
    report('');
  }, true);
})
)js";

struct Reporter {
  WebKitWebExtension* extension;
  guint64 pageId;
};

void report(const char* link, Reporter* reporter) {
  WebKitWebPage* page = webkit_web_extension_get_page(reporter->extension, reporter->pageId);
  if (page == nullptr) return;
  WebKitUserMessage* message = webkit_user_message_new(LinkTapReporter::kLinkTapMessage,
                                                       g_variant_new_string(link ? link : ""));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

}  // namespace

LinkTapReporter::LinkTapReporter(WebKitWebExtension* extension)
    : extension_(extension), world_(webkit_script_world_new_with_name("zub-link-taps")) {
  g_signal_connect(world_, "window-object-cleared", G_CALLBACK(&LinkTapReporter::windowCleared),
                   this);
}

void LinkTapReporter::windowCleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                    WebKitFrame* frame, LinkTapReporter* self) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  auto* reporter = new Reporter{self->extension_, webkit_web_page_get_id(page)};
  JSCValue* function = jsc_value_new_function(
      context, "report", G_CALLBACK(report), reporter,
      [](gpointer data) { delete static_cast<Reporter*>(data); }, G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* install = jsc_context_evaluate(context, kListener, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, function, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
  }
  if (install != nullptr) g_object_unref(install);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace ui
