/*
 * Decides, for each request a watched page is about to send, whether it goes out or is cancelled.
 * The engine's signal reaches sendRequest, which reduces it to two addresses and a redirect flag
 * for allows. The WebSocket guard calls allows directly, so both paths share one rule and one
 * refusal notice.
 */
#include "ui/web/webkit/extension/RequestAddressGuard.h"

#include <cstdio>

#include <webkit2/webkit-web-extension.h>

namespace ui {

// The resolver captures this, so the guard has to stay where it was built: a copy's rule would
// still resolve through the first object.
RequestAddressGuard::RequestAddressGuard(WebProcessClient& program)
    : program_(program),
      rule_([this](const std::string& host) { return program_.resolve(host); }) {}

void RequestAddressGuard::watch(WebKitWebPage* page) {
  g_signal_connect(page, "send-request", G_CALLBACK(&RequestAddressGuard::sendRequest), this);
}

bool RequestAddressGuard::allows(const std::string& pageUrl, const std::string& requestUrl,
                                 bool redirected) {
  // The page's own document, as the program let it go there.
  if (!redirected && requestUrl == pageUrl) return true;
  if (rule_.allows(pageUrl, requestUrl)) return true;
  if (!refusedBefore_) {
    refusedBefore_ = true;
    AddressSpace page = rule_.pageSpace(pageUrl);
    std::fprintf(stderr,
                 "zub: a page of a %s address was refused a request to an address more private "
                 "than its own\n",
                 NetworkAddressSpace::name(page));
  }
  return false;
}

int RequestAddressGuard::sendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                                     WebKitURIResponse* redirectedResponse,
                                     RequestAddressGuard* self) {
  const gchar* requestUri = webkit_uri_request_get_uri(request);
  const gchar* pageUri = webkit_web_page_get_uri(page);
  bool allowed = self->allows(pageUri ? pageUri : "", requestUri ? requestUri : "",
                              redirectedResponse != nullptr);
  if (allowed) return FALSE;
  // The page's own document was redirected there: its load fails for this.
  const gchar* redirected =
      redirectedResponse ? webkit_uri_response_get_uri(redirectedResponse) : nullptr;
  // The response's address is the one that redirected. A page at A sent on to B gives A here,
  // equal to the page's own, and the message carries B; a redirect from another address is
  // cancelled without a message.
  if (redirected != nullptr && pageUri != nullptr && g_strcmp0(redirected, pageUri) == 0) {
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(kRefusedMessage,
                                g_variant_new_string(requestUri ? requestUri : "")),
        nullptr, nullptr, nullptr);
  }
  return TRUE;  // cancels the request
}

}  // namespace ui
