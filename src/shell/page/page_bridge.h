#pragma once
// The page's side of the IPC: the script message handler "tovrin" that takes
// the page's requests and hands each to the router, with the answer returned
// as the message's reply, and the document-start script that gives the page
// this run's invoke key, its window label and where updates come from
// (window.__TOVRIN_INTERNALS__).
//
// Only the page's own top document reaches the program. The message
// handlers live in a script world of their own, which no script of a page
// can enter, and a relay in that world, put into the top document of the
// page's origin alone, carries the page's messages to them. The page and the
// relay share nothing but the document: a message is a "tovrin-post" event on
// it, {to, id, text} as JSON text, and an answer a "tovrin-reply" event, {id,
// reply}. A frame inside the page (a sandboxed one has an origin of its own)
// has a document of its own, can dispatch nothing on the page's, and no
// relay of its own.
// GTK thread only.
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>

#include "core/result.h"
#include "shell/page/ipc.h"

namespace tovrin::shell {

// The script world of the page's message handlers and their relay.
inline constexpr const char* kPageChannelWorld = "tovrin-channel";

// The handler of the page's kept state (web_view_process.h); the relay carries
// its messages, which get no answer.
inline constexpr const char* kKeepHandler = "tovrinKeep";

class PageBridge {
 public:
  PageBridge(std::unique_ptr<IpcRouter> router, std::string window_label);
  ~PageBridge();
  // The message handler holds on to this bridge.
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Registers the handler and the script on the view's content manager.
  Result<void> attach(WebKitUserContentManager* content);
  // The view whose address tells whether a request comes from our own page.
  void set_view(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  bool page_is_local() const;
  void hold_unanswered(WebKitScriptMessageReply* reply);

  std::unique_ptr<IpcRouter> router_;
  std::string label_;
  WebKitWebView* view_ = nullptr;
  // Dropped requests are never answered: WebKit answers undefined for a reply
  // that is released, so the last few are held (bounded against a flood).
  std::deque<WebKitScriptMessageReply*> unanswered_;
};

}  // namespace tovrin::shell
