#include "page/log_text.h"

#include <gtest/gtest.h>

namespace la {
namespace {

TEST(LogText, HostileBytesBecomeInertText) {
  struct Case {
    std::string_view bytes;
    std::string_view html;
  };
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>",
       "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"</svg>", "&lt;/svg&gt;"},
      {"&#x3C;b", "&amp;#x3C;b"},
      {"it's", "it&#39;s"},
      // Control bytes show as their control pictures, DEL as U+2421.
      {std::string_view("a\0b", 3), "a\u2400b"},
      {"\t\r\n\x1b[2J\x7f", "\u2409\u240d\u240a\u241b[2J\u2421"},
      // Valid UTF-8 stays; each byte of an invalid sequence is U+FFFD.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff\xfe", "\ufffd\ufffd"},
      {"\xc3", "\ufffd"},                      // a lead byte at the end
      {"\xc3(", "\ufffd("},                    // a lead byte without its tail
      {"\xc0\xaf", "\ufffd\ufffd"},            // an overlong "/"
      {"\xe0\x80\xbc", "\ufffd\ufffd\ufffd"},  // an overlong "<"
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
      {"\x80<", "\ufffd&lt;"},  // a stray continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    EXPECT_EQ(LogText(c.bytes), c.html);
  }
}

TEST(LogText, LongTextIsCutByCharactersWithAnEllipsis) {
  EXPECT_EQ(LogText(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(LogText(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
  // Characters, not bytes: 201 two-byte letters keep 200 of them whole, and
  // an escaped character counts as one.
  std::string letters;
  for (int i = 0; i < 201; ++i) letters += "\xc3\xa9";
  EXPECT_EQ(LogText(letters), letters.substr(0, 400) + "\u2026");
  EXPECT_EQ(LogText(std::string(300, '<')), [] {
    std::string html;
    for (int i = 0; i < 200; ++i) html += "&lt;";
    return html + "\u2026";
  }());
}

}  // namespace
}  // namespace la
