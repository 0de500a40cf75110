#include "ui/web/webkit/WebKitPage.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ui/web/FencedProxy.h"
#include "ui/web/HostPins.h"
#include "ui/web/SameDocumentNavigation.h"
#include "ui/web/webkit/WebKitPageFrame.h"
#include "ui/web/webkit/WebKitPageLimits.h"
#include "ui/web/webkit/WebProcessMemoryWatch.h"

namespace ui {
namespace {

constexpr const char* kPageKey = "zub-page";
// The message our module in the web process sends for each of the user's own clicks, with the
// address of the link clicked (empty: none).
constexpr std::string_view kLinkTapMessage = "zub-link-tap";
// ... and when it refused a redirect of the page's document, with the address refused.
constexpr std::string_view kAddressRefusedMessage = "zub-address-refused";
// Scrollbars as on a phone: a thin dark thumb over the page, no track, nothing that fades (a
// fading bar would repaint for seconds after every scroll). A page's own scrollbar style wins.
constexpr const char* kScrollbarStyle =
    "::-webkit-scrollbar { width: 6px; height: 6px; background: transparent; }"
    "::-webkit-scrollbar-track, ::-webkit-scrollbar-corner { background: transparent; }"
    "::-webkit-scrollbar-thumb { background: rgba(0, 0, 0, 0.35); border-radius: 3px; "
    "border: 1px solid transparent; background-clip: padding-box; }";
// How far one unit of a smooth scroll event moves a page of `side` points (the page's height
// for a vertical scroll, its width for a horizontal one), as GTK measures it.
double pointsPerScrollUnit(int side) { return std::pow(std::max(side, 1), 2.0 / 3.0); }

guint32 eventTime() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

WebEngineNavigationType navigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return WebEngineNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return WebEngineNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return WebEngineNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return WebEngineNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return WebEngineNavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return WebEngineNavigationType::Other;
}

// `tappedLink`: the link of the user's last click; a navigation there takes it. `shown`: the
// address of the page the navigation leaves ("" for a new window).
WebEngineNavigation navigationFor(WebKitNavigationAction* action, bool newWindow,
                                  std::optional<std::string>& tappedLink,
                                  const std::string& shown) {
  WebEngineNavigation navigation;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  navigation.url = uri ? uri : "";
  navigation.type = navigationType(webkit_navigation_action_get_navigation_type(action));
  navigation.redirect = webkit_navigation_action_is_redirect(action);
  bool engineSaysUser = webkit_navigation_action_is_user_gesture(action) && !navigation.redirect &&
                        !navigation.url.empty();
  // The engine counts any navigation a script makes while handling the user's click as the
  // user's; only one to the link the user clicked is.
  bool toTappedLink = tappedLink && *tappedLink == navigation.url;
  // A link to a place of the page shown is decided while the web process waits for the answer,
  // and that question overtakes the messages the process sent before it: the name of the link
  // clicked may come after it. A link the user followed within the page moves nowhere else, so
  // the engine's word is enough there.
  bool linkWithinPage = navigation.type == WebEngineNavigationType::LinkClicked &&
                        SameDocumentNavigation::staysInDocument(shown, navigation.url,
                                                                WebNavigationType::LinkClicked);
  navigation.userGesture = engineSaysUser && (toTappedLink || linkWithinPage);
  if (navigation.userGesture && toTappedLink) tappedLink.reset();
  navigation.newWindow = newWindow;
  return navigation;
}

// The failure a document's response stands for when it is the proxy's own answer that it made no
// connection (FencedProxy), as the engine reports failures to connect.
std::optional<WebEngineError> proxyFailureOf(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* failure =
      headers ? soup_message_headers_get_one(headers, FencedProxy::kFailureHeader) : nullptr;
  if (failure == nullptr) return std::nullopt;
  const gchar* uri = webkit_uri_response_get_uri(response);
  std::string url = uri ? uri : "";
  if (std::string_view(failure) == FencedProxy::kNotAllowed) {
    return WebKitPageLimits::failure(WebEngineRefusal::AddressNotAllowed, url);
  }
  WebEngineError error;
  error.domain = g_quark_to_string(G_IO_ERROR);
  bool noAddress = std::string_view(failure) == FencedProxy::kNoAddress;
  error.code = noAddress ? G_IO_ERROR_HOST_NOT_FOUND : G_IO_ERROR_CONNECTION_REFUSED;
  error.message = noAddress ? "the server's name has no address" : "the server cannot be reached";
  error.url = url;
  return error;
}

}  // namespace

