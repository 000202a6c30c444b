#include <gtest/gtest.h>

#include "core/package.h"
#include "shell/app_context.h"
#include "shell/page/embedded.h"
#include "shell/tray/sni_tray.h"

namespace tovrin::shell {
namespace {

TEST(AppContext, HoldsTheFixedSettings) {
  AssetSet empty(nullptr, 0, "");
  auto context = build_app_context(empty, "/home/u/.local/share/tovrin");
  ASSERT_TRUE(context) << context.error();
  const WindowConfig& w = context->main_window();
  EXPECT_EQ(context->config.windows.size(), 1u);
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tovrin");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(840, 560));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(680, 400));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_EQ(context->config.identifier, "com.oskel.tovrin");
  EXPECT_EQ(context->package.name, "Tovrin");
  EXPECT_EQ(context->package.version, kVersion);
  EXPECT_EQ(context->config.plugins.at("shell"), json({{"open", true}}));
  std::string endpoint = context->updater_endpoint();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_NE(endpoint.find("/{{target}}-{{arch}}/latest.json"), std::string::npos);
  EXPECT_EQ(context->updater_pubkey().size(), 152u);
  EXPECT_EQ(context->window_icon_size, 4096u);
  EXPECT_NE(context->config.security.content_security_policy.find("script-src 'self'"), std::string::npos);
  ASSERT_TRUE(context->authority);
}

TEST(TrayImage, DecodesTheCompiledPngToArgb) {
  auto image = decode_tray_png(kTrayIconPng.data, kTrayIconPng.size);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 512);
  EXPECT_EQ(image->height, 512);
  EXPECT_EQ(image->argb.size(), 512u * 512u * 4u);
  EXPECT_EQ(image->argb[0], 0) << "the corner is transparent";
  const unsigned char junk[] = {1, 2, 3};
  EXPECT_FALSE(decode_tray_png(junk, sizeof junk));
}

}  // namespace
}  // namespace tovrin::shell
