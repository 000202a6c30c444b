#pragma once
// Pieces of the icon module shared between its sources.
#include <optional>
#include <string>
#include <vector>

#include "icons/icons.h"

namespace tovrin::icons_internal {

inline constexpr const char* kCommonTarget = "tovrin_lib::icons::common";
inline constexpr const char* kNativeTarget = "tovrin_lib::icons::linux";

// Caps on what is read before allocating.
inline constexpr size_t kMaxBlob = 1u << 20;
inline constexpr int kMaxDibSide = 256;
inline constexpr int kMaxPngSide = 1024;

// Whether the path itself is a regular file (a link is not).
bool is_regular_entry(const std::string& path);

// The picture of the program's desktop entry, else of the generic executable
// icon, from the XDG icon folders (PNG only).
std::optional<Rgba> xdg_icon(const std::string& exe_path, const wine::Env& env);

// Resized to width x height by area averaging.
Rgba resample(const Rgba& src, int width, int height);

// How many icon images (PNG or DIB) this thread has decoded.
size_t decoded_image_count();

// A DIB icon image (BITMAPINFOHEADER, XOR bitmap, AND mask) as RGBA.
std::optional<Rgba> decode_dib(const unsigned char* data, size_t size);

}  // namespace tovrin::icons_internal