// WebKit's signals, each handed to the page it was connected for.
struct WebKitPage::Signals {
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, WebKitPage* self) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* shown = webkit_web_view_get_uri(self->view_);
        WebEngineNavigation navigation =
            navigationFor(action, false, self->tappedLink_, shown ? shown : "");
        self->decidedUrl_ = navigation.url;
        if (self->programLoads_ > 0 && !navigation.redirect &&
            navigation.type == WebEngineNavigationType::Other) {
          --self->programLoads_;  // asked when the program started it, and it may go anywhere
          webkit_policy_decision_use(decision);
          return TRUE;
        }
        if (!self->client_->pageShouldNavigate(navigation)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // A redirect is judged hop by hop in the web process, where the address it leaves is
        // known; the page's own navigations here, against the page they leave. Only a refusal of
        // the user's own tap is told: what the page tried by itself (in a frame, say) leaves the
        // page as it is, and ends as a cancelled load, so that nothing waits for it.
        if (navigation.redirect) {
          webkit_policy_decision_use(decision);
          return TRUE;
        }
        self->addressCheck_.decide(decision, shown ? shown : "", navigation.url,
                                   [self, url = navigation.url, tapped = navigation.userGesture] {
                                     if (tapped) {
                                       self->refuseLoad(WebEngineRefusal::AddressNotAllowed, url,
                                                        false);
                                       return;
                                     }
                                     WebEngineError cancelled;
                                     cancelled.domain = "WebKitNetworkError";
                                     cancelled.code = WEBKIT_NETWORK_ERROR_CANCELLED;
                                     cancelled.message = "the page may not go there";
                                     cancelled.url = url;
                                     self->client_->pageLoadFailed(cancelled);
                                   });
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_policy_decision_ignore(decision);
        self->client_->pageShouldNavigate(navigationFor(action, true, self->tappedLink_, ""));
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (auto failure = proxyFailureOf(response)) {
          self->refusal_ = std::move(failure);  // reported as the load's failure
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        if (auto refusal = WebKitPageLimits::refusalOf(response, self->budget_)) {
          self->refusal_ = std::move(refusal);  // reported as the load's failure
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        if (webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_use(decision);
          return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
          WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
          self->refuseDownload(request ? webkit_uri_request_get_uri(request) : "");
        }
        return TRUE;
      }
    }
    return FALSE;
  }

  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, WebKitPage* self) {
    const gchar* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->failed_ = false;
        self->refusal_.reset();
        if (self->memoryWatch_ != nullptr) {
          self->networkEndsAtStart_ = self->memoryWatch_->networkEndsForMemory();
        }
        self->startedUrl_ = uri ? uri : "";
        self->client_->pageLoadStarted();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        self->client_->pageStateChanged();
        break;
      case WEBKIT_LOAD_COMMITTED:
        if (self->proxy_ != nullptr) {
          self->proxy_->pageShows(webkit_web_view_get_page_id(view), uri ? uri : "");
        }
        if (self->blockedInPlace(uri ? uri : "")) break;
        self->client_->pageLoadCommitted();
        break;
      case WEBKIT_LOAD_FINISHED:
        if (self->warming_) {
          self->warming_ = false;
          self->warmedUp_ = !self->failed_;
          WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
          WebKitBackForwardListItem* item =
              history ? webkit_back_forward_list_get_current_item(history) : nullptr;
          if (self->warmedUp_ && item != nullptr) {
            self->warmItem_ = WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(item));
          }
        }
        if (self->failed_) {
          self->failed_ = false;
        } else {
          self->client_->pageLoadFinished();
        }
        break;
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error,
                             WebKitPage* self) {
    self->failed_ = true;
    self->warming_ = false;
    // The load failed because the page's processes were ended for their memory (the network
    // process's end can fail it before the web process's end is told): the page says that.
    WebProcessMemoryWatch* watch = self->memoryWatch_;
    if (watch != nullptr && (watch->takeEndedForMemory(webkit_web_view_get_page_id(self->view_)) ||
                             watch->networkEndsForMemory() != self->networkEndsAtStart_)) {
      self->processEnded_ = true;
      self->closeAllDialogs();
      self->client_->pageProcessEnded(WebEngineProcessEnd::OverMemoryBudget);
      return TRUE;
    }
    WebEngineError failure;
    if (error != nullptr) {
      failure.domain = g_quark_to_string(error->domain);
      failure.code = error->code;
      failure.message = error->message ? error->message : "";
    }
    failure.url = uri ? uri : "";
    if (self->refusal_) failure = *std::exchange(self->refusal_, std::nullopt);
    self->client_->pageLoadFailed(failure);
    return TRUE;  // never WebKit's own error page
  }

  static gboolean loadFailedWithTlsErrors(WebKitWebView*, const gchar* uri, GTlsCertificate*,
                                          GTlsCertificateFlags errors, WebKitPage* self) {
    self->failed_ = true;
    WebEngineError failure;
    failure.domain = g_quark_to_string(G_TLS_ERROR);
    failure.code = G_TLS_ERROR_BAD_CERTIFICATE;
    failure.message = "the server's certificate is not trusted";
    failure.url = uri ? uri : "";
    failure.tlsFlags = errors;
    self->client_->pageLoadFailed(failure);
    return TRUE;
  }

  static void stateChanged(GObject*, GParamSpec*, WebKitPage* self) {
    self->client_->pageStateChanged();
  }

  static void historyChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                             WebKitPage* self) {
    self->client_->pageStateChanged();
  }

  // GTK has painted the page into the off-screen window: that frame is what the host shows.
  static gboolean damaged(GtkWidget* window, GdkEventExpose* event, WebKitPage* self) {
    self->frame_.copy(window, event->area.x, event->area.y, event->area.width, event->area.height);
    self->client_->pageDamaged(event->area.x, event->area.y, event->area.width, event->area.height);
    return FALSE;
  }

  static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, WebKitPage* self) {
    int id = ++self->nextId_;
    self->dialogs_[id] = webkit_script_dialog_ref(dialog);
    WebEngineDialogKind kind = WebEngineDialogKind::Alert;
    std::string defaultText;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        kind = WebEngineDialogKind::Confirm;
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        kind = WebEngineDialogKind::Prompt;
        const gchar* text = webkit_script_dialog_prompt_get_default_text(dialog);
        defaultText = text ? text : "";
        break;
      }
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        kind = WebEngineDialogKind::LeaveConfirm;
        break;
    }
    const gchar* message = webkit_script_dialog_get_message(dialog);
    self->client_->pageShowsDialog(id, kind, message ? message : "", defaultText);
    return TRUE;
  }

  static gboolean showOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*,
                                 WebKitPage* self) {
    int id = ++self->nextId_;
    self->menus_[id] = WEBKIT_OPTION_MENU(g_object_ref(menu));
    std::vector<WebEngineOption> options;
    guint count = webkit_option_menu_get_n_items(menu);
    for (guint i = 0; i < count; ++i) {
      WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu, i);
      WebEngineOption option;
      const gchar* label = webkit_option_menu_item_get_label(item);
      option.label = label ? label : "";
      option.enabled = webkit_option_menu_item_is_enabled(item);
      option.selected = webkit_option_menu_item_is_selected(item);
      option.groupLabel = webkit_option_menu_item_is_group_label(item);
      option.groupChild = webkit_option_menu_item_is_group_child(item);
      options.push_back(std::move(option));
    }
    self->client_->pageShowsOptionMenu(id, options);
    return TRUE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, WebKitPage*) {
    return nullptr;  // new windows are asked in decide-policy and never made
  }

  static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                WebKitPage* self) {
    self->processEnded_ = true;
    self->closeAllDialogs();
    bool overBudget =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
        (self->memoryWatch_ != nullptr &&
         self->memoryWatch_->takeEndedForMemory(webkit_web_view_get_page_id(self->view_)));
    self->client_->pageProcessEnded(overBudget ? WebEngineProcessEnd::OverMemoryBudget
                                               : WebEngineProcessEnd::Crashed);
  }

  // Our module in the web process names the link of each of the user's own clicks, and the
  // address it refused a redirect of the page's document to.
  static gboolean messageReceived(WebKitWebView*, WebKitUserMessage* message, WebKitPage* self) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (name == nullptr || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      return FALSE;
    }
    std::string text = g_variant_get_string(parameters, nullptr);
    if (std::string_view(name) == kLinkTapMessage) {
      // The engine follows no link to a port it blocks, and says nothing: the user hears why.
      if (auto blocked = WebKitPageLimits::blockedPort(text))
        self->client_->pageLoadFailed(*blocked);
      self->tappedLink_ = std::move(text);
      return TRUE;
    }
    if (std::string_view(name) == kAddressRefusedMessage) {
      self->refuseLoad(WebEngineRefusal::AddressNotAllowed, text, true);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean refuse(WebKitWebView*, gpointer, WebKitPage*) { return TRUE; }
  static gboolean refuseFullScreen(WebKitWebView*, WebKitPage*) { return TRUE; }
  static gboolean refuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, WebKitPage*) {
    return TRUE;
  }
  static gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, WebKitPage*) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  static gboolean refuseAuthentication(WebKitWebView*, WebKitAuthenticationRequest* request,
                                       WebKitPage*) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  static gboolean refuseFileChooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                    WebKitPage*) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean refuseColorChooser(WebKitWebView*, WebKitColorChooserRequest* request,
                                     WebKitPage*) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
  }
  // A tooltip would open a real window on the display.
  static void noTooltip(GtkWidget* widget, GParamSpec*, WebKitPage*) {
    if (gtk_widget_get_has_tooltip(widget)) gtk_widget_set_has_tooltip(widget, FALSE);
  }
};

