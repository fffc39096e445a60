#include "report/report.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "console/console.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "scanner/log_input.h"
#include "scanner/log_set_scan.h"
#include "scanner/scanner.h"
#include "state/text.h"

namespace la {
namespace {

// Pause of the status line that says a file of the log cannot be opened.
constexpr int kCannotOpenPauseMs = 3000;
// Width the host is padded to in a visitor line.
constexpr size_t kHostWidth = 30;
// Page counts further apart than this are sorted by comparison instead of
// by buckets.
constexpr int64_t kMaxSortBuckets = 4096;
// Rows of the day chart: heights 50 down to 1.
constexpr int64_t kChartHeight = 50;
// TextTable index of the first line after the two header lines; the
// visitor entries are written between the header and this line.
constexpr int64_t kFirstLineAfterEntries = 3;
// Pause of the status line that says the log failed or changed during the
// scan.
constexpr int kLogFailedPauseMs = 3000;

constexpr std::string_view kSpaces = "                              ";
static_assert(kSpaces.size() == kHostWidth);

constexpr std::string_view kAxisTens =
    "      0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3 3";
constexpr std::string_view kAxisUnits =
    "      1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1";

// Appends `text` at TextTableCount and advances it.
void AppendLine(ProgramState& state, std::string text) {
  SetTableEntry(state, state.TextTableCount, std::move(text));
  ++state.TextTableCount;
}

// Writes the lines of the report to "report.txt". Returns the reason it was
// not written, or an empty text when it was.
std::string WriteReportFile(ProgramState& state,
                            const std::string& completion) {
  // The identities were taken while the log's files were open, so that any
  // name or link of them is caught.
  if (NamesSelectedLog(state, kReportFileName)) {
    return "it is the selected log";
  }
  OutputFile file;
  if (file.CreateReplacing(kReportFileName)) {
    auto write_lines = [&](int64_t first, int64_t end) {
      for (int64_t i = first; i < end; ++i) {
        file.Write(state.TextTable[static_cast<size_t>(i)]);
        file.EndLine();
      }
    };
    write_lines(1, kFirstLineAfterEntries);
    std::string line;
    for (const VisitorEntry& entry : state.VisitorEntries) {
      line.clear();
      AppendVisitorEntryText(state, entry, line);
      line += "\r\n";
      file.Write(line);
    }
    write_lines(kFirstLineAfterEntries, state.TextTableCount);
    file.EndLine();
    file.Write(completion);
    file.EndLine();
  }
  if (file.Close()) return "";
  return file.ErrorText();
}

}  // namespace

void AppendVisitorLine(std::string& line, std::string_view host,
                       std::string_view address) {
  line.append(host);
  if (host.size() > kHostWidth) {
    line += ' ';
  } else {
    line.append(kSpaces.substr(0, kHostWidth - host.size()));
  }
  line.append(address);
}

std::string MakeVisitorLine(std::string_view host, std::string_view address) {
  std::string line;
  line.reserve(std::max(host.size() + 1, kHostWidth) + address.size());
  AppendVisitorLine(line, host, address);
  return line;
}

VisitorFields FieldsOfVisitor(const ProgramState& state,
                              const VisitorEntry& entry) {
  const std::string_view chunk = state
                                     .VisitorTexts[static_cast<size_t>(
                                         entry.text_start / kVisitorTextChunk)]
                                     .View();
  const size_t start =
      static_cast<size_t>(entry.text_start % kVisitorTextChunk);
  return {chunk.substr(start, entry.host_size),
          chunk.substr(start + entry.host_size, entry.address_size)};
}

void AppendVisitorEntryText(const ProgramState& state,
                            const VisitorEntry& entry, std::string& text) {
  const VisitorFields fields = FieldsOfVisitor(state, entry);
  text += " (";
  AppendPlainNumber(text, entry.pages);
  text += ") \t";
  AppendVisitorLine(text, fields.host, fields.address);
}

int64_t DayOfTime(std::string_view time) {
  std::string_view start = time.substr(0, 2);
  size_t i = 0;
  while (i < start.size() && start[i] == ' ') ++i;
  bool negative = false;
  if (i < start.size() && (start[i] == '+' || start[i] == '-')) {
    negative = start[i] == '-';
    ++i;
  }
  int64_t day = 0;
  for (; i < start.size() && start[i] >= '0' && start[i] <= '9'; ++i) {
    day = day * 10 + (start[i] - '0');
  }
  return negative ? -day : day;
}

std::string ChartRow(const std::array<int64_t, 32>& day_counts,
                     int64_t height) {
  std::string row = PlainNumber(height);
  row.append(height > 9 ? "   " : "    ");
  for (int day = 1; day <= 31; ++day) {
    row.append(day_counts[day] >= height ? "* " : "  ");
  }
  return row;
}

void ReleaseVisitorTally(ProgramState& state) {
  state.VisitorEntryPool.Release();
  std::vector<VisitorTextChunk>().swap(state.VisitorTexts);
}

void SortVisitorEntries(ProgramState& state) {
  std::pmr::deque<VisitorEntry>& entries = state.VisitorEntries;
  if (entries.size() < 2) return;
  const auto [low, high] =
      std::minmax_element(entries.begin(), entries.end(),
                          [](const VisitorEntry& a, const VisitorEntry& b) {
                            return a.pages < b.pages;
                          });
  const int64_t highest = high->pages;
  const int64_t span = highest - low->pages;
  if (span >= kMaxSortBuckets) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VisitorEntry& a, const VisitorEntry& b) {
                       return a.pages > b.pages;
                     });
    return;
  }
  // Page counts are small integers: a stable bucket sort, bucket 0 for the
  // largest count. Entries move from the front of the table to the back of
  // their bucket and then back again, so the blocks a deque gives up are
  // reused by the next one and the sort needs no second table.
  std::vector<std::pmr::deque<VisitorEntry>> buckets;
  buckets.reserve(static_cast<size_t>(span) + 1);
  for (int64_t i = 0; i <= span; ++i) {
    buckets.emplace_back(entries.get_allocator());
  }
  while (!entries.empty()) {
    buckets[static_cast<size_t>(highest - entries.front().pages)].push_back(
        entries.front());
    entries.pop_front();
  }
  for (std::pmr::deque<VisitorEntry>& bucket : buckets) {
    while (!bucket.empty()) {
      entries.push_back(bucket.front());
      bucket.pop_front();
    }
    std::pmr::deque<VisitorEntry>(entries.get_allocator()).swap(bucket);
  }
}

