/*
 * Checks by tables of input and expected text which colon starts a port and which percent signs
 * start an escape.
 */
#include "formats/field_text.h"

#include <gtest/gtest.h>

#include <string>

namespace la::formats {
namespace {

TEST(AppendLowerHostTest, DropsThePortAndLowersLetters) {
  // In "2001:db8::1" the first colon is at 4 and the last at 9, so none is taken for a port's; in
  // "HOST:" they are the same one, and an empty port is dropped.
  const struct {
    std::string_view host_port;
    std::string_view host;
  } kCases[] = {
      {"Www.Example.COM:443", "www.example.com"},
      {"example.com", "example.com"},
      {"[::1]:8080", "[::1]"},
      {"[::1]", "[::1]"},
      {"2001:db8::1", "2001:db8::1"},  // an IPv6 address alone keeps its colons
      {"HOST:", "host"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string out;
    AppendLowerHost(c.host_port, out);
    EXPECT_EQ(out, c.host) << c.host_port;
  }
}

TEST(AppendUrlDecodedTest, DecodesPlusAndPercentEscapes) {
  // In "%%41" the first "%" lacks two digits and stays, then "%41" is read on its own.
  const struct {
    std::string_view text;
    std::string_view decoded;
  } kCases[] = {
      {"Mozilla/5.0+(Windows+NT+10.0)", "Mozilla/5.0 (Windows NT 10.0)"},
      {"a%20b%2Bc%2b", "a b+c+"},
      {"%41%7e", "A~"},
      {"100%", "100%"},      // cut short
      {"%4", "%4"},          // cut short
      {"%zz%4g", "%zz%4g"},  // not hexadecimal
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string out;
    AppendUrlDecoded(c.text, out);
    EXPECT_EQ(out, c.decoded) << c.text;
  }
}

}  // namespace
}  // namespace la::formats
