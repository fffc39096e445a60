/*
 * Runs the report on small logs in a temporary folder and checks what it leaves in three places:
 * the console transcript, report.txt and the program state. Most tests go through a harness that
 * writes a log, selects it, scripts one key and calls RunReport, then reads back the file and the
 * screen. VisitCount links the two sides, because the number of visitor lines decides where the
 * chart and the total stand in the file. A few tests call the sorting, the tally or the line
 * layout directly, on a state filled by hand.
 */
#include "report/report.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "gtest/gtest.h"
#include "testing/file_size_limit.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The same text is expected on the screen and as the last line of report.txt.
const std::string kCompletion = "*** File report.txt complete ***";
const std::string kNotWrittenBecauseLog =
    "--- report.txt not written: it is the selected log ---";

std::string Spaces(size_t n) { return std::string(n, ' '); }

// The page counts of the console's visitor lines, in the order printed.
std::vector<int64_t> ConsoleCounts(const std::string& transcript) {
  std::vector<int64_t> counts;
  size_t start = 0;
  while (start < transcript.size()) {
    size_t end = transcript.find('\n', start);
    // A last line without a line feed ends at the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = transcript.size();
    long long n = 0;
    // A blank in a scanf format matches any run of white space, line feeds included, or none. From
    // an empty line, sscanf could therefore run on into the next line and count it twice, so the
    // comparison also requires the line itself to begin with " (". The result is 1 as soon as the
    // number is read, so the closing bracket is not checked.
    if (std::sscanf(transcript.c_str() + start, " ( %lld )", &n) == 1 &&
        transcript.compare(start, 2, " (") == 0) {
      counts.push_back(n);
    }
    start = end + 1;
  }
  return counts;
}

// A selected log in a temporary current folder, a screen model and the
// state, ready to run the report.
class ReportHarness {
 public:
  // The report is read back from this folder and the logs are selected by relative names, so the
  // folder must be current before anything runs.
  ReportHarness() : state_(screen_) { dir_.ChangeInto(); }

  // Selects `name` as the log (whether or not it exists).
  void Select(const std::string& name) {
    state_.CurrentFile = name;
    state_.FileSelected = true;
  }
  // Writes `log` as "access.log", selects it and runs the report; a key is
  // scripted for the final wait.
  void Run(const std::string& log) {
    dir_.Write("access.log", log);
    Select("access.log");
    RunSelected();
  }
  void RunSelected() {
    // VisitCount is zeroed here for each run, but DayCounts is not. Tests that run one harness
    // twice therefore depend on the command to start its day counts afresh.
    state_.QueryText = "report";
    state_.VisitCount = 0;
    // Exactly one key is scripted per run, so KeysLeft tells whether the command waited: 0 after a
    // wait, 1 when it returned without one.
    screen_.Type(" ");
    screen_.SetColours(kYellow, kBlack);  // as the command loop leaves it
    RunReport(state_);
  }

  std::vector<std::string> ReportLines() const {
    // Splitting at CR LF makes the line numbers used in the tests: a file with V visitors has V +
    // 62 lines, two before the entries and 60 after them.
    return SplitCrLf(dir_.Read("report.txt"));
  }
  std::vector<std::string> ChartRows() const {
    std::vector<std::string> lines = ReportLines();
    // The 50 rows sit between the two " " lines after the entries and the
    // " " line before the axis.
    size_t first = 2 + static_cast<size_t>(state_.VisitCount) + 2;
    // A file too short for the chart gives an empty result instead of iterators past the end, so
    // callers assert 50 rows before indexing.
    if (lines.size() < first + 50) return {};
    return {lines.begin() + first, lines.begin() + first + 50};
  }

  TempDir& dir() { return dir_; }
  ScreenModel& screen() { return screen_; }
  ProgramState& state() { return state_; }

 private:
  // The order of these members matters: state_ is constructed from screen_, so screen_ must be
  // declared before it.
  TempDir dir_;
  ScreenModel screen_{80, 25};
  ProgramState state_;
};

// The label of chart row `height`, 6 characters.
std::string Label(int height) {
  // The height must fit in five digits, or 6 - size would wrap round. Height 1 gives " 1" and four
  // spaces, height 50 gives " 50" and three.
  std::string label = " " + std::to_string(height);
  return label + Spaces(6 - label.size());
}

