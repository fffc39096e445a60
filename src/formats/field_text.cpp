#include "formats/field_text.h"

namespace la::formats {
namespace {

// The value of the hexadecimal digit `c`, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The port follows the last ':' when that comes after a bracketed IPv6
// address's ']' or in a name without other colons; an IPv6 address alone
// keeps its colons.
void AppendLowerHost(std::string_view host_port, std::string& out) {
  std::string_view host = host_port;
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    const size_t bracket = host.rfind(']');
    if (bracket != std::string_view::npos ? bracket < colon
                                          : host.find(':') == colon) {
      host = host.substr(0, colon);
    }
  }
  for (const char c : host) {
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
}

void AppendUrlDecoded(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 +
                                      HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace la::formats
