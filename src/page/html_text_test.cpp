#include "page/html_text.h"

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

TEST(LogText, HiddenCharactersShowAsTheirCode) {
  // Each range's ends are shown as their code; the characters just outside
  // them stay as they are.
  struct Case {
    std::string_view bytes;
    std::string_view html;
  };
  const Case cases[] = {
      {"/\u202eevil\u202c.htm",
       "/\u27e8U+202E\u27e9evil\u27e8U+202C\u27e9.htm"},
      {"\u00ad", "\u27e8U+00AD\u27e9"},
      {"\u061c", "\u27e8U+061C\u27e9"},
      {"\u200b\u200f", "\u27e8U+200B\u27e9\u27e8U+200F\u27e9"},
      {"\u2028\u2029", "\u27e8U+2028\u27e9\u27e8U+2029\u27e9"},
      {"\u202a\u202d", "\u27e8U+202A\u27e9\u27e8U+202D\u27e9"},
      {"\u2060\u2064", "\u27e8U+2060\u27e9\u27e8U+2064\u27e9"},
      {"\u2066\u2069", "\u27e8U+2066\u27e9\u27e8U+2069\u27e9"},
      {"\ufeffa", "\u27e8U+FEFF\u27e9a"},
      {"\u00ac\u061b\u200a\u2010\u2027\u202f\u205f\u2065\u206a\ufefe",
       "\u00ac\u061b\u200a\u2010\u2027\u202f\u205f\u2065\u206a\ufefe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    EXPECT_EQ(LogText(c.bytes), c.html);
  }
}

TEST(LogText, HiddenCharacterCountsAsItsCodeAndIsNeverCut) {
  const std::string rlo = "\u202e";
  const std::string code = "\u27e8U+202E\u27e9";
  const std::string a192(192, 'a');
  // 192 characters and a code of eight are the 200 that show.
  EXPECT_EQ(LogText(a192 + rlo), a192 + code);
  EXPECT_EQ(LogText(a192 + rlo + "b"), a192 + code + "\u2026");
  // A code that would pass the 200th character is left out whole.
  EXPECT_EQ(LogText("a" + a192 + rlo), "a" + a192 + "\u2026");
  std::string many;
  for (int i = 0; i < 100; ++i) many += rlo;
  std::string shown;
  for (int i = 0; i < 25; ++i) shown += code;
  EXPECT_EQ(LogText(many), shown + "\u2026");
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
