#include "formats/column_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/log_format.h"

namespace la::formats {
namespace {

// The split of `line` a byte at a time: every column, or none when the line
// has fewer than `columns`.
std::vector<std::string_view> ColumnsByByte(std::string_view line,
                                            size_t columns) {
  std::vector<std::string_view> all;
  size_t start = 0;
  for (size_t at = 0; at <= line.size(); ++at) {
    if (at == line.size() || line[at] == ' ' || line[at] == '\t') {
      all.push_back(line.substr(start, at - start));
      start = at + 1;
    }
  }
  if (all.size() < columns) all.clear();
  return all;
}

// Both ways split as looking at each byte does, for lines of columns of
// every length around both steps, separators in runs, and wanted columns
// spread over the line (the last needed one early and late).
TEST(ColumnSplitTest, BothWaysSplitAsEachByteTells) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 20000; ++round) {
    const size_t columns = 1 + random() % 12;
    std::vector<uint8_t> wanted(columns, 0);
    size_t last_needed = 0;
    for (int value = 0; value < 3; ++value) {
      const size_t column = random() % columns;
      wanted[column] |= static_cast<uint8_t>(1u << value);
      last_needed = std::max(last_needed, column);
    }
    std::string text;
    const size_t separators = random() % 16;
    for (size_t i = 0; i < separators; ++i) {
      text.append(random() % 20, 'a' + static_cast<char>(i));
      text += random() % 2 == 0 ? ' ' : '\t';
    }
    text.append(random() % 20, 'z');
    const std::string padded = text + std::string(kLinePadding, '\0');
    const std::string_view line(padded.data(), text.size());
    SCOPED_TRACE(testing::Message() << columns << " columns: " << text);

    const std::vector<std::string_view> expected = ColumnsByByte(line, columns);
    const ColumnLayout layout{&wanted, columns, last_needed};
    for (const auto split : {SplitColumns, SplitColumnsPortable}) {
      std::string_view values[3];
      ASSERT_EQ(split(line, layout, values), !expected.empty());
      if (expected.empty()) continue;
      for (size_t column = 0; column < columns; ++column) {
        for (int value = 0; value < 3; ++value) {
          if (wanted[column] & (1u << value)) {
            ASSERT_EQ(values[value], expected[column]) << "column " << column;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace la::formats