WebKitPage::WebKitPage(WebEnginePageClient& client, WebKitWebContext* context,
                       const WebEngineOptions& options, int width, int height,
                       WebKitWebView* related)
    : client_(&client), width_(width), height_(height) {
  budget_.documentBytes = options.documentByteLimit;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A drag moves the page with the finger, never after it.
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
  WebKitPageLimits::restrict(settings);
  if (!options.applicationName.empty()) {
    webkit_settings_set_user_agent_with_application_details(
        settings, options.applicationName.c_str(),
        options.applicationVersion.empty() ? nullptr : options.applicationVersion.c_str());
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserStyleSheet* scrollbars =
      webkit_user_style_sheet_new(kScrollbarStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, scrollbars);
  webkit_user_style_sheet_unref(scrollbars);
  // A related view brings its web context along (it may not be named as well).
  view_ = WEBKIT_WEB_VIEW(
      related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings, "user-content-manager", content, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_set_data(G_OBJECT(view_), kPageKey, this);

  window_ = gtk_offscreen_window_new();
  // Without this, focusing the window asks X for the pointer's modifiers on a window that does
  // not exist there, and the X error ends the process.
  gtk_window_set_mnemonic_modifier(GTK_WINDOW(window_), static_cast<GdkModifierType>(0));
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connectSignals();
  gtk_widget_show_all(window_);
  g_main_context_wakeup(nullptr);
}

WebKitPage::~WebKitPage() {
  if (proxy_ != nullptr) proxy_->pageGone(webkit_web_view_get_page_id(view_));
  closeAllDialogs();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  if (history != nullptr) g_signal_handlers_disconnect_by_data(history, this);
  g_object_set_data(G_OBJECT(view_), kPageKey, nullptr);
  webkit_web_view_stop_loading(view_);
  if (warmItem_ != nullptr) g_object_unref(warmItem_);
  gtk_widget_destroy(window_);
  g_main_context_wakeup(nullptr);
}

WebKitPage* WebKitPage::forView(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return static_cast<WebKitPage*>(g_object_get_data(G_OBJECT(view), kPageKey));
}

void WebKitPage::connectSignals() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(Signals::loadFailedWithTlsErrors), this);
  for (const char* property : {"notify::title", "notify::uri", "notify::is-loading"}) {
    g_signal_connect(view_, property, G_CALLBACK(Signals::stateChanged), this);
  }
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed",
                   G_CALLBACK(Signals::historyChanged), this);
  g_signal_connect(window_, "damage-event", G_CALLBACK(Signals::damaged), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
  g_signal_connect(view_, "show-option-menu", G_CALLBACK(Signals::showOptionMenu), this);
  g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::processTerminated), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::messageReceived), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Signals::refuseContextMenu), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::refusePermission), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(Signals::refuseAuthentication), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(Signals::refuseFileChooser), this);
  g_signal_connect(view_, "run-color-chooser", G_CALLBACK(Signals::refuseColorChooser), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(Signals::refuseFullScreen), this);
  g_signal_connect(view_, "print", G_CALLBACK(Signals::refuse), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(Signals::refuse), this);
  g_signal_connect(view_, "notify::has-tooltip", G_CALLBACK(Signals::noTooltip), this);
}

