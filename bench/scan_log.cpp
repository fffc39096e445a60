// Scans one log as an address search that finds nothing does: every record
// is checked for the search term in its address and host, and none matches.
// Usage: scan_log LOG [TERM]. Prints the number of records and of matches.
#include <cstdio>
#include <optional>
#include <string>

#include "console/console.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace {

// A console that shows nothing; the scan only needs it for a status line.
class SilentConsole : public la::Console {
 public:
  void Write(std::string_view) override {}
  void EndLine() override {}
  int CursorColumn() const override { return 0; }
  void SetColours(int, int) override {}
  void Clear() override {}
  void CursorBack() override {}
  void ShowCursor() override {}
  la::Key ReadKey() override { return la::Key{}; }
  std::optional<la::Key> PollKey() override { return std::nullopt; }
  void Sleep(int) override {}
};

// The address match's test for one record; VisitCount counts records and
// TextTableCount the matches.
void MatchTerm(la::ProgramState& state) {
  ++state.VisitCount;
  if (la::Contains(state.RecordAddress, state.QueryText) ||
      la::Contains(state.RecordHost, state.QueryText)) {
    ++state.TextTableCount;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s LOG [TERM]\n", argv[0]);
    return 2;
  }
  SilentConsole console;
  la::ProgramState state(console);
  state.CurrentFile = argv[1];
  state.QueryText = argc == 3 ? argv[2] : "zz-none";
  state.Action = MatchTerm;
  if (!la::OpenLogFile(state)) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  la::ScanLogFile(state);
  state.LogFile.Close();
  std::printf("%lld records, %lld matches\n",
              static_cast<long long>(state.VisitCount),
              static_cast<long long>(state.TextTableCount));
  return 0;
}