TEST(Report, WorkedExampleGivesThreeVisitorsOnTheConsoleAndInTheFile) {
  // The first host has five records but three pages: the second /docs/a.htm directly repeats the
  // one before it, and the .jpg is not a page. The second visitor's reload of /index.html leaves
  // it at 1. One visitor falls on day 5 and two on day 6.
  ReportHarness report;
  report.Run(LogLine("pc7.isp.example", "05", "/index.html") +
             LogLine("pc7.isp.example", "05", "/docs/a.htm") +
             LogLine("pc7.isp.example", "05", "/docs/a.htm") +
             LogLine("pc7.isp.example", "05", "/pics/x.jpg") +
             LogLine("pc7.isp.example", "05", "/docs/b.html") +
             LogLine("192.0.2.10", "06", "/index.html") +
             LogLine("192.0.2.10", "06", "/index.html") +
             LogLine("198.51.100.7", "06", "/index.html"));
  const ProgramState& state = report.state();

  // The host has 15 characters and is padded to 30, the column where an address would start. A
  // visitor known by address alone has 30 spaces in front instead.
  const std::string host_line = "pc7.isp.example" + Spaces(15);
  const std::string first_address = Spaces(30) + "192.0.2.10";
  const std::string second_address = Spaces(30) + "198.51.100.7";
  EXPECT_EQ(report.screen().Transcript(),
            " ( 3 ) " + Spaces(7) + host_line + "\n" +          //
                " ( 1 ) " + Spaces(7) + first_address + "\n" +  //
                " ( 1 ) " + Spaces(7) + second_address + "\n" +
                "\nNumber of visitors =  3 \n\n\n" + kCompletion + "\n");
  // The one scripted key must be used up, which shows that the command reached its final wait.
  EXPECT_EQ(report.screen().KeysLeft(), 0u) << "the report waits for a key";

  EXPECT_EQ(state.VisitCount, 3);
  std::array<int64_t, 32> days{};
  days[5] = 1;
  days[6] = 2;
  EXPECT_EQ(state.DayCounts, days);

  std::vector<std::string> lines = report.ReportLines();
  // Three entries plus the 62 lines that do not depend on the number of visitors.
  ASSERT_EQ(lines.size(), 3u + 62u);
  EXPECT_EQ(lines[0], "Log for file 'access.log'");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], " ( 3) \t" + host_line);
  EXPECT_EQ(lines[3], " ( 1) \t" + first_address);
  EXPECT_EQ(lines[4], " ( 1) \t" + second_address);
  EXPECT_EQ(lines[5 + 2 + 49], Label(1) + Spaces(8) + "* * " + Spaces(50));
  EXPECT_EQ(lines[5 + 2 + 48], Label(2) + Spaces(10) + "* " + Spaces(50));
  EXPECT_EQ(lines[61], "Number of visitors =  3");
  EXPECT_EQ(lines[64], kCompletion);

  // The completion line stands in bright white on black.
  const ScreenModel& screen = report.screen();
  // The line feed after the completion text leaves the cursor on the row below it. Two empty rows
  // separate that text from the total, hence row - 3 further down.
  int row = screen.CursorRow() - 1;
  ASSERT_EQ(screen.Row(row), kCompletion);
  EXPECT_EQ(screen.At(row, 0).foreground, kBrightWhite);
  EXPECT_EQ(screen.At(row, 0).background, kBlack);
  EXPECT_EQ(screen.At(row - 3, 0).foreground, kYellow)
      << "the total keeps the colour the command started with";
}

TEST(Report, EqualPageCountsKeepTheirOrderOfAppearance) {
  ReportHarness report;
  std::string log;
  // Hosts a and c tie at 2 with b between them, so a sort that is not stable could swap them in
  // the file.
  const std::vector<std::pair<std::string, int>> visitors = {
      {"a.example", 2}, {"b.example", 5}, {"c.example", 2}, {"d.example", 7}};
  for (const auto& [host, pages] : visitors) {
    for (int page = 0; page < pages; ++page) {
      // Each page gets its own path, because a direct repeat of a path would not be counted.
      log += LogLine(host, "10", "/p" + std::to_string(page) + ".html");
    }
  }
  report.Run(log);

  std::vector<std::string> lines = report.ReportLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], " ( 7) \td.example" + Spaces(21));
  EXPECT_EQ(lines[3], " ( 5) \tb.example" + Spaces(21));
  EXPECT_EQ(lines[4], " ( 2) \ta.example" + Spaces(21));
  EXPECT_EQ(lines[5], " ( 2) \tc.example" + Spaces(21));
  EXPECT_EQ(ConsoleCounts(report.screen().Transcript()),
            (std::vector<int64_t>{2, 5, 2, 7}))
      << "the console lists visitors as they finish, unsorted";
}

