#include "report/report.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "console/console.h"
#include "scanner/scanner.h"
#include "state/files.h"
#include "state/text.h"

namespace la {
namespace {

// Width the host is padded to in a visitor line.
constexpr size_t kHostWidth = 30;
// Rows of the day chart: heights 50 down to 1.
constexpr int64_t kChartHeight = 50;
// First TextTable index of the visitor entries (1 and 2 hold the header).
constexpr int64_t kFirstEntry = 3;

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

// Console text: the page count part of a visitor line, " ( n ) ".
std::string ConsoleCountPart(int64_t pages) {
  std::string part = " (";
  part += ConsoleNumber(pages);
  part += ") ";
  return part;
}

// Writes the lines of the report to "report.txt". Returns the reason it was
// not written, or an empty text when it was.
std::string WriteReportFile(ProgramState& state, const std::string& completion,
                            const FileIdentity& log_identity) {
  if (IdentityOf(kReportFileName) == log_identity) {
    return "it is the selected log";
  }
  OutputFile file;
  if (file.CreateReplacing(kReportFileName)) {
    for (int64_t i = 1; i < state.TextTableCount; ++i) {
      file.Write(state.TextTable[static_cast<size_t>(i)]);
      file.EndLine();
    }
    file.EndLine();
    file.Write(completion);
    file.EndLine();
  }
  if (file.Close()) return "";
  return file.ErrorText();
}

}  // namespace

std::string MakeVisitorLine(std::string_view host, std::string_view address) {
  std::string line;
  line.reserve(std::max(host.size() + 1, kHostWidth) + address.size());
  line.append(host);
  if (host.size() > kHostWidth) {
    line += ' ';
  } else {
    line.append(kSpaces.substr(0, kHostWidth - host.size()));
  }
  line.append(address);
  return line;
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

void SortVisitorEntries(ProgramState& state, int64_t first, int64_t end) {
  if (end - first < 2) return;
  const size_t size = static_cast<size_t>(end - first);
  std::string* texts = &state.TextTable[static_cast<size_t>(first)];
  int64_t* counts = &state.PageCounts[static_cast<size_t>(first)];

  // order[k]: the entry that goes to position k.
  std::vector<size_t> order(size);
  const auto [low, high] = std::minmax_element(counts, counts + size);
  const int64_t lowest = *low;
  const int64_t span = *high - lowest;
  if (span < static_cast<int64_t>(size) * 4 + 1024) {
    // Page counts are small integers: a stable counting sort, bucket 0 for
    // the largest count.
    std::vector<size_t> next(static_cast<size_t>(span) + 2, 0);
    for (size_t i = 0; i < size; ++i) {
      ++next[static_cast<size_t>(*high - counts[i]) + 1];
    }
    std::partial_sum(next.begin(), next.end(), next.begin());
    for (size_t i = 0; i < size; ++i) {
      order[next[static_cast<size_t>(*high - counts[i])]++] = i;
    }
  } else {
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counts[a] > counts[b]; });
  }

  // Apply the order in place, one cycle at a time; a position whose entry is
  // in place gets order[k] == k.
  for (size_t i = 0; i < size; ++i) {
    if (order[i] == i) continue;
    std::string held_text = std::move(texts[i]);
    const int64_t held_count = counts[i];
    size_t k = i;
    while (true) {
      const size_t from = order[k];
      order[k] = k;
      if (from == i) break;
      texts[k] = std::move(texts[from]);
      counts[k] = counts[from];
      k = from;
    }
    texts[k] = std::move(held_text);
    counts[k] = held_count;
  }
}

void WriteVisitorEntry(ProgramState& state) {
  const int64_t pages = state.VisitorPages + 1;
  Console& console = *state.console;
  console.Write(ConsoleCountPart(pages));
  console.Write(kSpaces.substr(
      0, static_cast<size_t>(ZoneSpaces(console.CursorColumn()))));
  console.Write(state.VisitorLine);
  console.EndLine();

  std::string entry = " (";
  entry += PlainNumber(pages);
  entry += ") \t";
  entry += state.VisitorLine;
  SetTableEntry(state, state.TextTableCount, std::move(entry), pages);
  ++state.TextTableCount;
}

void TallyVisitorRecord(ProgramState& state) {
  if (!state.HtmFlag) return;
  const bool continues =
      (!state.RecordHost.empty() && state.RecordHost == state.LastHost) ||
      (!state.RecordAddress.empty() &&
       state.RecordAddress == state.LastAddress);
  if (continues) {
    if (state.RecordPath != state.LastPath) {
      ++state.VisitorPages;
      state.LastPath = state.RecordPath;
    }
    return;
  }

  if (state.VisitorPages >= 0) WriteVisitorEntry(state);
  state.VisitorLine = MakeVisitorLine(state.RecordHost, state.RecordAddress);
  state.LastHost = state.RecordHost;
  state.LastAddress = state.RecordAddress;
  state.LastPath = state.RecordPath;
  state.VisitorPages = 0;
  ++state.VisitCount;
  state.RecordDay = DayOfTime(state.RecordTime);
  if (state.RecordDay >= 1 && state.RecordDay <= 31) {
    ++state.DayCounts[static_cast<size_t>(state.RecordDay)];
  }
}

void RunReport(ProgramState& state) {
  Console& console = *state.console;
  if (!OpenLogFile(state)) return;
  // Taken while the log is open, so that any name or link of it is caught.
  const FileIdentity log_identity = state.LogFile.Identity();

  SetTableEntry(state, 1, "Log for file '" + state.CurrentFile + "'");
  SetTableEntry(state, 2, " ");
  state.VisitorPages = -1;
  state.TextTableCount = kFirstEntry;
  state.LastHost.clear();
  state.LastAddress.clear();
  state.LastPath.clear();
  state.DayCounts.fill(0);

  state.Action = TallyVisitorRecord;
  ScanLogFile(state);
  if (state.VisitorPages >= 0) WriteVisitorEntry(state);
  state.LogFile.Close();

  SortVisitorEntries(state, kFirstEntry, state.TextTableCount);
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
  const std::string failure = WriteReportFile(state, completion, log_identity);

  console.EndLine();
  if (failure.empty()) {
    console.EndLine();
    console.SetColour(kBrightWhite);
    console.Write(completion);
    console.EndLine();
  } else {
    ShowStatusLine(console,
                   std::string(kReportFileName) + " not written: " + failure,
                   3000);
  }
  console.ReadKey();
}

}  // namespace la
