#include "console/glyphs.h"

#include <cstdint>
#include <cstring>

namespace la {
namespace {

// Glyphs of the control bytes 0x00 to 0x1F. 0x00 is blank in the PC set; the
// "symbol for null" keeps it visible.
constexpr std::string_view kControlGlyphs[32] = {
    "\xe2\x90\x80",  // 0x00 ␀
    "\xe2\x98\xba",  // 0x01 ☺
    "\xe2\x98\xbb",  // 0x02 ☻
    "\xe2\x99\xa5",  // 0x03 ♥
    "\xe2\x99\xa6",  // 0x04 ♦
    "\xe2\x99\xa3",  // 0x05 ♣
    "\xe2\x99\xa0",  // 0x06 ♠
    "\xe2\x80\xa2",  // 0x07 •
    "\xe2\x97\x98",  // 0x08 ◘
    "\xe2\x97\x8b",  // 0x09 ○
    "\xe2\x97\x99",  // 0x0A ◙
    "\xe2\x99\x82",  // 0x0B ♂
    "\xe2\x99\x80",  // 0x0C ♀
    "\xe2\x99\xaa",  // 0x0D ♪
    "\xe2\x99\xab",  // 0x0E ♫
    "\xe2\x98\xbc",  // 0x0F ☼
    "\xe2\x96\xba",  // 0x10 ►
    "\xe2\x97\x84",  // 0x11 ◄
    "\xe2\x86\x95",  // 0x12 ↕
    "\xe2\x80\xbc",  // 0x13 ‼
    "\xc2\xb6",      // 0x14 ¶
    "\xc2\xa7",      // 0x15 §
    "\xe2\x96\xac",  // 0x16 ▬
    "\xe2\x86\xa8",  // 0x17 ↨
    "\xe2\x86\x91",  // 0x18 ↑
    "\xe2\x86\x93",  // 0x19 ↓
    "\xe2\x86\x92",  // 0x1A →
    "\xe2\x86\x90",  // 0x1B ←
    "\xe2\x88\x9f",  // 0x1C ∟
    "\xe2\x86\x94",  // 0x1D ↔
    "\xe2\x96\xb2",  // 0x1E ▲
    "\xe2\x96\xbc",  // 0x1F ▼
};

// 0x7F, the house.
constexpr std::string_view kDeleteGlyph = "\xe2\x8c\x82";

// Glyphs of the bytes 0x80 to 0xFF. 0xFF is the no-break space, which looks
// like a space but is no control function.
constexpr std::string_view kHighGlyphs[128] = {
    "\xc3\x87",      // 0x80 Ç
    "\xc3\xbc",      // 0x81 ü
    "\xc3\xa9",      // 0x82 é
    "\xc3\xa2",      // 0x83 â
    "\xc3\xa4",      // 0x84 ä
    "\xc3\xa0",      // 0x85 à
    "\xc3\xa5",      // 0x86 å
    "\xc3\xa7",      // 0x87 ç
    "\xc3\xaa",      // 0x88 ê
    "\xc3\xab",      // 0x89 ë
    "\xc3\xa8",      // 0x8A è
    "\xc3\xaf",      // 0x8B ï
    "\xc3\xae",      // 0x8C î
    "\xc3\xac",      // 0x8D ì
    "\xc3\x84",      // 0x8E Ä
    "\xc3\x85",      // 0x8F Å
    "\xc3\x89",      // 0x90 É
    "\xc3\xa6",      // 0x91 æ
    "\xc3\x86",      // 0x92 Æ
    "\xc3\xb4",      // 0x93 ô
    "\xc3\xb6",      // 0x94 ö
    "\xc3\xb2",      // 0x95 ò
    "\xc3\xbb",      // 0x96 û
    "\xc3\xb9",      // 0x97 ù
    "\xc3\xbf",      // 0x98 ÿ
    "\xc3\x96",      // 0x99 Ö
    "\xc3\x9c",      // 0x9A Ü
    "\xc2\xa2",      // 0x9B ¢
    "\xc2\xa3",      // 0x9C £
    "\xc2\xa5",      // 0x9D ¥
    "\xe2\x82\xa7",  // 0x9E ₧
    "\xc6\x92",      // 0x9F ƒ
    "\xc3\xa1",      // 0xA0 á
    "\xc3\xad",      // 0xA1 í
    "\xc3\xb3",      // 0xA2 ó
    "\xc3\xba",      // 0xA3 ú
    "\xc3\xb1",      // 0xA4 ñ
    "\xc3\x91",      // 0xA5 Ñ
    "\xc2\xaa",      // 0xA6 ª
    "\xc2\xba",      // 0xA7 º
    "\xc2\xbf",      // 0xA8 ¿
    "\xe2\x8c\x90",  // 0xA9 ⌐
    "\xc2\xac",      // 0xAA ¬
    "\xc2\xbd",      // 0xAB ½
    "\xc2\xbc",      // 0xAC ¼
    "\xc2\xa1",      // 0xAD ¡
    "\xc2\xab",      // 0xAE «
    "\xc2\xbb",      // 0xAF »
    "\xe2\x96\x91",  // 0xB0 ░
    "\xe2\x96\x92",  // 0xB1 ▒
    "\xe2\x96\x93",  // 0xB2 ▓
    "\xe2\x94\x82",  // 0xB3 │
    "\xe2\x94\xa4",  // 0xB4 ┤
    "\xe2\x95\xa1",  // 0xB5 ╡
    "\xe2\x95\xa2",  // 0xB6 ╢
    "\xe2\x95\x96",  // 0xB7 ╖
    "\xe2\x95\x95",  // 0xB8 ╕
    "\xe2\x95\xa3",  // 0xB9 ╣
    "\xe2\x95\x91",  // 0xBA ║
    "\xe2\x95\x97",  // 0xBB ╗
    "\xe2\x95\x9d",  // 0xBC ╝
    "\xe2\x95\x9c",  // 0xBD ╜
    "\xe2\x95\x9b",  // 0xBE ╛
    "\xe2\x94\x90",  // 0xBF ┐
    "\xe2\x94\x94",  // 0xC0 └
    "\xe2\x94\xb4",  // 0xC1 ┴
    "\xe2\x94\xac",  // 0xC2 ┬
    "\xe2\x94\x9c",  // 0xC3 ├
    "\xe2\x94\x80",  // 0xC4 ─
    "\xe2\x94\xbc",  // 0xC5 ┼
    "\xe2\x95\x9e",  // 0xC6 ╞
    "\xe2\x95\x9f",  // 0xC7 ╟
    "\xe2\x95\x9a",  // 0xC8 ╚
    "\xe2\x95\x94",  // 0xC9 ╔
    "\xe2\x95\xa9",  // 0xCA ╩
    "\xe2\x95\xa6",  // 0xCB ╦
    "\xe2\x95\xa0",  // 0xCC ╠
    "\xe2\x95\x90",  // 0xCD ═
    "\xe2\x95\xac",  // 0xCE ╬
    "\xe2\x95\xa7",  // 0xCF ╧
    "\xe2\x95\xa8",  // 0xD0 ╨
    "\xe2\x95\xa4",  // 0xD1 ╤
    "\xe2\x95\xa5",  // 0xD2 ╥
    "\xe2\x95\x99",  // 0xD3 ╙
    "\xe2\x95\x98",  // 0xD4 ╘
    "\xe2\x95\x92",  // 0xD5 ╒
    "\xe2\x95\x93",  // 0xD6 ╓
    "\xe2\x95\xab",  // 0xD7 ╫
    "\xe2\x95\xaa",  // 0xD8 ╪
    "\xe2\x94\x98",  // 0xD9 ┘
    "\xe2\x94\x8c",  // 0xDA ┌
    "\xe2\x96\x88",  // 0xDB █
    "\xe2\x96\x84",  // 0xDC ▄
    "\xe2\x96\x8c",  // 0xDD ▌
    "\xe2\x96\x90",  // 0xDE ▐
    "\xe2\x96\x80",  // 0xDF ▀
    "\xce\xb1",      // 0xE0 α
    "\xc3\x9f",      // 0xE1 ß
    "\xce\x93",      // 0xE2 Γ
    "\xcf\x80",      // 0xE3 π
    "\xce\xa3",      // 0xE4 Σ
    "\xcf\x83",      // 0xE5 σ
    "\xc2\xb5",      // 0xE6 µ
    "\xcf\x84",      // 0xE7 τ
    "\xce\xa6",      // 0xE8 Φ
    "\xce\x98",      // 0xE9 Θ
    "\xce\xa9",      // 0xEA Ω
    "\xce\xb4",      // 0xEB δ
    "\xe2\x88\x9e",  // 0xEC ∞
    "\xcf\x86",      // 0xED φ
    "\xce\xb5",      // 0xEE ε
    "\xe2\x88\xa9",  // 0xEF ∩
    "\xe2\x89\xa1",  // 0xF0 ≡
    "\xc2\xb1",      // 0xF1 ±
    "\xe2\x89\xa5",  // 0xF2 ≥
    "\xe2\x89\xa4",  // 0xF3 ≤
    "\xe2\x8c\xa0",  // 0xF4 ⌠
    "\xe2\x8c\xa1",  // 0xF5 ⌡
    "\xc3\xb7",      // 0xF6 ÷
    "\xe2\x89\x88",  // 0xF7 ≈
    "\xc2\xb0",      // 0xF8 °
    "\xe2\x88\x99",  // 0xF9 ∙
    "\xc2\xb7",      // 0xFA ·
    "\xe2\x88\x9a",  // 0xFB √
    "\xe2\x81\xbf",  // 0xFC ⁿ
    "\xc2\xb2",      // 0xFD ²
    "\xe2\x96\xa0",  // 0xFE ■
    "\xc2\xa0",      // 0xFF no-break space
};

// Every printable ASCII byte, so that GlyphOf can hand out a view of one.
constexpr std::string_view kPlainBytes =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";
static_assert(kPlainBytes.size() == 95);

constexpr uint64_t kEveryByte(uint8_t b) { return 0x0101010101010101ULL * b; }

// Whether any of the eight bytes in `word` is outside 32..126. The first test
// is the classic "has a byte less than n" trick, exact for the word as a
// whole; the second sets a high bit for every byte of 127 or more (a carry out
// of 0xFF comes only from a byte whose own high bit is already set).
inline bool HasSpecialByte(uint64_t word) {
  uint64_t below_space = (word - kEveryByte(32)) & ~word & kEveryByte(0x80);
  uint64_t delete_or_high = (word + kEveryByte(1)) | word;
  return (below_space | delete_or_high) & kEveryByte(0x80);
}

}  // namespace

std::string_view GlyphOf(unsigned char byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte < 127) return kPlainBytes.substr(byte - 32, 1);
  if (byte == 127) return kDeleteGlyph;
  return kHighGlyphs[byte - 128];
}

size_t PlainRunLength(std::string_view bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  size_t i = 0;
  // Eight bytes at a time while none of them needs a glyph; log lines are
  // nearly all printable ASCII.
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (HasSpecialByte(word)) break;
  }
  while (i < size && IsPlainByte(static_cast<unsigned char>(data[i]))) ++i;
  return i;
}

void AppendGlyphs(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t run = PlainRunLength(bytes);
    out.append(bytes.data(), run);
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    out.append(GlyphOf(static_cast<unsigned char>(bytes.front())));
    bytes.remove_prefix(1);
  }
}

}  // namespace la
