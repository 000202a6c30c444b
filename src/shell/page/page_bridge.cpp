/*
 * Connects the page to the IPC router. attach registers the "tovrin" handler in the channel world
 * and injects two document-start scripts into top frames under the page origin: one publishes the
 * frozen internals, the other is the relay. on_message builds a call site from the window label
 * and the view's address, then passes the text to the router with a one-shot reply callback. A
 * message the router drops is held unanswered in a bounded queue that the destructor releases.
 */
#include "shell/page/page_bridge.h"

#include <string>
#include <string_view>

#include "core/log.h"
#include "shell/page/origin.h"
#include "shell/updater/built_in.h"

namespace tovrin::shell {
namespace {

auto logger() { return log::get("tovrin::shell"); }

constexpr size_t kHeldDroppedReplies = 256;

// The relay in the handlers' world (see page_bridge.h). Only the two
// handlers are reached, each with text; "tovrin" answers, the kept state
// does not.
std::string relay_script() {
  // kKeepHandler is spliced in as a bare object key, so it must be a valid JavaScript identifier.
  // Object.hasOwn keeps inherited names such as "constructor" from passing as handlers. Only
  // handlers mapped to true send a reply event, tagged with the message id, and a rejected reply
  // is swallowed.
  return std::string(R"js((() => {
  const handlers = window.webkit.messageHandlers;
  const answers = { tovrin: true, )js") +
         kKeepHandler + R"js(: false };
  document.addEventListener("tovrin-post", (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!message || typeof message.text !== "string" || !Object.hasOwn(answers, message.to)) return;
    const handler = handlers[message.to];
    if (!handler) return;
    const sent = handler.postMessage(message.text);
    if (!answers[message.to]) return;
    sent.then((reply) => {
      document.dispatchEvent(new CustomEvent("tovrin-reply", { detail: JSON.stringify({ id: message.id, reply }) }));
    }, () => {});
  });
})();)js";
}

// Holds one reference to the reply for as long as the router's callback lives. answered lets the
// callback return a value at most once; later calls are ignored.
struct PendingReply {
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  WebKitScriptMessageReply* reply;
  bool answered = false;
};

}  // namespace

PageBridge::PageBridge(std::unique_ptr<IpcRouter> router, std::string window_label)
    : router_(std::move(router)), label_(std::move(window_label)) {}

PageBridge::~PageBridge() {
  for (auto* reply : unanswered_) webkit_script_message_reply_unref(reply);
}

Result<void> PageBridge::attach(WebKitUserContentManager* content) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "tovrin",
                                                                              kPageChannelWorld)) {
    return make_error("cannot register the page's message handler");
  }
  g_signal_connect(content, "script-message-with-reply-received::tovrin", G_CALLBACK(on_message), this);
  // "system": updates come with the system's packages, and the page never checks.
  ordered_json internals = {{"invokeKey", router_->invoke_key()},
                            {"label", label_},
                            {"updates", updater::built_in() ? "program" : "system"}};
  // Freezing the object and making the property non-writable and non-configurable keeps page
  // scripts from replacing or editing the key, the label and the update source.
  std::string init = "Object.defineProperty(window,'__TOVRIN_INTERNALS__',{value:Object.freeze(" +
                     write_json(internals) + "),writable:false,configurable:false});";
  const gchar* allow[] = {"tovrin://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageChannelWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  return {};
}

bool PageBridge::page_is_local() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && std::string_view(uri).rfind(kPageOrigin, 0) == 0;
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  permissions::CallSite site{self->label_, self->label_, self->page_is_local()};
  auto pending = std::make_shared<PendingReply>(reply);
  JSCContext* js = jsc_value_get_context(value);
  // The context is referenced so the reply string can still be created if the router answers after
  // this handler returns; the shared_ptr drops it with the last copy of the callback.
  g_object_ref(js);
  auto js_holder = std::shared_ptr<JSCContext>(js, [](JSCContext* c) { g_object_unref(c); });
  bool answered = self->router_->handle(text, site, [pending, js_holder](std::string envelope) {
    if (pending->answered) return;
    pending->answered = true;
    JSCValue* result = jsc_value_new_string(js_holder.get(), envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
  if (!answered) {
    logger()->info("dropped a message without the invoke key");
    self->hold_unanswered(reply);
  }
  // Returning TRUE tells WebKit the reply is handled here, including the held replies that are
  // never answered.
  return TRUE;
}

void PageBridge::hold_unanswered(WebKitScriptMessageReply* reply) {
  unanswered_.push_back(webkit_script_message_reply_ref(reply));
  // With 256 held, the 257th drop releases the oldest, whose promise WebKit then settles with
  // undefined.
  if (unanswered_.size() > kHeldDroppedReplies) {
    webkit_script_message_reply_unref(unanswered_.front());
    unanswered_.pop_front();
  }
}

}  // namespace tovrin::shell