TEST(SortVisitorEntries, SortsLargestFirstAndStably) {
  struct Case {
    const char* name;
    std::vector<int64_t> pages;
    std::vector<int64_t> expected;  // entries (by position before) after
  };
  // In "ties in order", the entries with 3 pages stand at positions 1 and 3, the one with 2 at
  // position 4 and those with 1 at positions 0 and 2, which gives {1, 3, 4, 0, 2}. The count
  // 4000000000 does not fit in a signed 32-bit integer, so narrowing the counts while comparing
  // would break the order.
  const std::vector<Case> cases = {
      {"no entry", {}, {}},
      {"single entry", {4}, {0}},
      {"already sorted", {9, 3, 3, 1}, {0, 1, 2, 3}},
      {"reversed", {1, 2, 3}, {2, 1, 0}},
      {"ties in order", {1, 3, 1, 3, 2}, {1, 3, 4, 0, 2}},
      {"counts far apart", {1, 4000000000, 1, 70000}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen;
    ProgramState state(screen);
    for (size_t i = 0; i < c.pages.size(); ++i) {
      VisitorEntry entry;
      entry.pages = c.pages[i];
      entry.text_start = static_cast<int64_t>(i);  // tells the entries apart
      state.VisitorEntries.push_back(entry);
    }
    SortVisitorEntries(state);
    std::vector<int64_t> order;
    for (const VisitorEntry& entry : state.VisitorEntries) {
      order.push_back(entry.text_start);
      EXPECT_EQ(entry.pages, c.pages[static_cast<size_t>(entry.text_start)])
          << "counts stay with their entries";
    }
    EXPECT_EQ(order, c.expected);
  }
}

TEST(Report, LogWithoutPagesGivesTheEmptyReport) {
  ReportHarness report;
  // None of these records is a page: an image, a style sheet and a name ending in .HTM, since the
  // page test distinguishes upper and lower case. Without a page, no visitor is made.
  report.Run(LogLine("192.0.2.10", "05", "/pics/x.jpg") +
             LogLine("192.0.2.10", "05", "/site.css") +
             LogLine("pc7.isp.example", "05", "/page.HTM"));

  // The whole file is compared byte for byte here, so this test fixes the CR LF line ends, the
  // trailing spaces of the rows and the order of the lines that other tests reach by index.
  std::string expected = "Log for file 'access.log'\r\n \r\n \r\n \r\n";
  for (int height = 50; height >= 1; --height) {
    expected += Label(height) + Spaces(62) + "\r\n";
  }
  expected +=
      " \r\n"
      "      0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3 3\r\n"
      "      1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1\r\n"
      " \r\n"
      "Number of visitors =  0\r\n"
      " \r\n"
      "\r\n"
      "*** File report.txt complete ***\r\n";
  EXPECT_EQ(report.dir().Read("report.txt"), expected);
  // The total has a space after the number on the console but none in the file.
  EXPECT_EQ(report.screen().Transcript(),
            "\nNumber of visitors =  0 \n\n\n" + kCompletion + "\n");
  EXPECT_EQ(report.state().DayCounts, (std::array<int64_t, 32>{}));
}

TEST(Report, OnlyDaysOneToThirtyOneAreCharted) {
  struct Case {
    std::string time_start;  // what the time in brackets begins with
    int64_t day;             // the day tallied, 0 for none
  };
  // A leading space or plus sign and a single digit are accepted, while 0, 32, letters, a minus
  // sign and an empty time give no day.
  const std::vector<Case> cases = {
      {"31/Mar", 31}, {"01/Mar", 1}, {"5/Mar", 5},  {" 7/Mar", 7},
      {"+4/Mar", 4},  {"00/Mar", 0}, {"32/Mar", 0}, {"Ab/Mar", 0},
      {"-3/Mar", 0},  {"", 0},       {"1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("time [" + c.time_start + "]");
    ReportHarness report;
    report.Run("192.0.2.10 - - [" + c.time_start +
               "] \"GET /a.html HTTP/1.1\" 200 1\n");
    EXPECT_EQ(report.state().VisitCount, 1) << "the visitor always counts";
    // The array is indexed by the day itself, so element 0 belongs to no day and must stay 0 even
    // for times without a valid day.
    std::array<int64_t, 32> days{};
    if (c.day != 0) days[static_cast<size_t>(c.day)] = 1;
    EXPECT_EQ(report.state().DayCounts, days);

    std::vector<std::string> rows = report.ChartRows();
    ASSERT_EQ(rows.size(), 50u);
    std::string bottom = Label(1) + Spaces(62);
    // Day 1 lands at column 6 and day 31 at 6 + 60 = 66, followed by the last space of the
    // 68-character row.
    if (c.day != 0) bottom[6 + 2 * static_cast<size_t>(c.day - 1)] = '*';
    EXPECT_EQ(rows[49], bottom);
  }
}

TEST(Report, StarsStandUnderTheDigitsOfTheirDay) {
  ReportHarness report;
  report.Run(LogLine("192.0.2.1", "09", "/") + LogLine("192.0.2.2", "10", "/") +
             LogLine("192.0.2.3", "31", "/"));
  std::vector<std::string> lines = report.ReportLines();
  const std::string& bottom = lines[2 + 3 + 2 + 49];
  const std::string& tens = lines[2 + 3 + 2 + 51];
  const std::string& units = lines[2 + 3 + 2 + 52];
  // A chart row ends with a space after its last cell and the axis lines do not, so they differ by
  // one character: 6 + 31 * 2 = 68 against 67.
  ASSERT_EQ(bottom.size(), 68u);
  ASSERT_EQ(units.size(), 67u);
  std::string days_seen;
  for (size_t column = 0; column < bottom.size(); ++column) {
    if (bottom[column] == '*') {
      // Reading the two axis digits in the star's own column gives the day as a reader of the
      // chart would see it, without using the column formula.
      days_seen += std::string{tens[column], units[column]} + " ";
    }
  }
  EXPECT_EQ(days_seen, "09 10 31 ");
}

TEST(Report, DaysWithFiftyAndEightyVisitorsHaveEquallyTallFullColumns) {
  ReportHarness report;
  std::string log;
  for (int i = 0; i < 50; ++i) {
    log += LogLine("10.0.3." + std::to_string(i), "03", "/");
  }
  for (int i = 0; i < 80; ++i) {
    log += LogLine("10.0.4." + std::to_string(i), "04", "/");
  }
  report.Run(log);
  // The tally keeps the true count of 80; the limit of 50 applies to the drawn column alone.
  EXPECT_EQ(report.state().DayCounts[3], 50);
  EXPECT_EQ(report.state().DayCounts[4], 80);

  std::vector<std::string> rows = report.ChartRows();
  ASSERT_EQ(rows.size(), 50u);
  for (int height = 50; height >= 1; --height) {
    SCOPED_TRACE("height " + std::to_string(height));
    // Rows run downwards from height 50, so height h is rows[50 - h]. Days 3 and 4 have their
    // stars at columns 10 and 12 in all 50 rows.
    EXPECT_EQ(rows[static_cast<size_t>(50 - height)],
              Label(height) + Spaces(4) + "* * " + Spaces(54));
  }
}

TEST(Report, ContinuationRulesGroupPageRecordsIntoVisitors) {
  struct Case {
    const char* name;
    std::vector<std::string> records;  // first token and path
    std::vector<int64_t> pages;        // per visitor, in order of appearance
  };
  auto line = [](const std::string& token, const std::string& path) {
    return token + " " + path;
  };
  // Records are compared with the visitor in progress, so A, B, A gives three visitors. Records
  // that are not pages are passed over: they neither end the visit nor hide a reload. In the last
  // case the second record joins by its address, but the third shares only the second record's
  // host part. The first record has neither that host part nor that address, so a new visitor
  // starts.
  const std::vector<Case> cases = {
      {"reload of one page",
       {line("a.example", "/a.htm"), line("a.example", "/a.htm")},
       {1}},
      {"a page again after another counts again",
       {line("a.example", "/a.htm"), line("a.example", "/b.htm"),
        line("a.example", "/a.htm")},
       {3}},
      {"host A, B, A",
       {line("a.example", "/"), line("b.example", "/"), line("a.example", "/")},
       {1, 1, 1}},
      {"numeric visitors, different addresses",
       {line("192.0.2.1", "/"), line("192.0.2.2", "/")},
       {1, 1}},
      {"numeric visitors, same address",
       {line("192.0.2.1", "/"), line("192.0.2.1", "/x/")},
       {2}},
      {"an image does not break the visit or count",
       {line("a.example", "/a.htm"), line("a.example", "/i.jpg"),
        line("a.example", "/a.htm"), line("a.example", "/b.htm")},
       {2}},
      {"another visitor's image does not break the visit",
       {line("a.example", "/a.htm"), line("b.example", "/i.jpg"),
        line("a.example", "/b.htm")},
       {2}},
      {"no page at all",
       {line("a.example", "/a.HTM"), line("a.example", "/t.txt")},
       {}},
      {"empty first tokens never match",
       {line("", "/a.htm"), line("", "/a.htm")},
       {1, 1}},
      {"anonymised: same host part, other address",
       {line("anon-1-2-3-4.isp.example", "/a.htm"),
        line("anon-9-9-9-9.isp.example", "/b.htm")},
       {2}},
      {"anonymised: same address, other host part",
       {line("anon-1-2-3-4.one.example", "/a.htm"),
        line("anon-1-2-3-4.two.example", "/b.htm")},
       {2}},
      {"anonymised: the first record decides, not the latest",
       {line("anon-1-2-3-4.one.example", "/a.htm"),
        line("anon-1-2-3-4.two.example", "/b.htm"),
        line("anon-5-6-7-8.two.example", "/c.htm")},
       {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    for (const std::string& record : c.records) {
      // Splitting at the last space allows an empty token: " /a.htm" splits at position 0 and
      // gives "" and "/a.htm".
      size_t space = record.rfind(' ');
      log += LogLine(record.substr(0, space), "12", record.substr(space + 1));
    }
    // A fresh harness per case keeps one case's state and files out of the next.
    ReportHarness report;
    report.Run(log);
    EXPECT_EQ(ConsoleCounts(report.screen().Transcript()), c.pages);
    EXPECT_EQ(report.state().VisitCount, static_cast<int64_t>(c.pages.size()));
  }
}

TEST(VisitorTally, CountsVisitorsWithoutShowingALine) {
  ScreenModel screen;
  ProgramState state(screen);
  // The calls must come in this order: prepare, tally each record, finish. The results are read
  // after FinishVisitorTally, when the last visitor has no later record to end it.
  PrepareVisitorTally(state);
  struct Record {
    std::string host, path, time;
  };
  const Record records[] = {
      {"a.example", "/a.htm", "03/Mar/2024:10:00:00 +0000"},
      {"a.example", "/b.htm", "03/Mar/2024:10:00:01 +0000"},
      {"b.example", "/a.htm", "04/Mar/2024:10:00:02 +0000"},
  };
  for (const Record& record : records) {
    // No scanner runs here, so the test sets the record fields itself, HtmFlag included, which
    // marks the record as a page.
    state.RecordHost = record.host;
    state.RecordAddress.clear();
    state.RecordPath = record.path;
    state.RecordTime = record.time;
    state.HtmFlag = true;
    TallyVisitorRecord(state);
  }
  FinishVisitorTally(state);
  // The empty transcript shows that the tally can be used for its counts without the report's
  // console lines.
  EXPECT_EQ(screen.Transcript(), "");
  EXPECT_EQ(state.VisitCount, 2);
  EXPECT_EQ(state.DayCounts[3], 1);
  EXPECT_EQ(state.DayCounts[4], 1);
  ASSERT_EQ(state.VisitorEntries.size(), 2u);
  EXPECT_EQ(state.VisitorEntries[0].pages, 2);
  EXPECT_EQ(FieldsOfVisitor(state, state.VisitorEntries[1]).host, "b.example");
}

TEST(MakeVisitorLine, PadsTheHostToThirtyAndKeepsLongHostsApart) {
  struct Case {
    std::string host;
    std::string address;
    std::string expected;
  };
  const std::string host30(30, 'h');
  const std::string host31(31, 'h');
  const std::string host80(80, 'h');
  // Up to 30 bytes of host, the address starts at column 30, so a host of exactly 30 touches it.
  // From 31 bytes on, one space separates the two. With both parts empty the 30 spaces remain.
  const std::vector<Case> cases = {
      {"", "192.0.2.10", Spaces(30) + "192.0.2.10"},
      {"pc7.isp.example", "", "pc7.isp.example" + Spaces(15)},
      {"isp.example", "1.2.3.4", "isp.example" + Spaces(19) + "1.2.3.4"},
      {host30, "1.2.3.4", host30 + "1.2.3.4"},
      {host31, "1.2.3.4", host31 + " 1.2.3.4"},
      {host80, "1.2.3.4", host80 + " 1.2.3.4"},
      {"", "", Spaces(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("host of " + std::to_string(c.host.size()) + " bytes");
    EXPECT_EQ(MakeVisitorLine(c.host, c.address), c.expected);
  }
}

TEST(Report, HostsAndAddressesAreWrittenAsTheyStand) {
  ReportHarness report;
  const std::string host30 = "h" + std::string(28, 'x') + "z";
  // The padding counts bytes, not what a screen would show: the control byte, the byte 0xFF and
  // the tab count as one each, so this 7-byte host gets 23 spaces.
  const std::string odd_host = std::string("n\x01\xff\t", 4) + "ame";
  // The scanner looks for "anon-" at the starts of its blocks, the first being the start of the
  // file, so the log must begin with it for these first tokens to be split into a host and an
  // address.
  report.Run("anon-1-2-3-4." + host30 + " - - [02/Mar/2024] \"GET / H\"\n" +
             "anon-5-6-7-8." + std::string(31, 'y') +
             " - - [02/Mar/2024] \"GET / H\"\n" + "anon-9-9-9-9." + odd_host +
             " - - [02/Mar/2024] \"GET / H\"\n");
  std::vector<std::string> lines = report.ReportLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2], " ( 1) \t" + host30 + "1.2.3.4");
  EXPECT_EQ(lines[3], " ( 1) \t" + std::string(31, 'y') + " 5.6.7.8");
  EXPECT_EQ(lines[4], " ( 1) \t" + odd_host + Spaces(23) + "9.9.9.9");
}

TEST(Report, LongHostsKeepTheirBytesWhenTheStoreGrows) {
  // 40 visitors of 50000-byte hosts take the stored hosts past a megabyte.
  ReportHarness report;
  std::string log;
  std::vector<std::string> hosts;
  for (int i = 0; i < 40; ++i) {
    // The fill letters repeat after 26 visitors, so the number in front is what keeps, say, hosts
    // 0 and 26 apart.
    hosts.push_back(std::to_string(i) + std::string(50000, 'a' + i % 26));
    log += "anon-10-0-0-" + std::to_string(i) + "." + hosts.back() +
           " - - [08/Mar/2024] \"GET / H\"\n";
  }
  report.Run(log);
  std::vector<std::string> lines = report.ReportLines();
  ASSERT_EQ(lines.size(), 2u + 40u + 60u);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("visitor " + std::to_string(i));
    EXPECT_TRUE(lines[2 + static_cast<size_t>(i)] ==
                " ( 1) \t" + hosts[static_cast<size_t>(i)] + " 10.0.0." +
                    std::to_string(i));
  }
}

TEST(Report, ConsoleLineStartsTheVisitorInTheFifteenthColumn) {
  for (int pages : {1, 12, 123}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::string log;
    for (int page = 0; page < pages; ++page) {
      log += LogLine("pc7.isp.example", "05",
                     "/p" + std::to_string(page) + ".htm");
    }
    ReportHarness report;
    report.Run(log);
    // The count part grows from 7 characters for 1 page to 9 for 123, and the padding shrinks from
    // 7 to 5, so the visitor starts after 14 characters. The file uses a tab instead and has no
    // space before the bracket.
    std::string count_part = " ( " + std::to_string(pages) + " ) ";
    std::string transcript = report.screen().Transcript();
    EXPECT_EQ(transcript.substr(0, transcript.find('\n')),
              count_part + Spaces(14 - count_part.size()) + "pc7.isp.example" +
                  Spaces(15));
    EXPECT_EQ(report.ReportLines()[2], " ( " + std::to_string(pages) +
                                           ") \tpc7.isp.example" + Spaces(15));
  }
}

TEST(Report, EveryVisitorGetsAnEntryBeyondTenThousand) {
  constexpr int kVisitors = 10050;
  ReportHarness report;
  std::string log;
  for (int i = 0; i < kVisitors; ++i) {
    // The two varying parts make the addresses distinct, so no record continues the visitor before
    // it. The last, i = 10049, is 39 * 256 + 65 and gives 10.39.0.65.
    log += LogLine(
        "10." + std::to_string(i / 256) + ".0." + std::to_string(i % 256), "07",
        "/");
  }
  report.Run(log);
  std::vector<std::string> lines = report.ReportLines();
  ASSERT_EQ(lines.size(), 2u + kVisitors + 60u);
  EXPECT_EQ(lines[2 + kVisitors - 1], " ( 1) \t" + Spaces(30) + "10.39.0.65");
  // The total stands 56 lines after the last entry's successor: two " " lines, 50 rows, a " "
  // line, two axis lines and another " " line come between.
  EXPECT_EQ(lines[2 + kVisitors + 56], "Number of visitors =  10050");
  EXPECT_EQ(report.state().DayCounts[7], kVisitors);
}

TEST(Report, ReportNamedByADirectoryIsNotWrittenAndSaysSo) {
  ReportHarness report;
  // A directory under the report's name makes the write fail whoever runs the test, because a
  // plain file cannot replace it.
  std::filesystem::create_directory(report.dir().File("report.txt"));
  report.Run(LogLine("192.0.2.10", "05", "/"));

  const std::string transcript = report.screen().Transcript();
  EXPECT_NE(transcript.find("\nNumber of visitors =  1 \n\n\n--- report.txt "
                            "not written: "),
            std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find(kCompletion), std::string::npos);
  // A failed write is followed by one pause of 3000, and the scripted key is still consumed.
  EXPECT_EQ(report.screen().Pauses(), (std::vector<int>{3000}));
  EXPECT_EQ(report.screen().KeysLeft(), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(report.dir().File("report.txt")));
  // The two entries are access.log and the report.txt directory.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(report.dir().Path()),
                    std::filesystem::directory_iterator{}),
      2)
      << "no temporary file is left behind";
}

TEST(Report, FailedWriteKeepsThePreviousReport) {
  ReportHarness report;
  // Both files are written before the limit is set, so it affects only the run itself. The report
  // is certain to exceed 512 bytes, as its 50 chart rows alone take 70 bytes each with their line
  // ends.
  report.dir().Write("report.txt", "previous report\r\n");
  report.dir().Write("access.log", LogLine("192.0.2.10", "05", "/"));
  report.Select("access.log");

  // A file size limit makes the writes fail with EFBIG, also for root.
  {
    FileSizeLimit limit(512);
    report.RunSelected();
  }

  // The old content can survive only if the report.txt in place is left alone until the new text
  // has been written in full.
  EXPECT_EQ(report.dir().Read("report.txt"), "previous report\r\n");
  const std::string transcript = report.screen().Transcript();
  EXPECT_NE(transcript.find("--- report.txt not written: "), std::string::npos)
      << transcript;
  EXPECT_EQ(transcript.find(kCompletion), std::string::npos);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(report.dir().Path()),
                    std::filesystem::directory_iterator{}),
      2)
      << "the temporary file is removed";
}

