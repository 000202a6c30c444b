// The copyright notice a font file carries itself (its name table's record
// 0), read from a WOFF2 file: the page's fonts come from packages whose
// licence files leave it out or garble it, and the font is what is shipped.
import { readFileSync } from "node:fs";
import { brotliDecompressSync } from "node:zlib";

// WOFF2's known table tags, by the index its directory uses for them.
const KNOWN_TAGS = (
  "cmap head hhea hmtx maxp name OS/2 post cvt  fpgm glyf loca prep CFF  VORG EBDT EBLC gasp hdmx kern LTSH PCLT " +
  "VDMX vhea vmtx BASE GDEF GPOS GSUB EBSC JSTF MATH CBDT CBLC COLR CPAL SVG  sbix acnt avar bdat bloc bsln cvar " +
  "fdsc feat fmtx fvar gvar hsty just lcar mort morx opbd prop trak Zapf Silf Glat Gloc Feat Sill"
).match(/.{4}(?: |$)/g).map((tag) => tag.slice(0, 4));

/** The font's copyright notice, or undefined when it has none; throws on a file that is no WOFF2 font. */
export function fontCopyright(file) {
  const bytes = readFileSync(file);
  if (bytes.toString("latin1", 0, 4) !== "wOF2") throw new Error(`${file} is no WOFF2 font`);
  const tableCount = bytes.readUInt16BE(12);
  const compressedLength = bytes.readUInt32BE(20);
  let at = 48;
  const base128 = () => {
    let value = 0;
    for (let i = 0; i < 5; i++) {
      const byte = bytes[at++];
      value = value * 128 + (byte & 127);
      if (!(byte & 128)) return value;
    }
    throw new Error(`${file}: a length runs past five bytes`);
  };
  const tables = [];
  for (let i = 0; i < tableCount; i++) {
    const flags = bytes[at++];
    let tag = KNOWN_TAGS[flags & 63];
    if ((flags & 63) === 63) {
      tag = bytes.toString("latin1", at, at + 4);
      at += 4;
    }
    let length = base128();
    // glyf and loca are transformed unless their version says not; other tables the other way round.
    const version = flags >> 6;
    const transformed = tag === "glyf" || tag === "loca" ? version === 0 : version !== 0;
    if (transformed) length = base128();
    tables.push({ tag, length });
  }
  const data = brotliDecompressSync(bytes.subarray(at, at + compressedLength));
  let offset = 0;
  for (const { tag, length } of tables) {
    if (tag === "name") return copyrightRecord(data.subarray(offset, offset + length));
    offset += length;
  }
  return undefined;
}

// Record 0 of the name table, the Windows Unicode one (UTF-16BE) first.
function copyrightRecord(name) {
  const count = name.readUInt16BE(2);
  const strings = name.readUInt16BE(4);
  let found;
  for (let i = 0; i < count; i++) {
    const [platform, , , id, length, offset] = [0, 2, 4, 6, 8, 10].map((k) => name.readUInt16BE(6 + i * 12 + k));
    if (id !== 0) continue;
    const raw = name.subarray(strings + offset, strings + offset + length);
    if (platform === 3 || platform === 0) {
      let text = "";
      for (let j = 0; j + 1 < raw.length; j += 2) text += String.fromCharCode(raw.readUInt16BE(j));
      return text.trim();
    }
    found ??= raw.toString("latin1").trim();
  }
  return found;
}
