#pragma once
// The web view's two schemes: tovrin://localhost/ serves the embedded page
// (the document with its content security policy), asset://localhost/ the
// icon files the rules allow (see local_files.h). The page is answered on the
// GTK thread; icon files and the database may be slow (a network folder, a
// busy database), so they are read on a worker thread and answered back on
// the GTK thread.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/page/assets.h"
#include "shell/page/local_files.h"

namespace tovrin::shell {

// What the page's scheme answers: the embedded files (which outlive the web
// context) and the policy the document is served with.
struct PageSource {
  const AssetSet* assets = nullptr;
  std::string content_security_policy;
};

// Registers both schemes on `web_context`, as secure and CORS-enabled.
void register_uri_schemes(WebKitWebContext* web_context, PageSource page, AssetRules icons);

}  // namespace tovrin::shell
