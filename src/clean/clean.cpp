#include "clean/clean.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/identity_matcher.h"
#include "console/console.h"
#include "console/line_input.h"
#include "scanner/scanner.h"
#include "state/files.h"
#include "state/text.h"

namespace la {
namespace {

constexpr int kNoCrawlersPauseMs = 3000;
constexpr int kNotWrittenPauseMs = 3000;

// The copy pass reads the log in pieces of kReadBytes. A line that does not
// end within its piece moves to the front of the buffer, as long as it is no
// longer than kCarryBytes; a longer line is written as it comes and cut back
// out of the copy if it turns out to hold an identity.
constexpr size_t kReadBytes = size_t{1} << 20;
constexpr size_t kCarryBytes = 2 * kMaxFieldBytes + 16;
// The matcher must see the bytes before its current position back to the
// start of the longest identity and one more; identities are record fields.
static_assert(kCarryBytes > kMaxFieldBytes + 2);

// Reads up to `n` bytes, fewer only at the end of the file.
size_t ReadFully(InputFile& file, char* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t part = file.Read(buffer + got, n - got);
    if (part == 0) break;
    got += part;
  }
  return got;
}

// Copies the complete lines of `log` among its first state.FileLength bytes
// to `copy`, except those that hold an identity, and prints ">" for each line
// whose line feed is at a 1-based position that is a multiple of 1000. The
// bytes after the last line feed are not copied.
void CopyWithoutCrawlers(ProgramState& state, InputFile& log, OutputFile& copy,
                         const IdentityMatcher& matcher) {
  Console& console = *state.console;
  const size_t history = matcher.Longest() + 1;
  std::vector<char> buffer(kCarryBytes + kReadBytes);
  char* const buf = buffer.data();
  size_t filled = 0;
  int64_t buf_offset = 0;  // log offset of buf[0]
  int64_t remaining = state.FileLength;
  size_t scan_from = 0;  // where the search for the next line feed goes on
  size_t pending = 0;    // the first byte neither written nor dropped

  // The current line.
  int64_t line_offset = 0;    // log offset of its first byte
  int64_t line_out = 0;       // copy offset of its first byte
  bool hit = false;           // it holds an identity
  bool streamed = false;      // too long to hold: fed to the matcher in parts
  bool head_written = false;  // its first bytes are already in the copy
  size_t pos = 0;             // when streamed: the next byte to feed
  IdentityMatcher::Cursor cursor = matcher.LineStart();

  // Writes the bytes from `pending` up to index `to` of the buffer.
  auto write_up_to = [&](int64_t to) {
    if (to > static_cast<int64_t>(pending)) {
      copy.Write(std::string_view(buf + pending, to - pending));
    }
  };

  while (true) {
    while (scan_from < filled) {
      const void* lf = std::memchr(buf + scan_from, '\n', filled - scan_from);
      if (lf == nullptr) break;
      const size_t end = static_cast<const char*>(lf) - buf + 1;
      const int64_t index = line_offset - buf_offset;  // < 0 when streamed
      if (!hit && streamed) {
        hit = matcher.Feed(cursor, buf + std::max<int64_t>(index, 0), buf + pos,
                           buf + end, true);
      } else if (!hit) {
        hit = matcher.LineHasIdentity(
            std::string_view(buf + index, end - static_cast<size_t>(index)));
      }
      if (hit) {
        if (head_written) {
          copy.Truncate(line_out);
        } else {
          write_up_to(index);
        }
        pending = end;
      }
      state.CopyPosition = buf_offset + static_cast<int64_t>(end);
      if (state.CopyPosition % 1000 == 0) console.Write(">");

      line_offset = state.CopyPosition;
      line_out = copy.BytesWritten() + static_cast<int64_t>(end - pending);
      hit = streamed = head_written = false;
      cursor = matcher.LineStart();
      scan_from = end;
    }
    if (remaining == 0) break;

    // Make room, keeping what the unfinished line still needs.
    const int64_t index = line_offset - buf_offset;
    size_t keep_from;
    if (!streamed && index >= 0 && filled - index <= kCarryBytes) {
      write_up_to(index);  // the line moves to the front whole
      keep_from = static_cast<size_t>(index);
      pending = keep_from;
    } else {
      // Feed all but the last byte: the matcher may need to look at the
      // byte after a match.
      if (!streamed) pos = static_cast<size_t>(std::max<int64_t>(index, 0));
      streamed = true;
      const char* known = buf + std::max<int64_t>(index, 0);
      if (!hit && filled - pos > 1) {
        hit = matcher.Feed(cursor, known, buf + pos, buf + filled - 1, false);
      }
      if (hit) {
        write_up_to(index);  // the line is dropped: only earlier lines go out
        pos = keep_from = pending = filled;
      } else {
        write_up_to(static_cast<int64_t>(filled));
        head_written = true;
        pending = filled;
        pos = std::max(pos, filled - 1);
        keep_from = pos - std::min<size_t>(pos, history);
        if (index > static_cast<int64_t>(keep_from)) keep_from = index;
      }
    }
    std::memmove(buf, buf + keep_from, filled - keep_from);
    filled -= keep_from;
    pos -= std::min(pos, keep_from);
    pending -= keep_from;
    scan_from = filled;
    buf_offset += static_cast<int64_t>(keep_from);

    const size_t want = std::min<size_t>(buffer.size() - filled,
                                         static_cast<size_t>(remaining));
    const size_t got = ReadFully(log, buf + filled, want);
    filled += got;
    remaining -= static_cast<int64_t>(got);
    if (got < want) remaining = 0;  // the log shrank: copy what was read
  }

  // The bytes after the last line feed are not copied.
  if (head_written) {
    copy.Truncate(line_out);
  } else {
    write_up_to(line_offset - buf_offset);
  }
}

// The stored crawler identities, as views into TextTable.
std::vector<std::string_view> StoredIdentities(const ProgramState& state) {
  std::vector<std::string_view> identities;
  for (int64_t i = 1; i <= state.TextTableCount; ++i) {
    identities.emplace_back(state.TextTable[static_cast<size_t>(i)]);
  }
  return identities;
}

// Writes the copy of the log to NewFileName. Returns an empty text when the
// copy is complete, else why nothing was written.
std::string WriteCopy(ProgramState& state) {
  const std::string& name = state.NewFileName;
  if (name.empty()) return "No File Name - nothing written";
  InputFile log;
  std::string error;
  if (!log.Open(state.CurrentFile, &error)) {
    return "Cannot read " + state.CurrentFile + ": " + error;
  }
  if (IdentityOf(name) == log.Identity()) {
    return name + " is the Log File - nothing written";
  }
  OutputFile copy;
  if (!copy.CreateReplacing(name)) {
    return "Cannot create " + name + ": " + copy.ErrorText();
  }
  const IdentityMatcher matcher(StoredIdentities(state));
  CopyWithoutCrawlers(state, log, copy, matcher);
  log.Close();
  if (!copy.Close()) {
    return "Cannot write " + name + ": " + copy.ErrorText() +
           " - nothing written";
  }
  return "";
}

}  // namespace

