#include "stream/kept_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace la {
namespace {

// A source that hands out `bytes` at most `step` at a time, and counts what
// it was asked to read.
struct Source {
  std::string bytes;
  size_t step;
  size_t at = 0;
  size_t Read(char* buffer, size_t n) {
    const size_t got = std::min({n, step, bytes.size() - at});
    std::memcpy(buffer, bytes.data() + at, got);
    at += got;
    return got;
  }
};

// Reads `kept` in reads of up to `n` bytes to its end.
std::string ReadAll(KeptHead& kept, size_t n) {
  std::string all, buffer(n, '\0');
  while (const size_t got = kept.Read(buffer.data(), n))
    all.append(buffer, 0, got);
  return all;
}

TEST(KeptHead, HeadIsReadFromTheSourceOnceAndHandedOutTwice) {
  Source source{"a 1\nb 2\nc 3\nd", 3};
  KeptHead kept([&](char* b, size_t n) { return source.Read(b, n); });
  char head[6];
  ASSERT_EQ(kept.Read(head, 6), 3u);
  ASSERT_EQ(kept.Read(head + 3, 3), 3u);
  EXPECT_EQ(std::string(head, 6), "a 1\nb ");
  EXPECT_EQ(kept.Tail(), "b ");
  ASSERT_TRUE(kept.Rewind());
  EXPECT_EQ(ReadAll(kept, 4), "a 1\nb 2\nc 3\nd");
  EXPECT_EQ(source.at, source.bytes.size());
  EXPECT_EQ(kept.Tail(), "d");
  EXPECT_FALSE(kept.Rewind());
}

}  // namespace
}  // namespace la