void WebKitPage::refuseDownload(const std::string& url) { client_->pageRefusedDownload(url); }

void WebKitPage::refuseLoad(WebEngineRefusal refusal, const std::string& url, bool loadUnderWay) {
  WebEngineError failure = WebKitPageLimits::failure(refusal, url);
  if (loadUnderWay) {
    refusal_ = std::move(failure);
  } else {
    client_->pageLoadFailed(failure);
  }
}

void WebKitPage::warmUp() {
  warming_ = true;
  loadUrl("about:blank");
}

void WebKitPage::adopt(WebEnginePageClient& client, int width, int height) {
  client_ = &client;
  // The warm-up's load is over: no navigation of the new client's goes unasked on its account.
  programLoads_ = 0;
  setSize(width, height);
}

bool WebKitPage::blockedInPlace(const std::string& committed) {
  // WebKit does not load an address on a port it never connects to (a mail or news port, say):
  // it shows an empty page instead, and reports nothing. That is a failure of the load.
  if (committed != "about:blank" || startedUrl_ == committed || decidedUrl_ == committed) {
    return false;
  }
  failed_ = true;
  WebEngineError failure;
  failure.domain = "WebKitPolicyError";
  failure.code = WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT;
  failure.message = "the address's port is not allowed";
  failure.url = startedUrl_;
  client_->pageLoadFailed(failure);
  return true;
}

