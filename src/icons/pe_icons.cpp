// Icon resources of PE files and .ico files, read with bounded, overflow-
// checked reads: every offset and size comes from an untrusted file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "icons/icons.h"
#include "icons/icons_internal.h"

namespace tovrin {
using namespace icons_internal;

namespace {

// Resource type ids: RT_ICON holds single images, and RT_GROUP_ICON holds the directory that lists
// them by id.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
// Caps on counts read from headers, so a corrupt count cannot force a large table read.
constexpr std::uint32_t kMaxSections = 96;
constexpr std::uint32_t kMaxDirEntries = 4096;
constexpr std::uint32_t kMaxGroupEntries = 256;
// Every decoded icon is resampled to this side, and candidates are ranked by their distance from
// it.
constexpr int kTarget = 64;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Reinterprets the 32-bit pattern as signed through memcpy, so a stored 0xFFFFFFE0 yields -32.
std::int32_t i32(const unsigned char* p) {
  std::uint32_t v = u32(p);
  std::int32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// Read-only handle to a regular file whose size is fixed when it is opened; every read is checked
// against that size.
class File {
 public:
  explicit File(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO. The S_ISREG check then rejects it and any
    // other non-regular file, leaving ok() false.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
      size_ = static_cast<std::uint64_t>(st.st_size);
    else
      close();
  }
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Exactly `len` bytes at `off`, or false.
  bool read(std::uint64_t off, size_t len, unsigned char* out) const {
    // Written as len > size_ - off after off > size_, so off + len is never computed and cannot
    // overflow. For example, off 100 with len 8 fails on a 104-byte file.
    if (fd_ < 0 || off > size_ || len > size_ - off) return false;
    size_t got = 0;
    while (got < len) {
      ssize_t n = ::pread(fd_, out + got, len - got, static_cast<off_t>(off + got));
      // Zero means end of file (the file shrank after fstat) and a negative value means an error.
      // Both fail the whole read rather than return short data.
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  std::optional<std::vector<unsigned char>> read_blob(std::uint64_t off, std::uint64_t len) const {
    if (len == 0 || len > kMaxBlob) return std::nullopt;
    std::vector<unsigned char> buf(static_cast<size_t>(len));
    if (!read(off, buf.size(), buf.data())) return std::nullopt;
    return buf;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// One directory entry as ranked: width and height (0 in the file is read as 256), bits per pixel,
// and its position in the directory so the locator can find its bytes again.
struct Candidate {
  int width, height, bpp;
  size_t index;
};

struct Section {
  std::uint32_t va, vsize, raw_size, raw_ptr;
};

// Bytes of one image in the file.
struct Extent {
  std::uint64_t offset;
  std::uint64_t size;
  // Lets std::set treat identical offset and size pairs as one image.
  bool operator<(const Extent& o) const { return offset != o.offset ? offset < o.offset : size < o.size; }
};

// Walks the resource tree of a PE image in f_. open() must succeed before locate() or resource(),
// because it fills the section table and the resource RVA. The File must outlive this object.
class PeResources {
 public:
  explicit PeResources(const File& f) : f_(f) {}

  bool open() {
    unsigned char dos[64];
    if (!f_.read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // e_lfanew at 0x3C gives the offset of the "PE\0\0" signature. The 24 bytes read are the
    // signature plus the COFF header, with the section count at +6 and the optional header size at
    // +20.
    const std::uint64_t pe = u32(dos + 0x3C);
    unsigned char hdr[24];
    if (!f_.read(pe, sizeof hdr, hdr) || std::memcmp(hdr, "PE\0\0", 4) != 0) return false;
    const std::uint32_t nsections = u16(hdr + 6);
    const std::uint32_t opt_size = u16(hdr + 20);
    if (nsections == 0 || nsections > kMaxSections || opt_size < 2) return false;
    std::vector<unsigned char> opt(opt_size);
    if (!f_.read(pe + 24, opt.size(), opt.data())) return false;
    const std::uint16_t magic = u16(opt.data());
    size_t count_at, dirs_at;
    // PE32 (0x10B) and PE32+ (0x20B) place NumberOfRvaAndSizes and the data directories at
    // different offsets; any other magic is refused.
    if (magic == 0x10B) {
      count_at = 92;
      dirs_at = 96;
    } else if (magic == 0x20B) {
      count_at = 108;
      dirs_at = 112;
    } else {
      return false;
    }
    // The resource directory is data directory 2, so at least three directories must be both
    // counted and present in the bytes read.
    if (opt.size() < count_at + 4 || u32(opt.data() + count_at) <= 2 || opt.size() < dirs_at + 3 * 8)
      return false;
    rsrc_rva_ = u32(opt.data() + dirs_at + 16);
    rsrc_size_ = u32(opt.data() + dirs_at + 20);
    if (rsrc_rva_ == 0 || rsrc_size_ == 0) return false;
    // Section headers are 40 bytes each, with VirtualSize at +8, VirtualAddress at +12,
    // SizeOfRawData at +16 and PointerToRawData at +20.
    std::vector<unsigned char> table(static_cast<size_t>(nsections) * 40);
    if (!f_.read(pe + 24 + opt_size, table.size(), table.data())) return false;
    for (std::uint32_t i = 0; i < nsections; ++i) {
      const unsigned char* s = table.data() + static_cast<size_t>(i) * 40;
      sections_.push_back({u32(s + 12), u32(s + 8), u32(s + 16), u32(s + 20)});
    }
    return true;
  }

  // Where the data of the first language of resource (type, id) lies; id
  // none = the first entry.
  std::optional<Extent> locate(std::uint32_t type, std::optional<std::uint32_t> id) const {
    // The tree has three levels: type, then name or id, then language. Each subdirectory offset is
    // relative to the start of the resource section.
    auto names = subdir(0, type);
    if (!names) return std::nullopt;
    auto entries = dir_entries(*names);
    if (!entries) return std::nullopt;
    std::optional<std::uint32_t> langs;
    for (const auto& [name, off] : *entries) {
      // Only entries with the high bit of the offset set lead to a language directory. A named
      // entry (high bit of the name set) never matches a numeric id.
      if (!(off & 0x80000000u)) continue;
      if (id && ((name & 0x80000000u) || name != *id)) continue;
      langs = off & 0x7FFFFFFFu;
      break;
    }
    if (!langs) return std::nullopt;
    auto lang_entries = dir_entries(*langs);
    if (!lang_entries) return std::nullopt;
    for (const auto& [name, off] : *lang_entries) {
      (void)name;
      if (off & 0x80000000u) continue;
      unsigned char data[16];
      // The 16-byte data entry holds the data's RVA and size. That RVA is relative to the image,
      // so it is mapped directly rather than added to rsrc_rva_.
      auto at = rva_offset(static_cast<std::uint64_t>(rsrc_rva_) + off, sizeof data);
      if (!at || !f_.read(*at, sizeof data, data)) return std::nullopt;
      const std::uint32_t rva = u32(data), size = u32(data + 4);
      // A bad first data entry ends the search instead of trying later languages.
      if (size == 0 || size > kMaxBlob) return std::nullopt;
      auto where = rva_offset(rva, size);
      if (!where) return std::nullopt;
      return Extent{*where, size};
    }
    return std::nullopt;
  }

  std::optional<std::vector<unsigned char>> resource(std::uint32_t type,
                                                     std::optional<std::uint32_t> id) const {
    auto extent = locate(type, id);
    if (!extent) return std::nullopt;
    return f_.read_blob(extent->offset, extent->size);
  }

 private:
  // File offset of `len` bytes at an RVA, all inside one section's raw data.
  std::optional<std::uint64_t> rva_offset(std::uint64_t rva, std::uint64_t len) const {
    // Only the raw on-disk bytes of a section count. With va 0x3000, raw_size 0x800 and raw_ptr
    // 0x400, rva 0x3100 with len 16 maps to 0x500, but len 0x800 fails because it runs past the
    // raw data.
    for (const auto& s : sections_) {
      if (rva < s.va) continue;
      const std::uint64_t delta = rva - s.va;
      if (delta >= s.raw_size || len > s.raw_size - delta) continue;
      return static_cast<std::uint64_t>(s.raw_ptr) + delta;
    }
    return std::nullopt;
  }

  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> dir_entries(
      std::uint32_t dir_off) const {
    unsigned char head[16];
    auto at = rva_offset(static_cast<std::uint64_t>(rsrc_rva_) + dir_off, sizeof head);
    if (!at || !f_.read(*at, sizeof head, head)) return std::nullopt;
    // Named and id entry counts come from the 16-byte header; their 8-byte (name, offset) entries
    // follow it directly.
    const std::uint32_t n = static_cast<std::uint32_t>(u16(head + 12)) + u16(head + 14);
    if (n > kMaxDirEntries) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // An empty directory gives an empty list, distinct from nullopt for an unreadable one.
    if (n == 0) return out;
    std::vector<unsigned char> raw(static_cast<size_t>(n) * 8);
    auto eat = rva_offset(static_cast<std::uint64_t>(rsrc_rva_) + dir_off + 16, raw.size());
    if (!eat || !f_.read(*eat, raw.size(), raw.data())) return std::nullopt;
    for (std::uint32_t i = 0; i < n; ++i)
      out.emplace_back(u32(raw.data() + i * 8), u32(raw.data() + i * 8 + 4));
    return out;
  }

  std::optional<std::uint32_t> subdir(std::uint32_t dir_off, std::uint32_t id) const {
    auto entries = dir_entries(dir_off);
    if (!entries) return std::nullopt;
    for (const auto& [name, off] : *entries)
      if (!(name & 0x80000000u) && name == id && (off & 0x80000000u)) return off & 0x7FFFFFFFu;
    return std::nullopt;
  }

  const File& f_;
  std::uint32_t rsrc_rva_ = 0, rsrc_size_ = 0;
  std::vector<Section> sections_;
};

// Closest to 64x64 first; ties: larger, then more bits per pixel, then earlier.
void order_candidates(std::vector<Candidate>& c) {
  // Manhattan distance from 64x64: 48x48 and 80x80 both score 32, and the larger 80x80 goes first.
  // stable_sort keeps directory order on a full tie.
  std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
    int da = std::abs(a.width - kTarget) + std::abs(a.height - kTarget);
    int db = std::abs(b.width - kTarget) + std::abs(b.height - kTarget);
    if (da != db) return da < db;
    if (a.width * a.height != b.width * b.height) return a.width * a.height > b.width * b.height;
    return a.bpp > b.bpp;
  });
}

// Per-thread count read by decoded_image_count(). It rises on every decode attempt, failed ones
// included.
thread_local size_t decoded_images = 0;

std::optional<Rgba> decode_image(const std::vector<unsigned char>& data) {
  ++decoded_images;
  std::optional<Rgba> image;
  // The 8-byte PNG signature selects the PNG decoder; anything else is treated as a DIB.
  if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
    image = decode_png(data.data(), data.size(), kMaxPngSide);
  else
    image = decode_dib(data.data(), data.size());
  if (!image) return std::nullopt;
  // The result is always 64x64 RGBA, and a source already 64x64 is returned as is.
  return resample(*image, kTarget, kTarget);
}

// Candidates in order, each distinct image decoded at most once (a directory
// may point many entries at one image): the first that decodes wins.
template <typename Locate>
std::optional<Rgba> first_decoded(const File& f, const std::vector<Candidate>& cands, Locate locate) {
  std::set<Extent> tried;
  for (const auto& c : cands) {
    std::optional<Extent> extent = locate(c);
    // Skips entries whose bytes could not be located, and entries already tried, since insert
    // reports a repeated extent as not new.
    if (!extent || !tried.insert(*extent).second) continue;
    auto data = f.read_blob(extent->offset, extent->size);
    if (!data) continue;
    if (auto image = decode_image(*data)) return image;
  }
  return std::nullopt;
}

std::optional<Rgba> from_pe(const File& f) {
  PeResources pe(f);
  if (!pe.open()) return std::nullopt;
  auto group = pe.resource(kRtGroupIcon, std::nullopt);
  // GRPICONDIR is reserved, type (1 for icons) and count, followed by 14-byte GRPICONDIRENTRY
  // records after the 6-byte header.
  if (!group || group->size() < 6 || u16(group->data() + 2) != 1) return std::nullopt;
  const size_t count = u16(group->data() + 4);
  if (count == 0 || count > kMaxGroupEntries || group->size() < 6 + count * 14) return std::nullopt;
  std::vector<Candidate> cands;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = group->data() + 6 + i * 14;
    // The bit count is at +6. The RT_ICON id at +12 is read again by the locator through c.index.
    cands.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, u16(e + 6), i});
  }
  order_candidates(cands);
  return first_decoded(f, cands, [&](const Candidate& c) {
    return pe.locate(kRtIcon, u16(group->data() + 6 + c.index * 14 + 12));
  });
}

std::optional<Rgba> from_ico(const File& f) {
  unsigned char head[6];
  // ICONDIR must have reserved 0 and type 1, so a cursor file (type 2) is refused. Its entries are
  // 16 bytes.
  if (!f.read(0, sizeof head, head) || u16(head) != 0 || u16(head + 2) != 1) return std::nullopt;
  const size_t count = u16(head + 4);
  if (count == 0 || count > kMaxGroupEntries) return std::nullopt;
  std::vector<unsigned char> dir(count * 16);
  if (!f.read(6, dir.size(), dir.data())) return std::nullopt;
  std::vector<Candidate> cands;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = dir.data() + i * 16;
    cands.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, u16(e + 6), i});
  }
  order_candidates(cands);
  return first_decoded(f, cands, [&](const Candidate& c) -> std::optional<Extent> {
    const unsigned char* e = dir.data() + c.index * 16;
    // Size is at +8 and file offset at +12. read_blob then rejects empty, oversized or out-of-file
    // extents.
    return Extent{u32(e + 12), u32(e + 8)};
  });
}

}  // namespace