void DetectCrawlerRecord(ProgramState& state) {
  Console& console = *state.console;
  if (const std::optional<Key> key = console.PollKey();
      key && key->IsCharacter('x')) {
    state.LogFile.Close();
    console.EndProgram(0);
  }
  if (!state.RobotsFlag) return;
  if (state.RecordHost.empty()) state.RecordHost = state.RecordAddress;
  const std::string& identity = state.RecordHost;
  // An empty identity would cover every line of the log.
  if (identity.empty() || state.TextTableCount >= kMaxCrawlers) return;
  size_t bytes = identity.size();
  for (int64_t i = 1; i <= state.TextTableCount; ++i) {
    const std::string& stored = state.TextTable[static_cast<size_t>(i)];
    if (ContainsWord(identity, stored)) return;
    bytes += stored.size();
  }
  if (bytes > kMaxCrawlerBytes) return;
  ++state.TextTableCount;
  SetTableEntry(state, state.TextTableCount, identity);
}

void RunClean(ProgramState& state) {
  Console& console = *state.console;
  console.EndLine();
  console.Write("--- Cleaning File " + state.CurrentFile + " ---");
  console.EndLine();

  state.TextTableCount = 0;
  if (!OpenLogFile(state)) return;
  state.Action = DetectCrawlerRecord;
  ScanLogFile(state);
  state.LogFile.Close();

  console.EndLine();
  if (state.TextTableCount == 0) {
    console.Write("No Crawlers found");
    console.EndLine();
    console.Sleep(kNoCrawlersPauseMs);
    return;
  }
  console.Write(ConsoleNumber(state.TextTableCount) + " Crawlers found");
  console.EndLine();

  console.EndLine();
  console.Write("New File Name ");
  state.NewFileName = FirstField(ReadPromptLine(console));
  console.EndLine();
  console.Write("--- Creating File " + state.NewFileName + " ---");
  console.EndLine();
  console.EndLine();

  const std::string failure = WriteCopy(state);
  if (!failure.empty()) {
    ShowStatusLine(console, failure, kNotWrittenPauseMs);
    return;
  }
  state.CurrentFile = state.NewFileName;
}

}  // namespace la
