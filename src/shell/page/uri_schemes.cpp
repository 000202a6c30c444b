/*
 * Implements the two scheme handlers and their registration. The page handler answers
 * synchronously from the asset set. The asset handler copies the URI and rules into a job, reads
 * the file on a GTask worker thread, and finishes the request in the completion callback, which
 * GLib runs in the main context that created the task. Both paths end in finish_bytes or
 * finish_error.
 */
#include "shell/page/uri_schemes.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "shell/page/origin.h"

namespace tovrin::shell {
namespace {

auto logger() { return log::get("tovrin::shell"); }

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, std::string bytes, const std::string& mime,
                  const std::string* policy) {
  // The bytes move to the heap and GBytes frees them through the free function, so the stream
  // reads the moved buffer, which lives exactly as long as the GBytes.
  auto* holder = new std::string(std::move(bytes));
  gsize size = holder->size();
  GBytes* data = g_bytes_new_with_free_func(
      holder->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  // Only the page document carries the content security policy; every answer allows the page's
  // origin for CORS and is marked not to be stored.
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "tovrin://localhost");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* page = static_cast<const PageSource*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (uri.rfind(kPageOrigin, 0) != 0) return finish_error(request, "unknown host: " + std::string(uri));
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = page->assets->serve(path ? path : "/");
  if (!asset) return finish_error(request, asset.error());
  const std::string* policy = asset->mime == "text/html" ? &page->content_security_policy : nullptr;
  finish_bytes(request, std::move(asset->bytes), asset->mime, policy);
}

struct AssetJob {
  std::string uri;
  AssetRules rules;
  // Empty until the worker fills it; the completion callback reads it only after the worker has
  // returned.
  std::optional<Result<LocalFile>> file;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* rules = static_cast<const AssetRules*>(data);
  // The request is referenced as the callback's user data and released at the end of the callback,
  // so it outlives the worker's read.
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer user) {
        auto* request = static_cast<WebKitURISchemeRequest*>(user);
        auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
        Result<LocalFile>& file = *job->file;
        if (!file) {
          logger()->info("asset refused: {}", file.error());
          finish_error(request, file.error());
        } else {
          finish_bytes(request, std::move(file->bytes), file->mime, nullptr);
        }
        g_object_unref(request);
      },
      g_object_ref(request));
  // The rules are copied into the job, so the worker reads its own copy rather than the registered
  // one.
  auto* job = new AssetJob{webkit_uri_scheme_request_get_uri(request), *rules, std::nullopt};
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer task_data, GCancellable*) {
    auto* job = static_cast<AssetJob*>(task_data);
    logger()->debug("asset read started: {}", job->uri);
    job->file.emplace(serve_asset_uri(job->uri, job->rules));
    // The boolean only signals completion; the result itself travels in the job's file.
    g_task_return_boolean(self, TRUE);
  });
  g_object_unref(task);
}

}  // namespace

// Each handler's data is a heap copy handed to WebKit together with the function that deletes it.
void register_uri_schemes(WebKitWebContext* web_context, PageSource page, AssetRules icons) {
  webkit_web_context_register_uri_scheme(web_context, "tovrin", serve_page, new PageSource(std::move(page)),
                                         [](gpointer p) { delete static_cast<PageSource*>(p); });
  webkit_web_context_register_uri_scheme(web_context, "asset", serve_asset, new AssetRules(std::move(icons)),
                                         [](gpointer p) { delete static_cast<AssetRules*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const char* scheme : {"tovrin", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace tovrin::shell