void WebKitPage::setNetwork(FencedProxy* proxy, std::shared_ptr<HostPins> pins) {
  proxy_ = proxy;
  if (pins) {
    addressCheck_.resolveWith([pins](const std::string& host) { return pins->lookup(host); });
  }
}

void WebKitPage::programOpens(const std::string& url) {
  if (proxy_ != nullptr && !url.empty()) {
    proxy_->pageOpens(webkit_web_view_get_page_id(view_), url);
  }
}

void WebKitPage::loadUrl(const std::string& url) {
  ++programLoads_;
  addressCheck_.programLoads(url);
  programOpens(url);
  webkit_web_view_load_uri(view_, url.c_str());
  g_main_context_wakeup(nullptr);
}

void WebKitPage::stopLoading() {
  webkit_web_view_stop_loading(view_);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::reload() {
  programOpens(url());
  webkit_web_view_reload(view_);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::goBack() {
  if (!canGoBack()) return;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* back =
      history ? webkit_back_forward_list_get_back_item(history) : nullptr;
  if (back != nullptr) programOpens(webkit_back_forward_list_item_get_uri(back));
  webkit_web_view_go_back(view_);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::goForward() {
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* next =
      history ? webkit_back_forward_list_get_forward_item(history) : nullptr;
  if (next != nullptr) programOpens(webkit_back_forward_list_item_get_uri(next));
  webkit_web_view_go_forward(view_);
  g_main_context_wakeup(nullptr);
}

bool WebKitPage::isLoading() const { return webkit_web_view_is_loading(view_); }
bool WebKitPage::canGoBack() const {
  if (!webkit_web_view_can_go_back(view_)) return false;
  // The empty page of the warm-up is no page of the user's.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  return warmItem_ == nullptr || history == nullptr ||
         webkit_back_forward_list_get_back_item(history) != warmItem_;
}
bool WebKitPage::canGoForward() const { return webkit_web_view_can_go_forward(view_); }

std::string WebKitPage::url() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

std::string WebKitPage::title() const {
  const gchar* title = webkit_web_view_get_title(view_);
  return title ? title : "";
}

void WebKitPage::setSize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  // An off-screen window is never smaller than its default size: a page made smaller (the page
  // readied ahead at another size) would keep its old size, never be laid out at the new one, and
  // show nothing.
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  // Laid out now: GTK paints nothing of a widget that waits for its size, and the page's web
  // process hears of its new size at once (without being waited for).
  gtk_container_check_resize(GTK_CONTAINER(window_));
  g_main_context_wakeup(nullptr);
}

void WebKitPage::draw(cairo_t* cr) {
  // The last frame GTK painted, never the engine itself: it may be busy, stopped or waiting for
  // us. Before the first frame the host's background shows.
  frame_.paint(cr);
}

void WebKitPage::sendButton(int type, double x, double y) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  if (target == nullptr) return;
  GdkEvent* event = gdk_event_new(static_cast<GdkEventType>(type));
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.send_event = TRUE;
  event->button.time = eventTime();
  event->button.x = x;
  event->button.y = y;
  event->button.x_root = x;
  event->button.y_root = y;
  event->button.button = 1;
  event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::pointerDown(double x, double y) {
  pressed_ = true;
  sendButton(GDK_BUTTON_PRESS, x, y);
}

void WebKitPage::pointerUp(double x, double y) {
  pressed_ = false;
  sendButton(GDK_BUTTON_RELEASE, x, y);
}

void WebKitPage::pointerMove(double x, double y) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  if (target == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(target));
  event->motion.send_event = TRUE;
  event->motion.time = eventTime();
  event->motion.x = x;
  event->motion.y = y;
  event->motion.x_root = x;
  event->motion.y_root = y;
  event->motion.state = pressed_ ? GDK_BUTTON1_MASK : 0;
  gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::scrollBy(double x, double y, double dx, double dy) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  if (target == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(target));
  event->scroll.send_event = TRUE;
  event->scroll.time = eventTime();
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.x_root = x;
  event->scroll.y_root = y;
  event->scroll.direction = GDK_SCROLL_SMOOTH;
  event->scroll.delta_x = dx / pointsPerScrollUnit(width_);
  event->scroll.delta_y = dy / pointsPerScrollUnit(height_);
  gdk_event_set_device(event, gdk_seat_get_pointer(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::sendKey(unsigned keyval) {
  GdkWindow* target = gtk_widget_get_window(window_);
  if (target == nullptr) return;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 keycode = 0;
  guint8 group = 0;
  int level = 0;
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
    group = static_cast<guint8>(keys[0].group);
    level = keys[0].level;
  }
  g_free(keys);
  gunichar character = gdk_keyval_to_unicode(keyval);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = eventTime();
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    event->key.group = group;
    event->key.state = level == 1 ? GDK_SHIFT_MASK : 0;
    if (character != 0 && !g_unichar_iscntrl(character)) {
      gchar text[8] = {};
      event->key.length = g_unichar_to_utf8(character, text);
      event->key.string = g_strdup(text);
    } else {
      event->key.string = g_strdup("");
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_main_context_wakeup(nullptr);
}

void WebKitPage::typeText(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar character = g_utf8_get_char(p);
    if (character == '\n') {
      sendKey(GDK_KEY_Return);
    } else {
      sendKey(gdk_unicode_to_keyval(character));
    }
  }
}

void WebKitPage::sendKey(const WebEngineKeyEvent& key) {
  GdkWindow* target = gtk_widget_get_window(window_);
  if (target == nullptr) return;
  GdkEvent* event = gdk_event_new(key.press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.send_event = TRUE;
  event->key.time = eventTime();
  event->key.keyval = key.keyval;
  event->key.hardware_keycode = static_cast<guint16>(key.hardwareKeycode);
  // Key bindings (the caret keys) match by keycode: a key without one gets its keymap's.
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  if (key.hardwareKeycode == 0 &&
      gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        key.keyval, &entries, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
  }
  g_free(entries);
  event->key.state = key.state;
  event->key.is_modifier = key.isModifier ? 1 : 0;
  event->key.length = static_cast<gint>(key.text.size());
  event->key.string = g_strdup(key.text.c_str());
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::setFocused(bool focused) {
  GdkWindow* target = gtk_widget_get_window(window_);
  if (target == nullptr) return;
  if (focused) gtk_widget_grab_focus(GTK_WIDGET(view_));
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(target));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = focused;
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat()));
  gtk_widget_send_focus_change(window_, event);
  gdk_event_free(event);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::closeDialog(int id, bool accepted, const std::string& text) {
  auto found = dialogs_.find(id);
  if (found == dialogs_.end()) return;
  WebKitScriptDialog* dialog = found->second;
  dialogs_.erase(found);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted) webkit_script_dialog_prompt_set_text(dialog, text.c_str());
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::closeOptionMenu(int id, std::optional<int> chosen) {
  auto found = menus_.find(id);
  if (found == menus_.end()) return;
  WebKitOptionMenu* menu = found->second;
  menus_.erase(found);
  if (chosen && *chosen >= 0 &&
      static_cast<guint>(*chosen) < webkit_option_menu_get_n_items(menu)) {
    webkit_option_menu_activate_item(menu, static_cast<guint>(*chosen));
  }
  webkit_option_menu_close(menu);
  g_object_unref(menu);
  g_main_context_wakeup(nullptr);
}

void WebKitPage::closeAllDialogs() {
  for (auto& [id, dialog] : dialogs_) {
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  dialogs_.clear();
  for (auto& [id, menu] : menus_) {
    webkit_option_menu_close(menu);
    g_object_unref(menu);
  }
  menus_.clear();
}

void WebKitPage::evaluateScript(const std::string& script,
                                std::function<void(std::optional<std::string>)> done) {
  auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> finish(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<std::string> text;
        if (value != nullptr) {
          gchar* string = jsc_value_to_string(value);
          if (string != nullptr) text = string;
          g_free(string);
          g_object_unref(value);
        }
        if (error != nullptr) g_error_free(error);
        if (*finish) (*finish)(text);
      },
      callback);
  g_main_context_wakeup(nullptr);
}

}  // namespace ui
