#include "scanner/client_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "figures/text_ids.h"

namespace la::scanner_internal {
namespace {

// The hash must be figures::HashText's for every size (its last bytes are
// read differently by size) and every byte, high bytes included.
TEST(ClientHash, IsHashTextForEverySize) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t size = 0; size <= 70; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::string text(size, '\0');
      for (char& c : text) c = static_cast<char>(byte(random));
      ASSERT_EQ(HashTextOfClient(text), figures::HashText(text))
          << "size " << size;
    }
  }
  EXPECT_EQ(HashTextOfClient("10.0.0.1"), figures::HashText("10.0.0.1"));
  EXPECT_EQ(HashTextOfClient("ws17.office.example.co.uk"),
            figures::HashText("ws17.office.example.co.uk"));
}

}  // namespace
}  // namespace la::scanner_internal
