/*
 * Checks how raw terminal bytes become keys, at two levels. The DecodeKey tests pass one buffer at
 * a time and look at status, length and key; the settled flag says that nothing more is coming.
 * The KeyDecoder tests feed chunks and compare what Drain takes out as "kind:code" strings. A
 * decoder keeps its state between Feed calls, so the chunks of one test form a single stream and
 * their order matters.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace la {
namespace {

TEST(DecodeKey, BytesAndSequences) {
  // Kind and code are compared only in rows that expect a key; elsewhere kChar and 0 are fillers.
  // The length counts the bytes used up from the front: 0 while more is needed, 7 for all of ESC [
  // ? 1 ; 2 c, and 3 for ESC [ D x, which leaves the x for the next call.
  struct Case {
    std::string bytes;
    bool settled;
    DecodedKey::Status status;
    Key::Kind kind;
    int code;
    size_t length;
  };
  const Key::Kind kChar = Key::kCharacter;
  const Key::Kind kSpec = Key::kSpecial;
  const Case cases[] = {
      {"a", false, DecodedKey::kKey, kChar, 'a', 1},
      {"\xe9", false, DecodedKey::kKey, kChar, 0xe9, 1},
      {"\r", false, DecodedKey::kKey, Key::kEnter, 13, 1},
      {"\n", false, DecodedKey::kKey, Key::kEnter, 13, 1},
      {"\x7f", false, DecodedKey::kKey, Key::kBackspace, 8, 1},
      {"\b", false, DecodedKey::kKey, Key::kBackspace, 8, 1},
      {"\x03", false, DecodedKey::kKey, Key::kControl, 3, 1},
      {"\t", false, DecodedKey::kKey, Key::kControl, 9, 1},
      // Cursor, function and editing keys: one key each, without a character.
      {"\x1b[A", false, DecodedKey::kKey, kSpec, 0, 3},
      {"\x1b[Dx", false, DecodedKey::kKey, kSpec, 0, 3},
      {"\x1bOP", false, DecodedKey::kKey, kSpec, 0, 3},
      {"\x1bOA", false, DecodedKey::kKey, kSpec, 0, 3},
      {"\x1b[15~", false, DecodedKey::kKey, kSpec, 0, 5},
      {"\x1b[3~", false, DecodedKey::kKey, kSpec, 0, 4},
      {"\x1b[1;5C", false, DecodedKey::kKey, kSpec, 0, 6},
      {"\x1b[1;2P", false, DecodedKey::kKey, kSpec, 0, 6},
      {"\x1b[1;2R", false, DecodedKey::kKey, kSpec, 0, 6},
      {"\x1b[Z", false, DecodedKey::kKey, kSpec, 0, 3},
      {"\x1b[[A", false, DecodedKey::kKey, kSpec, 0, 4},
      // Unfinished sequences wait for their rest...
      {"\x1b", false, DecodedKey::kNeedMore, kChar, 0, 0},
      {"\x1b[", false, DecodedKey::kNeedMore, kChar, 0, 0},
      {"\x1b[1;5", false, DecodedKey::kNeedMore, kChar, 0, 0},
      {"\x1bO", false, DecodedKey::kNeedMore, kChar, 0, 0},
      {"\x1b[[", false, DecodedKey::kNeedMore, kChar, 0, 0},
      // ...until nothing more comes: a lone Escape, or Alt with a key.
      {"\x1b", true, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b[", true, DecodedKey::kKey, kChar, '[', 2},
      {"\x1bO", true, DecodedKey::kKey, kChar, 'O', 2},
      {"\x1bx", false, DecodedKey::kKey, kChar, 'x', 2},
      // Escape followed by another control key, or by a byte that cannot go
      // on a sequence: the Escape key first.
      {"\x1b\r", false, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b\x1b[A", false, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b[1\x03", false, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b[[\r", false, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b[[\x1b[A", false, DecodedKey::kKey, Key::kControl, 27, 1},
      {"\x1b[[5", false, DecodedKey::kKey, Key::kControl, 27, 1},
      // Terminal reports and mouse events are no key presses.
      {"\x1b[I", false, DecodedKey::kNotAKey, kChar, 0, 3},
      {"\x1b[?1;2c", false, DecodedKey::kNotAKey, kChar, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) +
                 (c.settled ? " settled" : ""));
    DecodedKey decoded = DecodeKey(c.bytes, c.settled);
    EXPECT_EQ(decoded.status, c.status);
    EXPECT_EQ(decoded.length, c.length);
    if (c.status == DecodedKey::kKey) {
      EXPECT_EQ(decoded.key.kind, c.kind);
      EXPECT_EQ(decoded.key.code, c.code);
    }
  }
}

TEST(DecodeKey, SequenceThatNeverEndsIsNotWaitedForPastTheLongest) {
  // Two opening bytes and kLongestSequence - 3 digits stop one byte short of the limit. A final ~
  // then reaches it exactly and still gives a key. One more digit reaches it without an end, and
  // "1~" ends one byte beyond it, so both fall back.
  const std::string almost = "\x1b[" + std::string(kLongestSequence - 3, '1');
  EXPECT_EQ(DecodeKey(almost, false).status, DecodedKey::kNeedMore);
  EXPECT_EQ(DecodeKey(almost + "~", false).status, DecodedKey::kKey);
  for (const std::string& bytes : {almost + "1", almost + "1~"}) {
    SCOPED_TRACE(bytes.size());
    // Alt+'[', as when nothing more came; the rest are keys of their own.
    const DecodedKey decoded = DecodeKey(bytes, false);
    EXPECT_EQ(decoded.status, DecodedKey::kKey);
    EXPECT_EQ(decoded.key.kind, Key::kCharacter);
    EXPECT_EQ(decoded.key.code, '[');
    EXPECT_EQ(decoded.length, 2u);
  }
  // ESC O as well.
  const std::string ss3 = "\x1bO" + std::string(kLongestSequence, '1');
  EXPECT_EQ(DecodeKey(ss3, false).key.code, 'O');
}

// Takes every key the decoder can give without settling, as "kind:code".
std::vector<std::string> Drain(KeyDecoder& decoder, bool settled = false) {
  std::vector<std::string> keys;
  // Next gives nothing both when the bytes have run out and when an unfinished sequence is held;
  // HasBytes tells the two apart.
  while (std::optional<Key> key = decoder.Next(settled)) {
    keys.push_back(std::to_string(key->kind) + ":" + std::to_string(key->code));
  }
  return keys;
}

using Keys = std::vector<std::string>;
const std::string kEnter = std::to_string(Key::kEnter) + ":13";
// Keys without a character share code 0, so two different ones compare equal here.
const std::string kSpecial = std::to_string(Key::kSpecial) + ":0";
const std::string kEscape = std::to_string(Key::kControl) + ":27";
// The char is converted as an int: where char is signed, 0xe9 would give -23, not the decoder's
// 233, so pass ASCII only.
std::string Char(char c) {
  return std::to_string(Key::kCharacter) + ":" + std::to_string(c);
}

TEST(KeyDecoder, MixedInputGivesOneKeyPerPress) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[A\r\x1b[1;5Cx\x1b[I\n\n");
  EXPECT_EQ(Drain(decoder), (Keys{Char('a'), Char('b'), kSpecial, kEnter,
                                  kSpecial, Char('x'), kEnter, kEnter}));
  EXPECT_FALSE(decoder.HasBytes());
}

TEST(KeyDecoder, CarriageReturnLineFeedIsOneEnterEvenAcrossReads) {
  KeyDecoder decoder;
  decoder.Feed("file\r\nx\r");
  EXPECT_EQ(Drain(decoder), (Keys{Char('f'), Char('i'), Char('l'), Char('e'),
                                  kEnter, Char('x'), kEnter}));
  // The carriage return before this has already given its Enter, so the leading line feed
  // completes that pair and must add none.
  decoder.Feed("\nexit\n");
  EXPECT_EQ(Drain(decoder),
            (Keys{Char('e'), Char('x'), Char('i'), Char('t'), kEnter}));
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsHeldUntilComplete) {
  KeyDecoder decoder;
  decoder.Feed("q\x1b[1");
  EXPECT_EQ(Drain(decoder), (Keys{Char('q')}));
  EXPECT_TRUE(decoder.HasBytes());
  // Joined to the held ESC [ 1 this makes ESC [ 1 5 ~, one five-byte key.
  decoder.Feed("5~z");
  EXPECT_EQ(Drain(decoder), (Keys{kSpecial, Char('z')}));
}

TEST(KeyDecoder, LoneEscapeIsAKeyOnceSettled) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_EQ(Drain(decoder), Keys{});
  EXPECT_EQ(Drain(decoder, /*settled=*/true), (Keys{kEscape}));
  EXPECT_FALSE(decoder.HasBytes());
}

}  // namespace
}  // namespace la