TEST(Report, NeverOverwritesTheSelectedLog) {
  struct Case {
    const char* name;
    const char* selected;  // the name the log is selected by
    void (*make)(const TempDir&, const std::string& log);
  };
  // The cases reach one file by different names, so comparing the names would miss most of them;
  // the check has to recognise the file itself. The last case turns the link round: there
  // report.txt leads to the log.
  const std::vector<Case> cases = {
      {"the log is report.txt", "report.txt",
       [](const TempDir& dir, const std::string& log) {
         dir.Write("report.txt", log);
       }},
      {"another spelling", "./report.txt",
       [](const TempDir& dir, const std::string& log) {
         dir.Write("report.txt", log);
       }},
      {"a hard link", "hard.log",
       [](const TempDir& dir, const std::string& log) {
         dir.Write("report.txt", log);
         // The file must exist before a hard link to it can be made, so the write comes first.
         std::filesystem::create_hard_link(dir.File("report.txt"),
                                           dir.File("hard.log"));
       }},
      {"a symbolic link to it", "link.log",
       [](const TempDir& dir, const std::string& log) {
         dir.Write("report.txt", log);
         std::filesystem::create_symlink("report.txt", dir.File("link.log"));
       }},
      {"report.txt links to the log", "access.log",
       [](const TempDir& dir, const std::string& log) {
         dir.Write("access.log", log);
         std::filesystem::create_symlink("access.log", dir.File("report.txt"));
       }},
  };
  const std::string log = LogLine("192.0.2.10", "05", "/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness report;
    c.make(report.dir(), log);
    report.Select(c.selected);
    report.RunSelected();
    // Where report.txt is a link, reading it follows the link, so in all cases this reads the
    // log's own bytes.
    EXPECT_EQ(report.dir().Read("report.txt"), log);
    EXPECT_EQ(report.state().VisitCount, 1);
    // Only the file is withheld: the visitors are still listed and counted on the console, and the
    // reason takes the place of the completion line.
    EXPECT_EQ(report.screen().Transcript(),
              " ( 1 ) " + Spaces(7) + Spaces(30) +
                  "192.0.2.10\n\nNumber of visitors =  1 \n\n\n" +
                  kNotWrittenBecauseLog + "\n");
  }
}