namespace icons_internal {

size_t decoded_image_count() { return decoded_images; }

std::optional<Rgba> decode_dib(const unsigned char* data, size_t size) {
  if (size < 40) return std::nullopt;
  const std::uint32_t header = u32(data);
  const std::int32_t width = i32(data + 4);
  const std::int32_t height2 = i32(data + 8);
  const std::uint16_t bpp = u16(data + 14);
  const std::uint32_t compression = u32(data + 16);
  std::uint32_t colors = u32(data + 32);
  if (header < 40 || header > size) return std::nullopt;
  // Icon DIBs store twice the image height to cover both the XOR bitmap and the AND mask, so
  // height2 64 gives 32 rows. Negative (top-down) heights are refused.
  if (width <= 0 || width > kMaxDibSide || height2 < 2 || height2 > 2 * kMaxDibSide) return std::nullopt;
  const int w = width, h = height2 / 2;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  size_t offset = header;
  // BI_BITFIELDS with a plain 40-byte header has three 4-byte masks after it, which are skipped
  // unread.
  if (compression == 3 && (bpp == 16 || bpp == 32) && header == 40) {
    offset += 12;  // colour masks; the standard layouts are assumed
  } else if (compression != 0) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    const std::uint32_t max = 1u << bpp;
    // A palette count of zero or one that is too large means the full 2^bpp entries, for example
    // 16 at 4 bpp.
    if (colors == 0 || colors > max) colors = max;
    if (offset > size || static_cast<size_t>(colors) * 4 > size - offset) return std::nullopt;
    for (std::uint32_t i = 0; i < colors; ++i) palette.push_back(u32(data + offset + i * 4));
    offset += static_cast<size_t>(colors) * 4;
  }
  // Rows are padded to 4 bytes: w 48 at 4 bpp gives xor_stride 24 and and_stride 8.
  const size_t xor_stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  const size_t and_stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  if (offset > size || xor_stride * static_cast<size_t>(h) > size - offset) return std::nullopt;
  const unsigned char* xor_bits = data + offset;
  const size_t mask_at = offset + xor_stride * static_cast<size_t>(h);
  // The mask is used only if all its rows fit after the XOR bitmap; a truncated mask is dropped
  // entirely.
  const bool has_mask = and_stride * static_cast<size_t>(h) <= size - mask_at;
  const unsigned char* and_bits = has_mask ? data + mask_at : nullptr;

