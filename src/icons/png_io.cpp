/*
 * Converts between PNG bytes and the Rgba image through libpng's simplified API, and resizes Rgba
 * images by area averaging. decode_png checks the declared size against max_side before it
 * allocates the pixel buffer. encode_png learns the output size from a first write pass and fills
 * the buffer in a second. resample weights each source pixel by its alpha, so the colour of a
 * transparent pixel does not spread.
 */
#include <png.h>

#include <cmath>

#include "icons/icons.h"
#include "icons/icons_internal.h"

namespace tovrin {

std::optional<Rgba> decode_png(const unsigned char* data, size_t size, int max_side) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
  // Width and height come from the header alone, so an oversized image is refused before any pixel
  // buffer exists.
  if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(max_side) ||
      image.height > static_cast<png_uint_32>(max_side)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // RGBA at the default row stride (0) takes 4 * width * height bytes, which is the layout of
  // Rgba.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

bool encode_png(const Rgba& src, std::vector<unsigned char>& out, std::string& error) {
  if (src.width <= 0 || src.height <= 0 ||
      src.pixels.size() != static_cast<size_t>(src.width) * static_cast<size_t>(src.height) * 4) {
    error = "invalid image size";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(src.width);
  image.height = static_cast<png_uint_32>(src.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer, libpng only computes the needed size into size. The second call writes
  // into a buffer of that size, and the last resize keeps only the bytes written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, src.pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, src.pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  out.resize(size);
  return true;
}

namespace icons_internal {

Rgba resample(const Rgba& src, int width, int height) {
  if (src.width == width && src.height == height) return src;
  Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  // Source pixels per output pixel: 128 to 64 gives 2, so each output pixel averages a 2x2 block
  // with weight 1 each and area 4.
  const double sx = static_cast<double>(src.width) / width;
  const double sy = static_cast<double>(src.height) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (int yy = static_cast<int>(y0); yy < src.height && yy < y1; ++yy) {
        const double wy = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
        if (wy <= 0) continue;
        for (int xx = static_cast<int>(x0); xx < src.width && xx < x1; ++xx) {
          const double wx = std::min<double>(xx + 1, x1) - std::max<double>(xx, x0);
          if (wx <= 0) continue;
          const double w = wx * wy;
          const unsigned char* p = &src.pixels[(static_cast<size_t>(yy) * src.width + xx) * 4];
          const double a = p[3] / 255.0;
          // Premultiplied, so transparent pixels do not bleed their colour.
          acc[0] += p[0] * a * w;
          acc[1] += p[1] * a * w;
          acc[2] += p[2] * a * w;
          acc[3] += a * w;
          area += w;
        }
      }
      unsigned char* q = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
      // A pixel no opaque source touched stays 0,0,0,0.
      if (area <= 0 || acc[3] <= 0) continue;
      for (int k = 0; k < 3; ++k)
        q[k] = static_cast<unsigned char>(std::lround(std::min(255.0, acc[k] / acc[3])));
      // Colour is divided by summed alpha, and alpha by area. In a 2x2 block of two opaque red and
      // two transparent pixels, colour stays pure red and alpha is 255*2/4, rounded to 128.
      q[3] = static_cast<unsigned char>(std::lround(std::min(255.0, 255.0 * acc[3] / area)));
    }
  }
  return out;
}

}  // namespace icons_internal
}  // namespace tovrin
