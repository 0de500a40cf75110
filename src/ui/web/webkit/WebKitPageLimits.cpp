#include "ui/web/webkit/WebKitPageLimits.h"

#include <webkit2/webkit2.h>

#include "ui/web/BlockedPorts.h"

namespace ui {
namespace {

void disableFeature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void WebKitPageLimits::restrict(WebKitSettings* settings) {
  disableFeature(settings, "SharedWorker");
  disableFeature(settings, "ServiceWorkers");
}

std::optional<WebEngineError> WebKitPageLimits::refusalOf(WebKitResponsePolicyDecision* decision,
                                                          const WebPageBudget& budget) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return std::nullopt;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  if (response == nullptr) return std::nullopt;
  const gchar* type = webkit_uri_response_get_mime_type(response);
  if (!budget.documentTooLarge(webkit_uri_response_get_content_length(response),
                               type ? type : "")) {
    return std::nullopt;
  }
  const gchar* uri = webkit_uri_response_get_uri(response);
  return failure(WebEngineRefusal::TooLarge, uri ? uri : "");
}

WebEngineError WebKitPageLimits::failure(WebEngineRefusal refusal, const std::string& url) {
  WebEngineError failure;
  failure.domain = kWebEngineRefusalDomain;
  failure.code = static_cast<int>(refusal);
  failure.message = refusal == WebEngineRefusal::TooLarge
                        ? "the page is larger than a page may be"
                        : "the page may not reach an address more private than its own";
  failure.url = url;
  return failure;
}

std::optional<WebEngineError> WebKitPageLimits::blockedPort(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  bool web = g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0;
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (!web || port < 0 || !BlockedPorts::contains(port)) return std::nullopt;
  WebEngineError failure;
  failure.domain = "WebKitPolicyError";
  failure.code = WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
  failure.message = "the address's port is not allowed";
  failure.url = url;
  return failure;
}

}  // namespace ui
