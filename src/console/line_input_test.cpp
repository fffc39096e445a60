#include "console/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/screen_model.h"

namespace la {
namespace {

TEST(ReadPromptLine, EchoesTheLineAtTheCursorAndEndsTheRowAtEnter) {
  ScreenModel screen;
  screen.SetColour(kYellow);
  screen.Write("prompt ");
  screen.TypeLine("abc def");
  EXPECT_EQ(ReadPromptLine(screen), "abc def");
  EXPECT_EQ(screen.Row(0), "prompt abc def");
  EXPECT_EQ(screen.At(0, 7).foreground, kYellow);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(ReadPromptLine, BackspaceErasesTheLastCharacterAndIgnoresAnEmptyLine) {
  struct Case {
    std::string keys;
    std::string line;
    std::string row;
  };
  const Case cases[] = {
      {"\b\bab\n", "ab", "> ab"},  // nothing to erase: the prompt stays
      {"abc\b\n", "ab", "> ab"},     {"abc\b\bx\n", "ax", "> ax"},
      {"ab\b\b\b\bq\n", "q", "> q"}, {"a\b\n", "", ">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScreenModel screen;
    screen.Write("> ");
    screen.Type(c.keys);
    EXPECT_EQ(ReadPromptLine(screen), c.line);
    EXPECT_EQ(screen.Row(0), c.row);
  }
}

TEST(ReadPromptLine, BackspaceAfterAWrapErasesTheLastCellOfTheRowAbove) {
  ScreenModel screen(80, 25);
  screen.Write(std::string(50, 'p'));
  // 30 characters fill row 0; "b" lands on row 1, column 0. The keyboard
  // then runs dry, which ends the program while the line is still open.
  screen.Type(std::string(30, 'a') + "b\b\b");
  EXPECT_THROW(ReadPromptLine(screen), ProgramEnd);
  EXPECT_EQ(screen.Row(1), "");
  EXPECT_EQ(screen.At(0, 79).ch, ' ');
  EXPECT_EQ(screen.Row(0), std::string(50, 'p') + std::string(29, 'a'));
  // The cursor stays on the erased cell, so the next character goes there.
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorColumn(), 79);
}

TEST(ReadPromptLine, ATypedCharacterAfterTheWrapBackspaceWrapsAgain) {
  ScreenModel screen(80, 25);
  screen.Write(std::string(50, 'p'));
  screen.TypeLine(std::string(31, 'a') + "\b\bZY");
  EXPECT_EQ(ReadPromptLine(screen), std::string(29, 'a') + "ZY");
  EXPECT_EQ(screen.Row(0), std::string(50, 'p') + std::string(29, 'a') + "Z");
  EXPECT_EQ(screen.Row(1), "Y");
}

TEST(ReadPromptLine, IgnoresControlCodesAndKeysWithoutACharacter) {
  ScreenModel screen;
  screen.Type("a");
  for (unsigned char code : {9, 27, 3, 26, 19, 0, 127}) {
    screen.PressKey({Key::kControl, code});
  }
  screen.PressKey({Key::kSpecial, 0});
  screen.PressKey({Key::kSpecial, 72});
  screen.TypeLine("b");
  EXPECT_EQ(ReadPromptLine(screen), "ab");
  EXPECT_EQ(screen.Transcript(), "ab\n");
}

TEST(ReadPromptLine, AcceptsBytesAboveAsciiAsCharacters) {
  ScreenModel screen;
  screen.TypeLine("\x80\xe9\xff ");
  EXPECT_EQ(ReadPromptLine(screen), "\x80\xe9\xff ");
  EXPECT_EQ(screen.At(0, 0).ch, 0x80);
  EXPECT_EQ(screen.At(0, 1).ch, 0xe9);
  EXPECT_EQ(screen.At(0, 2).ch, 0xff);
}

TEST(ReadPromptLine, TypingPastTheCapHasNoEffectAndBackspaceWorksAgain) {
  ScreenModel screen(80, 25);
  screen.Type(std::string(kMaxLineBytes, 'a'));
  screen.Type("XYZ");  // past the cap: neither kept nor shown
  screen.Type("\b");
  screen.TypeLine("bc");  // room for one more after the Backspace
  const std::string line = ReadPromptLine(screen);
  EXPECT_EQ(line.size(), kMaxLineBytes);
  EXPECT_EQ(line, std::string(kMaxLineBytes - 1, 'a') + "b");
  EXPECT_EQ(screen.Transcript().find_first_of("XYZc"), std::string::npos);
  // 10000 characters fill whole 80-wide rows, so "b" took the last cell of
  // a row; Enter then scrolled once more.
  EXPECT_EQ(screen.Row(22), std::string(79, 'a') + "b");
  EXPECT_EQ(screen.Row(23), "");
  EXPECT_EQ(screen.CursorRow(), 24);
}

TEST(FirstField, TakesTheFirstCommaSeparatedFieldOfTheLine) {
  struct Case {
    std::string line;
    std::string field;
  };
  const Case cases[] = {
      {"", ""},
      {"     ", ""},
      {"help", "help"},
      {"  help   ", "help"},
      {"help,more text", "help"},
      {"help  , x", "help"},
      {",help", ""},
      {"   ,help", ""},
      {"file x", "file x"},  // spaces inside stay
      {"a  b ,c", "a  b"},
      {"\"help\"", "help"},
      {"  \"help\"  trailing", "help"},
      {"\"  a, b  \"", "  a, b  "},  // quoted: spaces and commas kept
      {"\"open to the end ", "open to the end "},
      {"\"\"", ""},
      {"\",\"", ","},
      {"a\"b\",c", "a\"b\""},  // a quote after the first character is text
      {"\tx ,", "\tx"},        // only spaces are skipped, not tabs
      {"x\t,", "x\t"},
      {"\xe9t\xe9 ", "\xe9t\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    EXPECT_EQ(FirstField(c.line), c.field);
  }
}

}  // namespace
}  // namespace la
