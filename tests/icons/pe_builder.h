/*
 * Builders for the byte layouts the icon reader parses. put16 and put32 write little-endian
 * fields, growing the buffer with zeros when the offset lies past its end. make_dib produces one
 * icon image. make_pe wraps a list of IconImage entries into a one-section executable whose
 * resource tree holds one icon resource per image plus one group; make_ico writes the same list as
 * an .ico file. An image may be DIB or PNG bytes, so one list exercises both decoders.
 */
#pragma once
// Small PE and .ico files with icon resources, built byte by byte for tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tovrin::testing {

using Bytes = std::vector<unsigned char>;

// Growing before writing lets fields be set in any order, with gaps left as zeros.
inline void put16(Bytes& b, size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(Bytes& b, size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
}

struct Pixel {
  unsigned char r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// A DIB icon image: BITMAPINFOHEADER, XOR rows bottom-up, AND mask.
// `pixel(x, y)` is top-down; `masked(x, y)` marks transparent mask bits.
inline Bytes make_dib(int w, int h, int bpp, const std::function<Pixel(int, int)>& pixel,
                      const std::function<bool(int, int)>& masked = nullptr) {
  Bytes b(40, 0);
  put32(b, 0, 40);
  put32(b, 4, static_cast<std::uint32_t>(w));
  // The height field counts both the colour rows and the mask rows, so it is twice the image
  // height.
  put32(b, 8, static_cast<std::uint32_t>(2 * h));
  put16(b, 12, 1);
  put16(b, 14, static_cast<std::uint32_t>(bpp));
  // Rows are padded to 4 bytes: w=32 at 24 bits gives (768+31)/32*4 = 96 bytes, and a 1-bit mask
  // row for w=64 gives 8.
  const size_t xor_stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  const size_t and_stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  for (int r = 0; r < h; ++r) {
    Bytes row(xor_stride, 0);
    // Row r=0 is written first and holds the bottom line, y=h-1.
    const int y = h - 1 - r;
    for (int x = 0; x < w; ++x) {
      Pixel p = pixel(x, y);
      // Channels are stored blue, green, red. Only 32 bits carries alpha; any other depth writes
      // three bytes per pixel.
      if (bpp == 32) {
        row[x * 4] = p.b;
        row[x * 4 + 1] = p.g;
        row[x * 4 + 2] = p.r;
        row[x * 4 + 3] = p.a;
      } else {
        row[x * 3] = p.b;
        row[x * 3 + 1] = p.g;
        row[x * 3 + 2] = p.r;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int r = 0; r < h; ++r) {
    Bytes row(and_stride, 0);
    const int y = h - 1 - r;
    // Mask bits run from the high bit down: x=0 is 0x80 of byte 0, and x=9 is 0x40 of byte 1.
    // Without a masked function the mask stays all zero.
    for (int x = 0; x < w; ++x)
      if (masked && masked(x, y))
        row[static_cast<size_t>(x) / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

struct IconImage {
  int width, height, bpp;      // as the group directory states them
  Bytes data;                  // DIB or PNG
  std::uint16_t group_id = 0;  // the RT_ICON the group entry names; 0: its own
};

// A PE32+ file whose resources hold one icon group with the given images
// (RT_ICON ids 1..n; each group entry names its own unless group_id says).
inline Bytes make_pe(const std::vector<IconImage>& images, bool pe32plus = true) {
  const size_t n = images.size();
  // Resource section layout (offsets from its start).
  const size_t root = 0, type_icon = 32, icon_langs = type_icon + 16 + 8 * n;
  const size_t type_group = icon_langs + 24 * n, group_lang = type_group + 24;
  const size_t data_entries = group_lang + 24;
  const size_t blobs = data_entries + 16 * (n + 1);
  // The section's loaded address. Data entries hold this plus an offset into rs, and the section
  // header places it at file offset 0x200.
  const std::uint32_t rva = 0x1000;
  Bytes rs;
  // Writes zero characteristics and no named entries, and puts the count in the id-entry field at
  // +14.
  auto dir = [&](size_t at, std::uint32_t ids) {
    put32(rs, at, 0);
    put16(rs, at + 12, 0);
    put16(rs, at + 14, ids);
  };
  dir(root, 2);
  // Root entries 3 and 14 lead to the icon and group-icon type directories; the high bit marks an
  // offset as a subdirectory.
  put32(rs, root + 16, 3);
  put32(rs, root + 20, 0x80000000u | static_cast<std::uint32_t>(type_icon));
  put32(rs, root + 24, 14);
  put32(rs, root + 28, 0x80000000u | static_cast<std::uint32_t>(type_group));
  dir(type_icon, static_cast<std::uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    // Icon ids start at 1, matching the ids the group entries name by default.
    put32(rs, type_icon + 16 + 8 * i, static_cast<std::uint32_t>(i + 1));
    put32(rs, type_icon + 20 + 8 * i, 0x80000000u | static_cast<std::uint32_t>(icon_langs + 24 * i));
    dir(icon_langs + 24 * i, 1);
    // Each id has a single language, 0x409, whose leaf lacks the high bit and points at data entry
    // i.
    put32(rs, icon_langs + 24 * i + 16, 0x409);
    put32(rs, icon_langs + 24 * i + 20, static_cast<std::uint32_t>(data_entries + 16 * i));
  }
  dir(type_group, 1);
  put32(rs, type_group + 16, 1);
  put32(rs, type_group + 20, 0x80000000u | static_cast<std::uint32_t>(group_lang));
  dir(group_lang, 1);
  put32(rs, group_lang + 16, 0x409);
  // The group's leaf takes the last data entry, index n.
  put32(rs, group_lang + 20, static_cast<std::uint32_t>(data_entries + 16 * n));
  // Blobs: the images, then the group directory.
  size_t at = blobs;
  for (size_t i = 0; i < n; ++i) {
    // Pads up to the 4-byte-aligned start before appending.
    rs.resize(at);
    rs.insert(rs.end(), images[i].data.begin(), images[i].data.end());
    // A data entry holds the image's address, rva plus its offset in rs, then its size.
    put32(rs, data_entries + 16 * i, rva + static_cast<std::uint32_t>(at));
    put32(rs, data_entries + 16 * i + 4, static_cast<std::uint32_t>(images[i].data.size()));
    at = (rs.size() + 3) & ~size_t{3};
  }
  // Group directory: a 6-byte header with type 1 and the count, then 14 bytes per image.
  Bytes group(6 + 14 * n, 0);
  put16(group, 2, 1);
  put16(group, 4, static_cast<std::uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    // Width and height are single bytes, so 256 is written as 0.
    group[6 + 14 * i] = static_cast<unsigned char>(images[i].width & 0xFF);
    group[7 + 14 * i] = static_cast<unsigned char>(images[i].height & 0xFF);
    put16(group, 10 + 14 * i, 1);
    put16(group, 12 + 14 * i, static_cast<std::uint32_t>(images[i].bpp));
    put32(group, 14 + 14 * i, static_cast<std::uint32_t>(images[i].data.size()));
    // A non-zero group_id lets a test point an entry at a different or missing icon resource.
    put16(group, 18 + 14 * i, images[i].group_id ? images[i].group_id : static_cast<std::uint32_t>(i + 1));
  }
  rs.resize(at);
  rs.insert(rs.end(), group.begin(), group.end());
  put32(rs, data_entries + 16 * n, rva + static_cast<std::uint32_t>(at));
  put32(rs, data_entries + 16 * n + 4, static_cast<std::uint32_t>(group.size()));
  // Pads the section to a 0x200 multiple; that size serves as both its raw and its loaded size.
  rs.resize((rs.size() + 0x1FF) & ~size_t{0x1FF});

  // All headers fit in the first 0x200 bytes: with PE32+ the section header starts at 0x58+240 =
  // 328 and ends at 368.
  Bytes pe(0x200, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // Offset 0x3C holds where the PE signature sits, here 0x40, so the COFF header follows at 0x44.
  put32(pe, 0x3C, 0x40);
  std::memcpy(&pe[0x40], "PE\0\0", 4);
  const size_t coff = 0x44;
  // Machine 0x8664 for PE32+ or 0x14C for PE32, with one section.
  put16(pe, coff, pe32plus ? 0x8664 : 0x14C);
  put16(pe, coff + 2, 1);
  const std::uint32_t opt_size = pe32plus ? 240 : 224;
  put16(pe, coff + 16, opt_size);
  put16(pe, coff + 18, 0x22);
  const size_t opt = coff + 20;
  // The two optional-header forms place the directory count and table at different offsets:
  // 108/112 for PE32+ against 92/96.
  put16(pe, opt, pe32plus ? 0x20B : 0x10B);
  const size_t count_at = pe32plus ? 108 : 92, dirs_at = pe32plus ? 112 : 96;
  put32(pe, opt + count_at, 16);
  // Entry 2 of the table, 16 bytes in, is the resource directory: its address and size.
  put32(pe, opt + dirs_at + 16, rva);
  put32(pe, opt + dirs_at + 20, static_cast<std::uint32_t>(rs.size()));
  const size_t sec = opt + opt_size;
  std::memcpy(&pe[sec], ".rsrc\0\0\0", 8);
  put32(pe, sec + 8, static_cast<std::uint32_t>(rs.size()));
  put32(pe, sec + 12, rva);
  put32(pe, sec + 16, static_cast<std::uint32_t>(rs.size()));
  // Raw data sits at file offset 0x200, so a reader maps an address a to file offset
  // a-0x1000+0x200.
  put32(pe, sec + 20, 0x200);
  pe.resize(0x200);
  pe.insert(pe.end(), rs.begin(), rs.end());
  return pe;
}

inline Bytes make_ico(const std::vector<IconImage>& images) {
  // .ico layout: a 6-byte header with type 1 and the count, then 16-byte entries, then the image
  // bytes in order.
  Bytes b(6 + 16 * images.size(), 0);
  put16(b, 2, 1);
  put16(b, 4, static_cast<std::uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    b[6 + 16 * i] = static_cast<unsigned char>(images[i].width & 0xFF);
    b[7 + 16 * i] = static_cast<unsigned char>(images[i].height & 0xFF);
    put16(b, 10 + 16 * i, 1);
    put16(b, 12 + 16 * i, static_cast<std::uint32_t>(images[i].bpp));
    put32(b, 14 + 16 * i, static_cast<std::uint32_t>(images[i].data.size()));
    b.insert(b.end(), images[i].data.begin(), images[i].data.end());
    // After appending, the image begins at b.size() minus its length, which is its offset from the
    // start of the file.
    put32(b, 18 + 16 * i, static_cast<std::uint32_t>(b.size() - images[i].data.size()));
  }
  return b;
}

}  // namespace tovrin::testing
