#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "shell/page/embedded.h"
#include "shell/tray/sni_tray.h"

namespace tovrin::shell {
namespace {

// The updater plugin's settings reach the updater through the two accessors;
// the window icon is the compiled 32 x 32 RGBA image.
TEST(AppContext, HandsOnTheUpdaterSettingsAndTheWindowIcon) {
  AssetSet empty(nullptr, 0, "");
  auto context = build_app_context(empty, "/home/u/.local/share/tovrin");
  ASSERT_TRUE(context) << context.error();
  std::string endpoint = context->updater_endpoint();
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_NE(endpoint.find("/{{target}}-{{arch}}/latest.json"), std::string::npos);
  EXPECT_EQ(context->updater_pubkey().size(), 152u);
  EXPECT_EQ(context->window_icon_size, 4096u);
  ASSERT_TRUE(context->authority);
}

// The page's policy allows the page's own scripts, and the inline one by its
// hash when the page has one.
TEST(AppContext, ServesThePageWithItsScriptPolicy) {
  AssetSet empty(nullptr, 0, "");
  auto context = build_app_context(empty, "/home/u/.local/share/tovrin");
  ASSERT_TRUE(context) << context.error();
  EXPECT_NE(context->config.security.content_security_policy.find("script-src 'self';"), std::string::npos);
  AssetSet hashed(nullptr, 0, "'sha256-abc='");
  auto with_hash = build_app_context(hashed, "/home/u/.local/share/tovrin");
  ASSERT_TRUE(with_hash) << with_hash.error();
  EXPECT_NE(with_hash->config.security.content_security_policy.find("script-src 'self' 'sha256-abc=';"),
            std::string::npos);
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
