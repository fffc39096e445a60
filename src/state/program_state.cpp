#include "state/program_state.h"

namespace la {

VisitorTextChunk::VisitorTextChunk()
    : bytes_(static_cast<char*>(
          AllocateHugePages(static_cast<size_t>(kVisitorTextChunk)))) {}

void ClearTextTable(ProgramState& state) {
  // Entries past 0 read as empty once gone; dropping them also returns the
  // memory a large report or crawler list took. PageCounts keeps its values:
  // every command writes the counts it reads.
  state.TextTable.resize(1);
  state.TextTable.shrink_to_fit();
}

void SetTableEntry(ProgramState& state, int64_t index, std::string text,
                   int64_t count) {
  size_t i = static_cast<size_t>(index);
  if (state.TextTable.size() <= i) state.TextTable.resize(i + 1);
  if (state.PageCounts.size() <= i) state.PageCounts.resize(i + 1);
  state.TextTable[i] = std::move(text);
  state.PageCounts[i] = count;
}

}  // namespace la
