#include "page/html_text.h"

#include <cstdint>
#include <cstdio>

namespace la {
namespace {

// The characters a hidden code point shows as: "⟨U+202E⟩".
constexpr size_t kHiddenCodeChars = 8;

// Appends the UTF-8 form of `code` (below U+10000).
void AppendCodePoint(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of two or more bytes at the start
// of `bytes`, or 0 when there is none (a stray continuation byte, a lead
// byte without its continuations, an overlong form, a surrogate or a code
// point beyond U+10FFFF).
size_t MultiByteLength(std::string_view bytes) {
  const auto at = [&](size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at the start
// of `bytes`.
uint32_t CodePointOf(std::string_view bytes, size_t length) {
  const auto at = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  static constexpr uint32_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  uint32_t code = at(0) & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (at(i) & 0x3F);
  return code;
}

// Appends "⟨U+202E⟩" for `code`.
void AppendHiddenCode(std::string& out, uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  out += "\u27e8";
  out += text;
  out += "\u27e9";
}

}  // namespace

bool IsHiddenCodePoint(uint32_t code) {
  return code == 0x00AD || code == 0x061C ||
         (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x2064) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

void AppendLogText(std::string& html, std::string_view bytes,
                   size_t max_chars) {
  size_t chars = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (chars == max_chars) {
      html += "\u2026";
      return;
    }
    ++chars;
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20) {
      AppendCodePoint(html, 0x2400 + byte);
    } else if (byte == 0x7F) {
      AppendCodePoint(html, 0x2421);
    } else if (byte < 0x80) {
      switch (byte) {
        case '&':
          html += "&amp;";
          break;
        case '<':
          html += "&lt;";
          break;
        case '>':
          html += "&gt;";
          break;
        case '"':
          html += "&quot;";
          break;
        case '\'':
          html += "&#39;";
          break;
        default:
          html += static_cast<char>(byte);
      }
    } else if (const size_t length = MultiByteLength(bytes.substr(i))) {
      const uint32_t code = CodePointOf(bytes.substr(i), length);
      if (IsHiddenCodePoint(code)) {
        // The code shows whole or not at all.
        chars += kHiddenCodeChars - 1;
        if (chars > max_chars) {
          html += "\u2026";
          return;
        }
        AppendHiddenCode(html, code);
      } else {
        html.append(bytes.substr(i, length));
      }
      i += length;
      continue;
    } else {
      AppendCodePoint(html, 0xFFFD);
    }
    ++i;
  }
}

std::string LogText(std::string_view bytes, size_t max_chars) {
  std::string html;
  AppendLogText(html, bytes, max_chars);
  return html;
}

}  // namespace la