TEST(Report, LogThatCannotBeOpenedWritesNothing) {
  ReportHarness report;
  report.Select("missing.log");
  report.RunSelected();
  const std::string transcript = report.screen().Transcript();
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // transcript begins with the message.
  EXPECT_EQ(transcript.rfind("\n--- Cannot open missing.log", 0), 0u)
      << transcript;
  EXPECT_EQ(transcript.find("Number of visitors"), std::string::npos);
  EXPECT_FALSE(report.dir().Exists("report.txt"));
  EXPECT_EQ(report.screen().KeysLeft(), 1u) << "no wait for a key";
}

// The bottom chart row with stars in the columns of `days`.
std::string BottomRow(const std::vector<int>& days) {
  // The label is 6 characters, as in Label(1). Days must be 1 to 31, or the index falls outside
  // the 62 cells.
  std::string row = " 1    " + std::string(62, ' ');
  for (int day : days) row[6 + 2 * static_cast<size_t>(day - 1)] = '*';
  return row;
}

TEST(Report, RunTwiceGivesTheSameFileAndAnotherLogOnlyItsDays) {
  // Each run is a command of one run of the program: the state carries over.
  ReportHarness report;
  report.dir().Write("a.log", LogLine("192.0.2.10", "05", "/") +
                                  LogLine("pc7.isp.example", "06", "/a.html"));
  report.dir().Write("b.log", LogLine("192.0.2.10", "09", "/"));

  report.Select("a.log");
  report.RunSelected();
  const std::string first = report.dir().Read("report.txt");
  std::vector<std::string> lines = SplitCrLf(first);
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[0], "Log for file 'a.log'");
  // Two header lines, two entries and two " " lines precede the chart, and height 1 is its row 49.
  EXPECT_EQ(lines[2 + 2 + 2 + 49], BottomRow({5, 6}));

  report.RunSelected();
  // Day counts left over from the first run would double days 5 and 6 and add stars at height 2,
  // so equal files show that they were cleared.
  EXPECT_EQ(report.dir().Read("report.txt"), first);

  report.Select("b.log");
  report.RunSelected();
  lines = report.ReportLines();
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines[0], "Log for file 'b.log'");
  EXPECT_EQ(lines[2], " ( 1) \t" + std::string(30, ' ') + "192.0.2.10");
  // Only day 9 may have a star; stars for days 5 and 6 would be left over from a.log.
  EXPECT_EQ(lines[2 + 1 + 2 + 49], BottomRow({9}));
  EXPECT_EQ(lines[1 + 58], "Number of visitors =  1");
}

}  // namespace
}  // namespace la
