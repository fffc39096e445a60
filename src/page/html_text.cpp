/*
 * Turns raw log bytes into HTML text in a single left-to-right pass, deciding for each character
 * whether to copy, escape or replace it. The running count measures what the reader sees, not the
 * bytes written, so a five-byte reference costs one. A multi-byte sequence is decoded just to ask
 * whether it is a hidden code point, and is otherwise copied as it came.
 */
#include "page/html_text.h"

#include <cstdint>
#include <cstdio>

#include "page/utf8.h"

namespace la {
namespace {

// The characters a hidden code point shows as: "⟨U+202E⟩".
constexpr size_t kHiddenCodeChars = 8;

// Appends "⟨U+202E⟩" for `code`.
void AppendHiddenCode(std::string& out, uint32_t code) {
  // The code points that IsHiddenCodePoint accepts have at most four hex digits, so with the
  // brackets the text is eight characters; a longer one would need another kHiddenCodeChars.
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
    // Checked while bytes remain, so a text of exactly `max_chars` characters gets no ellipsis.
    if (chars == max_chars) {
      html += "\u2026";
      return;
    }
    ++chars;
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20) {
      AppendUtf8(html, 0x2400 + byte);
    } else if (byte == 0x7F) {
      AppendUtf8(html, 0x2421);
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
    } else if (const size_t length = Utf8SequenceLength(bytes.substr(i))) {
      const uint32_t code = Utf8CodePoint(bytes.substr(i), length);
      if (IsHiddenCodePoint(code)) {
        // The code shows whole or not at all.
        chars += kHiddenCodeChars - 1;
        // After 192 characters the count is now 200 and the code fits; after 193 it is 201.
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
      AppendUtf8(html, 0xFFFD);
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