void ShowVisitorLine(ProgramState& state) {
  Console& console = *state.console;
  // The count part, " ( n ) ", then the spaces to the next print zone (as
  // many as the cursor's column after the count part asks for) and the
  // visitor line in one write.
  std::string& text = state.VisitorConsoleText;
  text.assign(" (");
  AppendPlainNumber(text, state.VisitorPages + 1);
  text += " ) ";
  console.Write(text);
  text.assign(kSpaces.substr(
      0, static_cast<size_t>(ZoneSpaces(console.CursorColumn()))));
  text += state.VisitorLine;
  console.Write(text);
  console.EndLine();
}

void StoreVisitorEntry(ProgramState& state) {
  const int64_t pages = state.VisitorPages + 1;
  // The host and address go at the end of the last chunk, or start a new
  // one when they do not fit (two fields always fit in a chunk).
  std::vector<VisitorTextChunk>& chunks = state.VisitorTexts;
  const size_t needed = state.LastHost.size() + state.LastAddress.size();
  if (chunks.empty() ||
      chunks.back().size() + needed > static_cast<size_t>(kVisitorTextChunk)) {
    chunks.emplace_back();
  }
  VisitorEntry entry;
  entry.pages = pages;
  entry.text_start =
      static_cast<int64_t>(chunks.size() - 1) * kVisitorTextChunk +
      static_cast<int64_t>(chunks.back().size());
  entry.host_size = static_cast<uint32_t>(state.LastHost.size());
  entry.address_size = static_cast<uint32_t>(state.LastAddress.size());
  chunks.back().Append(state.LastHost);
  chunks.back().Append(state.LastAddress);
  state.VisitorEntries.push_back(entry);
}

bool IsPageRecord(const ProgramState&, const ProgramState& record) {
  return record.HtmFlag;
}

namespace {

// ContinuesVisitor of a record whose address and host are given here.
bool ContinuesVisitor(const ProgramState& state, std::string_view address,
                      std::string_view host) {
  return (!host.empty() && host == state.LastHost) ||
         (!address.empty() && address == state.LastAddress);
}

}  // namespace

bool ContinuesVisitor(const ProgramState& state) {
  return ContinuesVisitor(state, state.RecordAddress, state.RecordHost);
}

