// Internal to the formats: the split of a W3C extended line into its columns,
// separated by one space or tab each. The separators are found a block of
// bytes at a time: sixteen with SSE2 on x86-64 (column_split_x86_64.cpp),
// eight in a 64-bit word in the portable twin, which stands in for it on
// every other processor and in a portable build (column_split_generic.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace la::formats {

// The columns a "#Fields:" line names, as the split needs them.
struct ColumnLayout {
  // Per column: bit i set when the column's text goes to values[i].
  const std::vector<uint8_t>* wanted = nullptr;
  size_t columns = 0;      // the columns named
  size_t last_needed = 0;  // the last column with a wanted bit
};

// Sets values[i] to the column of `line` whose wanted bits have bit i;
// returns false when the line has fewer columns than `layout` names. The
// last column named ends at the next separator, if any. SIMD where the
// build has it.
// REQUIRES: layout.columns > 0, and last_needed < columns; kLinePadding
// bytes readable after `line`.
bool SplitColumns(std::string_view line, const ColumnLayout& layout,
                  std::string_view* values);

// The same, with the portable search: the twin of SplitColumns.
bool SplitColumnsPortable(std::string_view line, const ColumnLayout& layout,
                          std::string_view* values);

namespace column_split_internal {

// The bits set in `mask`. std::popcount calls the library where the build
// may not take the processor's instruction for it.
inline size_t CountOf(uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555;
  mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<size_t>((mask * 0x0101010101010101) >> 56);
}

// SplitColumns with `Separators`: its kStep, its Mask type, and its At(p),
// the separators among the kStep bytes at `p`, bit i for byte i.
template <class Separators>
[[gnu::always_inline]] inline bool SplitWith(std::string_view line,
                                             const ColumnLayout& layout,
                                             std::string_view* values) {
  using Mask = typename Separators::Mask;
  constexpr size_t kStep = Separators::kStep;
  const std::vector<uint8_t>& wanted_of = *layout.wanted;
  // The separators seen so far: the index of the column after the last.
  size_t column = 0;
  size_t column_start = 0;
  // Takes the column that ends at `end`.
  const auto take_column = [&](size_t end) {
    for (uint8_t wanted = wanted_of[column]; wanted != 0;
         wanted &= wanted - 1) {
      values[std::countr_zero(wanted)] =
          line.substr(column_start, end - column_start);
    }
    column_start = end + 1;
  };
  for (size_t at = 0; at < line.size(); at += kStep) {
    Mask separators = Separators::At(line.data() + at);
    if (line.size() - at < kStep) {
      separators &= (Mask{1} << (line.size() - at)) - 1;
    }
    // Up to the last column needed, separator by separator; after it, the
    // separators are only counted.
    for (; separators != 0 && column <= layout.last_needed;
         separators &= separators - 1) {
      take_column(at + std::countr_zero(separators));
      ++column;
    }
    column += CountOf(separators);
    if (column > layout.last_needed && column + 1 >= layout.columns) {
      return true;
    }
  }
  // The column the line ends in.
  if (column <= layout.last_needed) take_column(line.size());
  return column + 1 >= layout.columns;
}

}  // namespace column_split_internal

}  // namespace la::formats
