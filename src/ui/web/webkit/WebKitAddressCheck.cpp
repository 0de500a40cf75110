/*
 * Answers each navigation decision either inside the call that brings it or, when a host name must
 * be resolved, from a worker thread's result. Undecided ones wait in a shared list that outlives
 * the check, so a late lookup still finds valid memory. The worker touches only its own copy of
 * the question; the list and the decisions are used on the main loop alone. Program loads must be
 * announced before their navigation is judged, or they are judged as the page's own.
 */
#include "ui/web/webkit/WebKitAddressCheck.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "ui/web/PrivateNetworkRule.h"

namespace ui {

// The decisions held, and whether their check still has someone to tell.
struct WebKitAddressCheck::Pending {
  struct Held {
    WebKitPolicyDecision* decision;
    std::function<void()> refused;
  };
  bool alive = true;
  std::vector<Held> held;

  // The entry leaves the list before `refused` runs, because `refused` may destroy the check,
  // whose destructor ignores and releases whatever is still listed. The reference taken in decide
  // keeps the decision valid until the end here.
  void finish(WebKitPolicyDecision* decision, bool allowed) {
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->decision != decision) continue;
      std::function<void()> refused = std::move(it->refused);
      held.erase(it);
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        // Told first: the engine's own report of the load it ends follows the ignoring.
        if (refused) refused();
        webkit_policy_decision_ignore(decision);
      }
      g_object_unref(decision);
      return;
    }
  }
};

namespace {

// A lookup's question and answer, handed to the worker thread and back.
struct Question {
  PrivateNetworkRule::Resolver resolve;
  std::string fromUrl;
  std::string toUrl;
  bool allowed = false;
};

}  // namespace

WebKitAddressCheck::WebKitAddressCheck() : pending_(std::make_shared<Pending>()) {}

WebKitAddressCheck::~WebKitAddressCheck() {
  // Lookups still running see this and leave their decision alone, which is answered and released
  // below.
  pending_->alive = false;
  // Never left to WebKit's default, which would let the navigation go on.
  for (Pending::Held& held : pending_->held) {
    webkit_policy_decision_ignore(held.decision);
    g_object_unref(held.decision);
  }
  pending_->held.clear();
}

std::string WebKitAddressCheck::normalized(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
  if (parsed == nullptr) return url;
  const gchar* host = g_uri_get_host(parsed);
  gchar* lower = host ? g_ascii_strdown(host, -1) : nullptr;
  GUri* canonical =
      g_uri_build(G_URI_FLAGS_SCHEME_NORMALIZE, g_uri_get_scheme(parsed),
                  g_uri_get_userinfo(parsed), lower, g_uri_get_port(parsed), g_uri_get_path(parsed),
                  g_uri_get_query(parsed), g_uri_get_fragment(parsed));
  gchar* text = g_uri_to_string(canonical);
  std::string result = text ? text : url;
  g_free(text);
  g_uri_unref(canonical);
  g_free(lower);
  g_uri_unref(parsed);
  return result;
}

void WebKitAddressCheck::programLoads(const std::string& url) {
  constexpr size_t kRemembered = 8;
  programLoads_.push_back(normalized(url));
  if (programLoads_.size() > kRemembered) programLoads_.pop_front();
}

void WebKitAddressCheck::decide(WebKitPolicyDecision* decision, const std::string& fromUrl,
                                const std::string& toUrl, std::function<void()> refused) {
  auto own = std::find(programLoads_.begin(), programLoads_.end(), normalized(toUrl));
  if (own != programLoads_.end()) {
    // Older loads go with the match: with a, b, c remembered, a navigation to b leaves only c.
    programLoads_.erase(programLoads_.begin(), own + 1);
    webkit_policy_decision_use(decision);
    return;
  }
  // Without a lookup, if none is needed.
  bool needsLookup = false;
  // The empty answer given here is no verdict: once the resolver has been called, `allowed` is
  // discarded and the worker asks again.
  PrivateNetworkRule quick([&needsLookup](const std::string&) {
    needsLookup = true;
    return HostLookup{};
  });
  bool allowed = quick.allows(fromUrl, toUrl);
  std::shared_ptr<Pending> keep = pending_;  // `refused` may end this object
  keep->held.push_back({WEBKIT_POLICY_DECISION(g_object_ref(decision)), std::move(refused)});
  // Here `refused` can run before decide returns.
  if (!needsLookup) {
    keep->finish(decision, allowed);
    return;
  }
  auto* question = new Question{resolve_, fromUrl, toUrl};
  auto* owner = new std::shared_ptr<Pending>(pending_);
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> owner(
            static_cast<std::shared_ptr<Pending>*>(data));
        auto* answered = static_cast<Question*>(g_task_get_task_data(G_TASK(result)));
        auto* decision = static_cast<WebKitPolicyDecision*>(g_task_get_source_tag(G_TASK(result)));
        // The task's tag holds no reference, so the pointer is good only while the list still
        // holds the decision.
        if ((*owner)->alive) (*owner)->finish(decision, answered->allowed);
      },
      owner);
  g_task_set_source_tag(task, decision);
  g_task_set_task_data(task, question, [](gpointer data) { delete static_cast<Question*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* asked = static_cast<Question*>(data);
    PrivateNetworkRule rule(asked->resolve);
    asked->allowed = rule.allows(asked->fromUrl, asked->toUrl);
    g_task_return_boolean(task, TRUE);
  });
  // The running task keeps its own reference, and the question is freed with it.
  g_object_unref(task);
}

}  // namespace ui