void TallyVisitorTexts(ProgramState& state, std::string_view address,
                       std::string_view host, std::string_view time,
                       std::string_view path) {
  if (ContinuesVisitor(state, address, host)) {
    if (path != state.LastPath) {
      ++state.VisitorPages;
      state.LastPath.assign(path);
    }
    return;
  }

  if (state.VisitorPages >= 0) StoreVisitorEntry(state);
  state.LastHost.assign(host);
  state.LastAddress.assign(address);
  state.LastPath.assign(path);
  state.VisitorPages = 0;
  ++state.VisitCount;
  state.RecordDay = DayOfTime(time);
  if (state.RecordDay >= 1 && state.RecordDay <= 31) {
    ++state.DayCounts[static_cast<size_t>(state.RecordDay)];
  }
}

void TallyVisitorRecord(ProgramState& state) {
  if (!state.HtmFlag) return;
  TallyVisitorTexts(state, state.RecordAddress, state.RecordHost,
                    state.RecordTime, state.RecordPath);
}

void PrepareVisitorTally(ProgramState& state) {
  state.VisitorPages = -1;
  state.VisitorEntries.clear();
  state.VisitorTexts.clear();
  state.LastHost.clear();
  state.LastAddress.clear();
  state.LastPath.clear();
  state.DayCounts.fill(0);
}

void FinishVisitorTally(ProgramState& state) {
  if (state.VisitorPages >= 0) StoreVisitorEntry(state);
  SortVisitorEntries(state);
}

void ReportVisitorRecord(ProgramState& state) {
  if (!state.HtmFlag) return;
  if (!ContinuesVisitor(state)) {
    if (state.VisitorPages >= 0) ShowVisitorLine(state);
    state.VisitorLine.clear();
    AppendVisitorLine(state.VisitorLine, state.RecordHost, state.RecordAddress);
  }
  TallyVisitorRecord(state);
}

void RunReport(ProgramState& state) {
  Console& console = *state.console;
  if (!OpenSelectedLog(state)) {
    ShowStatusLine(console, state.LogFailure, kCannotOpenPauseMs);
    return;
  }

  SetTableEntry(
      state, 1,
      "Log for file '" + state.CurrentFile + "'" + state.SelectionLabel);
  SetTableEntry(state, 2, " ");
  PrepareVisitorTally(state);
  state.TextTableCount = kFirstLineAfterEntries;
  state.Action = ReportVisitorRecord;
  state.Filter = IsPageRecord;
  const bool scanned = ScanSelectedLog(state);
  state.Action = nullptr;
  state.Filter = nullptr;
  if (!scanned) {
    // Visitors of a part of the log are no report: report.txt stays as it
    // was, and no count or completion line is shown.
    const std::string failure = state.LogFailure;
    LogFile(state).Close();
    ReleaseVisitorTally(state);
    ShowStatusLine(console, failure, kLogFailedPauseMs);
    return;
  }
  LogFile(state).Close();
  if (state.VisitorPages >= 0) ShowVisitorLine(state);
  FinishVisitorTally(state);
  AppendLine(state, " ");
  AppendLine(state, " ");
  for (int64_t height = kChartHeight; height >= 1; --height) {
    AppendLine(state, ChartRow(state.DayCounts, height));
  }
  AppendLine(state, " ");
  AppendLine(state, std::string(kAxisTens));
  AppendLine(state, std::string(kAxisUnits));

  console.EndLine();
  console.Write("Number of visitors = " + ConsoleNumber(state.VisitCount));
  console.EndLine();
  AppendLine(state, " ");
  AppendLine(state, "Number of visitors = " + PlainNumber(state.VisitCount));
  AppendLine(state, " ");

  const std::string completion =
      std::string("*** File ") + kReportFileName + " complete ***";
  const std::string failure = WriteReportFile(state, completion);
  // The entries are in the file (or cannot get there): give their memory
  // back instead of holding it until the next report.
  ReleaseVisitorTally(state);

  console.EndLine();
  if (failure.empty()) {
    console.EndLine();
    console.SetColour(kBrightWhite);
    console.Write(completion);
    console.EndLine();
    ShowColouredLines(console, kYellow, SkippedLinesText(state));
  } else {
    ShowStatusLine(console,
                   std::string(kReportFileName) + " not written: " + failure,
                   3000);
  }
  console.ReadKey();
}

}  // namespace la
