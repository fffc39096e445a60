// Scans one log as an address search that finds nothing does: every record
// is checked for the search term in its address and host, and none matches.
//   scan_log [--full] [--mapped|--read] LOG [TERM]
//                         prints the number of records and of matches; the
//                         log is read in place through a mapping, or with
//                         reads, when told (else as the program chooses).
//                         With --full, every field of each record is read
//                         as the page reads them, and the sum of the sizes
//                         is printed too.
//   scan_log --check LOG  scans the log through ScanLogFile and through the
//                         per-byte parser (FeedBlock over 1000-byte blocks)
//                         and says whether every record agrees.
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "scanner/log_input.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace {

// The address match's test for one record; VisitCount counts records and
// TextTableCount the matches.
void MatchTerm(la::ProgramState& state) {
  ++state.VisitCount;
  if (la::Contains(state.RecordAddress, state.QueryText) ||
      la::Contains(state.RecordHost, state.QueryText)) {
    ++state.TextTableCount;
  }
}

// Folds every field and flag of the record into TextTableCount, and counts
// the record in VisitCount.
void Fingerprint(la::ProgramState& state) {
  ++state.VisitCount;
  const std::string record =
      state.RecordAddress + '\x1f' + state.RecordHost + '\x1f' +
      state.RecordTime + '\x1f' + state.RecordPath + '\x1f' +
      (state.HtmFlag ? 'H' : '-') + (state.TxtFlag ? 'T' : '-') +
      (state.MediaFlag ? 'M' : '-') + (state.RobotsFlag ? 'R' : '-');
  state.TextTableCount = static_cast<int64_t>(
      (static_cast<uint64_t>(state.TextTableCount) * 1000003u) ^
      std::hash<std::string>{}(record));
}

bool Open(la::ProgramState& state, const char* path) {
  state.CurrentFile = path;
  if (la::OpenLogFile(state)) return true;
  std::fprintf(stderr, "cannot open %s\n", path);
  return false;
}

int Check(const char* path) {
  la::ProgramState fast;
  fast.Action = Fingerprint;
  if (!Open(fast, path)) return 1;
  if (!la::ScanLogFile(fast)) {
    std::fprintf(stderr, "%s\n", LogFile(fast).FailureText().c_str());
    return 1;
  }

  la::ProgramState by_byte;
  by_byte.Action = Fingerprint;
  if (!Open(by_byte, path)) return 1;
  std::string block(la::kBlockBytes, '\0');
  while (size_t n = LogFile(by_byte).Read(block.data(), block.size())) {
    // Whole blocks, as FeedBlock expects: fill up short reads.
    while (n < block.size()) {
      const size_t more =
          LogFile(by_byte).Read(block.data() + n, block.size() - n);
      if (more == 0) break;
      n += more;
    }
    by_byte.BlockText.assign(block, 0, n);
    la::FeedBlock(by_byte);
  }
  const bool same = fast.VisitCount == by_byte.VisitCount &&
                    fast.TextTableCount == by_byte.TextTableCount;
  std::printf("%s: %lld records, %s\n", path,
              static_cast<long long>(fast.VisitCount),
              same ? "both paths agree" : "THE PATHS DIFFER");
  return same ? 0 : 1;
}

}  // namespace

// MatchTerm, and the record's size summed in CopyPosition, so that the
// fields read are used.
void MatchTermAndSize(la::ProgramState& state) {
  MatchTerm(state);
  state.CopyPosition += state.RecordFields.size;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2]);
  const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
  if (full) {
    --argc;
    ++argv;
  }
  std::optional<la::InputFile::Mapping> mapping;
  if (argc > 1 && std::strcmp(argv[1], "--mapped") == 0) {
    mapping = la::InputFile::Mapping::kAlways;
  } else if (argc > 1 && std::strcmp(argv[1], "--read") == 0) {
    mapping = la::InputFile::Mapping::kNever;
  }
  if (mapping) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(
        stderr,
        "usage: scan_log [--full] [--mapped|--read] LOG [TERM] | --check "
        "LOG\n");
    return 2;
  }
  la::ProgramState state;
  if (mapping) LogFile(state).SetMapping(*mapping);
  state.QueryText = argc == 3 ? argv[2] : "zz-none";
  state.Action = full ? MatchTermAndSize : MatchTerm;
  state.FullRecords = full;
  if (!Open(state, argv[1])) return 1;
  if (!la::ScanLogFile(state)) {
    std::fprintf(stderr, "%s\n", LogFile(state).FailureText().c_str());
    return 1;
  }
  LogFile(state).Close();
  std::printf("%lld records, %lld matches\n",
              static_cast<long long>(state.VisitCount),
              static_cast<long long>(state.TextTableCount));
  if (full) {
    std::printf("%lld bytes sent\n",
                static_cast<long long>(state.CopyPosition));
  }
  return 0;
}