  Rgba img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  bool any_alpha = false;
  for (int r = 0; r < h; ++r) {
    const unsigned char* row = xor_bits + static_cast<size_t>(r) * xor_stride;
    // DIB rows run bottom-up, so source row r fills output row h-1-r.
    unsigned char* out = &img.pixels[static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) * 4];
    for (int x = 0; x < w; ++x) {
      std::uint32_t bgra = 0;
      unsigned char a = 0;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          const size_t bit = static_cast<size_t>(x) * bpp;
          // Pixels are packed from the high bits. At 4 bpp, x 3 gives bit 12, which is the low
          // nibble of byte 1 (shift 0).
          const unsigned shift = static_cast<unsigned>(8 - bpp - bit % 8);
          const unsigned idx = (row[bit / 8] >> shift) & ((1u << bpp) - 1);
          bgra = idx < palette.size() ? palette[idx] : 0;
          break;
        }
        case 16: {
          const std::uint16_t v = u16(row + x * 2);
          const unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
          // The 5-5-5 layout is scaled to 0..255, so 31 becomes 255 and 16 becomes 131.
          bgra = ((b5 * 255 / 31)) | ((g5 * 255 / 31) << 8) | ((r5 * 255 / 31) << 16);
          break;
        }
        case 24:
          bgra = row[x * 3] | (row[x * 3 + 1] << 8) | (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16);
          break;
        default:
          bgra = u32(row + x * 4);
          a = static_cast<unsigned char>(bgra >> 24);
          break;
      }
      // Palette and pixel values are little-endian B, G, R, A, so bits 16..23 are red. Output
      // order is R, G, B, A.
      out[x * 4 + 0] = static_cast<unsigned char>(bgra >> 16);
      out[x * 4 + 1] = static_cast<unsigned char>(bgra >> 8);
      out[x * 4 + 2] = static_cast<unsigned char>(bgra);
      out[x * 4 + 3] = a;
      if (a) any_alpha = true;
    }
  }
  // A 32-bit image keeps its stored alpha if any pixel has nonzero alpha. An all-zero alpha falls
  // through to the mask, like the other depths.
  if (bpp == 32 && any_alpha) return img;
  // No alpha channel: the AND mask says what is transparent. Without a mask,
  // black is taken as transparent, as the shell's icon copy does.
  for (int r = 0; r < h; ++r) {
    unsigned char* out = &img.pixels[static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) * 4];
    for (int x = 0; x < w; ++x) {
      unsigned char* p = out + x * 4;
      if (and_bits) {
        // Mask rows are bottom-up too, and a set bit marks a transparent pixel.
        const unsigned char m = and_bits[static_cast<size_t>(r) * and_stride + static_cast<size_t>(x) / 8];
        p[3] = (m >> (7 - x % 8)) & 1 ? 0 : 255;
      } else {
        p[3] = (p[0] | p[1] | p[2]) ? 255 : 0;
      }
    }
  }
  return img;
}

}  // namespace icons_internal

// The same open file is tried as a PE icon group first, then as an .ico. For example, a file
// without MZ fails open() and is read as ICO.
std::optional<Rgba> icon_from_pe_or_ico(const std::string& path) {
  File f(path);
  if (!f.ok()) return std::nullopt;
  if (auto image = from_pe(f)) return image;
  return from_ico(f);
}

}  // namespace tovrin
