// Fuzz target: any bytes from the terminal decode without a crash and
// without waiting for ever. Every byte is accounted for: it belongs to a
// key, to a sequence that is dropped as no key press, or is the line feed of
// a CR LF; each key is the one its bytes stand for; and the keys do not
// depend on how the bytes were split into reads.
//
// Input: the first byte chooses how the stream is cut into reads; the rest
// is the stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s:", what);
  for (unsigned char c : bytes.substr(0, 80)) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

std::string Text(const la::Key& key) {
  return std::to_string(key.kind) + ":" + std::to_string(key.code);
}

// Checks that `key`, made of the first `length` bytes of `bytes`, is the key
// those bytes stand for.
void CheckKey(const la::Key& key, std::string_view bytes, size_t length) {
  const std::string_view used = bytes.substr(0, length);
  const unsigned char first = static_cast<unsigned char>(used[0]);
  if (first != 0x1B || (length == 1 && key.kind == la::Key::kControl)) {
    la::Key plain;
    if (first == '\r' || first == '\n') {
      plain = {la::Key::kEnter, 13};
    } else if (first == 8 || first == 127) {
      plain = {la::Key::kBackspace, 8};
    } else if (first < 32) {
      plain = {la::Key::kControl, first};
    } else {
      plain = {la::Key::kCharacter, first};
    }
    if (length != 1 || key.kind != plain.kind || key.code != plain.code) {
      Fail("a single byte gives the wrong key", used);
    }
    return;
  }
  switch (key.kind) {
    case la::Key::kCharacter:  // Alt with a key: ESC and a printable byte
      if (length != 2 || key.code != static_cast<unsigned char>(used[1]) ||
          key.code < 32 || key.code > 126) {
        Fail("wrong Alt key", used);
      }
      break;
    case la::Key::kSpecial: {
      const unsigned char last = static_cast<unsigned char>(used.back());
      if (length < 3 || (used[1] != '[' && used[1] != 'O') || last < 0x40 ||
          last > 0x7E || key.code != 0) {
        Fail("wrong special key", used);
      }
      break;
    }
    default:
      Fail("an escape sequence gives a wrong kind of key", used);
  }
}

// The keys of the whole stream, read at once; checks every step.
std::vector<std::string> Reference(std::string_view stream) {
  std::vector<std::string> keys;
  size_t accounted = 0;
  bool after_cr = false;
  while (accounted < stream.size()) {
    const std::string_view held = stream.substr(accounted);
    if (after_cr && held[0] == '\n') {
      after_cr = false;
      ++accounted;
      continue;
    }
    la::DecodedKey decoded = la::DecodeKey(held, /*settled=*/false);
    if (decoded.status == la::DecodedKey::kNeedMore) {
      if (held.size() >= la::kLongestSequence) {
        Fail("waits for the rest of a sequence of", held);
      }
      decoded = la::DecodeKey(held, /*settled=*/true);
      if (decoded.status == la::DecodedKey::kNeedMore) {
        Fail("waits although no byte is coming", held);
      }
    }
    if (decoded.length == 0 || decoded.length > held.size() ||
        decoded.length > la::kLongestSequence) {
      Fail("uses a wrong number of bytes", held);
    }
    if (decoded.status == la::DecodedKey::kNotAKey) {
      if (decoded.length < 3 || held.substr(0, 2) != "\x1b[") {
        Fail("drops bytes that are no sequence", held);
      }
    } else {
      CheckKey(decoded.key, held, decoded.length);
      keys.push_back(Text(decoded.key));
      after_cr = held[0] == '\r';
    }
    accounted += decoded.length;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1),
                                size - 1);
  const std::vector<std::string> expected = Reference(stream);

  // The same bytes in reads of 1 to `most` bytes, the keys taken after
  // each read without waiting, and the rest once nothing more comes.
  const size_t most = size_t{1} << (control & 7);
  uint32_t x = 0x9e3779b9u ^ control;
  la::KeyDecoder decoder;
  std::vector<std::string> keys;
  for (size_t from = 0; from < stream.size();) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const size_t length = std::min(stream.size() - from, 1 + x % most);
    decoder.Feed(stream.substr(from, length));
    from += length;
    while (std::optional<la::Key> key = decoder.Next(/*settled=*/false)) {
      keys.push_back(Text(*key));
    }
  }
  while (std::optional<la::Key> key = decoder.Next(/*settled=*/true)) {
    keys.push_back(Text(*key));
  }
  if (decoder.HasBytes()) Fail("bytes left over once settled", stream);
  if (keys != expected) Fail("the keys depend on the reads", stream);
  return 0;
}
