#include "search/search.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "scanner/log_input.h"
#include "scanner/path_rules.h"
#include "testing/file_size_limit.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A screen that also remembers how much had been written at each pause.
class PauseScreen : public ScreenModel {
 public:
  using ScreenModel::ScreenModel;
  void Sleep(int milliseconds) override {
    written_at_pause.push_back(Transcript().size());
    ScreenModel::Sleep(milliseconds);
  }
  // The console transcript as it stood at pause `i`.
  std::string AtPause(size_t i) const {
    return Transcript().substr(0, written_at_pause.at(i));
  }
  std::vector<size_t> written_at_pause;
};

// One search over a log written into a temporary current directory.
struct SearchRun {
  explicit SearchRun(std::string_view log, std::string name = "access.log",
                     int height = 60)
      : screen(80, height), state(screen) {
    dir.ChangeInto();
    if (!name.empty()) dir.Write(name, log);
    state.CurrentFile = name;
    state.FileSelected = true;
  }

  // Runs the search for `term`; `keys` are typed beforehand (the default ends
  // the final wait).
  void Run(std::string term, std::string_view keys = " ") {
    state.QueryText = std::move(term);
    screen.Type(keys);
    RunSearch(state);
  }

  std::string Results() const { return dir.Read("stout.txt"); }

  // The lines of "stout.txt" between the header (and its empty line) and the
  // totals of an address search.
  std::string AddressListing() const {
    std::string file = Results();
    size_t start = file.find("\r\n\r\n");
    size_t end = file.rfind(" Site Visit");
    if (start == std::string::npos || end == std::string::npos) return file;
    end = file.rfind("\r\n", end);
    return file.substr(start + 4, end + 2 - (start + 4));
  }

  TempDir dir;
  PauseScreen screen;
  ProgramState state;
};

TEST(SearchWithoutMatches, WritesHeaderTotalsAndClosingOnly) {
  struct Case {
    std::string term;
    std::string file;
    std::string console;
  };
  const Case cases[] = {
      {"203.0.113.9",
       CrLf({"Search for '203.0.113.9' in File access.log", "",
             " 0 Site Visits", "", "", "*** File Complete ***"}),
       "\n 0  Site Visits\n\n*** File Complete ***\n"},
      {"/nothing.html",
       CrLf({"Search for 'nothing.html' in File access.log", "", "",
             "Visitors =  0 ", "", "*** File Complete ***"}),
       "\nVisitors =  0 \n\n*** File Complete ***\n"},
      // The label of the term "/" alone is empty; the log has no content
      // record, so nothing is listed.
      {"/",
       CrLf({"Search for '' in File access.log", "", "", "Visitors =  0 ", "",
             "*** File Complete ***"}),
       "\nVisitors =  0 \n\n*** File Complete ***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    SearchRun run(LogLineAt("192.0.2.10", "t1", "/logo.png"));
    // A longer previous result must leave nothing behind.
    run.dir.Write("stout.txt", std::string(5000, 'z'));
    run.Run(c.term);
    EXPECT_EQ(run.Results(), c.file);
    EXPECT_EQ(run.screen.Transcript(), c.console);
    EXPECT_TRUE(run.screen.Pauses().empty());
    EXPECT_EQ(run.screen.KeysLeft(), 0u);
    EXPECT_EQ(run.screen.Foreground(), kYellow);
    EXPECT_FALSE(LogFile(run.state).IsOpen());
    EXPECT_FALSE(ResultsFile(run.state).IsOpen());
  }
}

TEST(AddressSearch, ListsVisitsWithTimeAndChangedPathsInTheirColours) {
  SearchRun run(LogLineAt("192.0.2.10", "t1", "/a.html") +
                LogLineAt("192.0.2.10", "t2", "/logo.png") +
                LogLineAt("192.0.2.10", "t3", "/a.html") +
                LogLineAt("192.0.2.10", "t4", "/") +
                LogLineAt("198.51.100.7", "t5", "/a.html") +
                LogLineAt("192.0.2.10", "t6", "/a.html") +
                LogLineAt("192.0.2.10", "t7", "/notes.txt"));
  run.Run("192.0.2.10");

  // The image neither shows nor breaks the visit, the repeated a.html is left
  // out, "/" shows as index.html, the other visitor closes the first visit,
  // and the visit that reaches the end of the log is closed and counted.
  EXPECT_EQ(run.Results(),
            CrLf({"Search for '192.0.2.10' in File access.log", "", "t1",
                  "a.html", "index.html", "", "t6", "a.html", "notes.txt", "",
                  " 2 Site Visits", "", "", "*** File Complete ***"}));
  EXPECT_EQ(run.screen.Transcript(),
            "t1\na.html\nindex.html\n\nt6\na.html\nnotes.txt\n\n"
            "\n 2  Site Visits\n\n*** File Complete ***\n");
  EXPECT_EQ(run.state.VisitCount, 2);

  // Each visit's empty line is on the screen before its pause, and the next
  // visit only after it.
  ASSERT_EQ(run.screen.Pauses(), (std::vector<int>{3000, 3000}));
  EXPECT_EQ(run.screen.AtPause(0), "t1\na.html\nindex.html\n\n");
  EXPECT_EQ(run.screen.AtPause(1),
            "t1\na.html\nindex.html\n\nt6\na.html\nnotes.txt\n\n");

  const ScreenModel& screen = run.screen;
  EXPECT_EQ(screen.Row(0), "t1");
  EXPECT_EQ(screen.At(0, 0).foreground, kLightGreen);
  EXPECT_EQ(screen.At(1, 0).foreground, kLightRed);
  EXPECT_EQ(screen.At(2, 0).foreground, kLightRed);
  EXPECT_EQ(screen.At(4, 0).foreground, kLightGreen);
  EXPECT_EQ(screen.At(6, 0).foreground, kLightRed);
  EXPECT_EQ(screen.Row(9), " 2  Site Visits");
  EXPECT_EQ(screen.At(9, 1).foreground, kYellow);
  EXPECT_EQ(screen.At(11, 0).foreground, kYellow);
  EXPECT_EQ(screen.At(0, 0).background, kBlack);
}

TEST(AddressSearch, GroupsMatchingRecordsIntoVisits) {
  struct Case {
    const char* name;
    std::string term;
    std::string log;
    std::string listing;
    int64_t visits;
  };
  const Case cases[] = {
      {"only non-content records give no visit", "192.0.2.10",
       LogLineAt("192.0.2.10", "t1", "/logo.png") +
           LogLineAt("192.0.2.10", "t2", "/site.css"),
       "", 0},
      {"an image between pages keeps one visit", "192.0.2.10",
       LogLineAt("192.0.2.10", "t1", "/a.html") +
           LogLineAt("192.0.2.10", "t2", "/x.png") +
           LogLineAt("192.0.2.10", "t3", "/a.html") +
           LogLineAt("192.0.2.10", "t4", "/b.html"),
       CrLf({"t1", "a.html", "b.html", ""}), 1},
      {"another visitor in between splits the visit", "192.0.2.10",
       LogLineAt("192.0.2.10", "t1", "/a.html") +
           LogLineAt("198.51.100.7", "t2", "/a.html") +
           LogLineAt("192.0.2.10", "t3", "/a.html"),
       CrLf({"t1", "a.html", "", "t3", "a.html", ""}), 2},
      {"addresses that contain the term are one visitor", "192.0.2.1",
       LogLineAt("192.0.2.1", "t1", "/a.html") +
           LogLineAt("192.0.2.10", "t2", "/b.html") +
           LogLineAt("192.0.2.1", "t3", "/c.html"),
       CrLf({"t1", "a.html", "b.html", "c.html", ""}), 1},
      {"a non-content match does not open a visit", "192.0.2.10",
       LogLineAt("192.0.2.10", "t1", "/x.png") +
           LogLineAt("192.0.2.10", "t2", "/a.html"),
       CrLf({"t2", "a.html", ""}), 1},
      {"a host name matches anywhere", "isp",
       LogLineAt("pc7.isp.example", "t1", "/talk.mp3") +
           LogLineAt("192.0.2.10", "t2", "/a.html"),
       CrLf({"t1", "talk.mp3", ""}), 1},
      {"case differs, no match", "PC7",
       LogLineAt("pc7.isp.example", "t1", "/a.html"), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchRun run(c.log);
    run.Run(c.term);
    EXPECT_EQ(run.AddressListing(), c.listing);
    EXPECT_EQ(run.state.VisitCount, c.visits);
    EXPECT_EQ(run.screen.Pauses().size(), static_cast<size_t>(c.visits));
  }
}

TEST(AddressSearch, SaysVisitForOneAndVisitsOtherwise) {
  struct Case {
    int visits;
    std::string file_totals;
    std::string console_totals;
  };
  const Case cases[] = {
      {0, " 0 Site Visits", " 0  Site Visits"},
      {1, " 1 Site Visit", " 1  Site Visit"},
      {2, " 2 Site Visits", " 2  Site Visits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visits);
    std::string log;
    for (int i = 0; i < c.visits; ++i) {
      log += LogLineAt("192.0.2.10", "t", "/a.html");
      log += LogLineAt("198.51.100.7", "t", "/a.html");
    }
    log += LogLineAt("198.51.100.7", "t", "/a.html");
    SearchRun run(log);
    run.Run("192.0.2.10");
    EXPECT_NE(run.Results().find("\r\n" + c.file_totals + "\r\n\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(run.screen.Transcript().find("\n" + c.console_totals + "\n\n"),
              std::string::npos);
  }
}

TEST(AddressSearch, CountsPast32767Visits) {
  const std::string pair = LogLineAt("192.0.2.10", "t", "/a.html") +
                           LogLineAt("198.51.100.7", "t", "/a.html");
  std::string log;
  log.reserve(pair.size() * 32768);
  for (int i = 0; i < 32768; ++i) log += pair;
  SearchRun run(log);
  run.Run("192.0.2.10");
  const std::string file = run.Results();
  const std::string tail =
      CrLf({" 32768 Site Visits", "", "", "*** File Complete ***"});
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
  EXPECT_NE(run.screen.Transcript().find("\n 32768  Site Visits\n"),
            std::string::npos);
  EXPECT_EQ(run.screen.Pauses().size(), 32768u);
}

TEST(AddressSearch, TermsAndFieldsAreBytesAsTheyStand) {
  // Quotes, a comma, "%", "\" and bytes above 127 in the host and the term,
  // and in the path.
  const std::string host = "x\"q%\\\xE9,y";
  SearchRun run(LogLineAt(host, "t1", "/a%20\"b\xFF.html"));
  run.Run("\"q%\\\xE9,");
  EXPECT_EQ(run.Results(),
            CrLf({"Search for '\"q%\\\xE9,' in File access.log", "", "t1",
                  "a%20\"b\xFF.html", "", " 1 Site Visit", "", "",
                  "*** File Complete ***"}));
  const std::string shown = "t1\na%20\"b\xFF.html\n";
  EXPECT_EQ(run.screen.Transcript().substr(0, shown.size()), shown);
}

// The item search's lines: address at column 0, host and time each at the
// next multiple of 14.
TEST(ItemSearch, ListsVisitorsInZonesAndSkipsTheLastListedVisitor) {
  SearchRun run(LogLineAt("192.0.2.10", "t1", "/docs/a.html") +
                LogLineAt("192.0.2.10", "t2", "/docs/a.html") +
                LogLineAt("pc7.isp.example", "t3", "/docs/b.html") +
                LogLineAt("192.0.2.10", "t4", "/docs/") +
                LogLineAt("192.0.2.10", "t5", "/other.html"));
  run.Run("/docs", "    ");  // one key per listed line and the final wait
  const std::string a = "192.0.2.10" + std::string(4 + 14, ' ');
  const std::string b =
      std::string(14, ' ') + "pc7.isp.example" + std::string(13, ' ');
  EXPECT_EQ(
      run.Results(),
      CrLf({"Search for 'docs' in File access.log", "", a + "t1", b + "t3",
            a + "t4", "", "Visitors =  3 ", "", "*** File Complete ***"}));
  EXPECT_EQ(run.screen.Transcript(), a + "t1\n" + b + "t3\n" + a + "t4\n" +
                                         "\nVisitors =  3 \n\n"
                                         "*** File Complete ***\n");
  EXPECT_EQ(run.screen.At(0, 0).foreground, kLightGreen);
  EXPECT_EQ(run.screen.At(1, 14).foreground, kLightGreen);
  EXPECT_EQ(run.screen.At(4, 0).foreground, kYellow);
  EXPECT_EQ(run.screen.Pauses(), (std::vector<int>{1000, 1000, 1000}));
  EXPECT_EQ(run.state.VisitCount, 3);
}

TEST(ItemSearch, PadsEachFieldToTheNextZone) {
  struct Case {
    std::string client;
    std::string file_line;
    std::string console_line;
  };
  const std::string long_host(75, 'h');
  const Case cases[] = {
      // 13 bytes: one space to column 14; the empty host a full zone.
      {"192.168.10.20", "192.168.10.20" + std::string(15, ' ') + "t",
       "192.168.10.20" + std::string(15, ' ') + "t"},
      // 14 bytes: a full zone after it.
      {"192.168.100.20", "192.168.100.20" + std::string(28, ' ') + "t",
       "192.168.100.20" + std::string(28, ' ') + "t"},
      {"h", std::string(14, ' ') + "h" + std::string(13, ' ') + "t",
       std::string(14, ' ') + "h" + std::string(13, ' ') + "t"},
      // Past the 80 columns of the console the cursor wraps: the console pads
      // from the cursor's column (9 on the next row), the file from the start
      // of its line (column 89).
      {long_host, std::string(14, ' ') + long_host + std::string(9, ' ') + "t",
       std::string(14, ' ') + long_host + std::string(5, ' ') + "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    SearchRun run(LogLineAt(c.client, "t", "/a.html"));
    run.Run("/a", "  ");
    EXPECT_EQ(run.Results(),
              CrLf({"Search for 'a' in File access.log", "", c.file_line, "",
                    "Visitors =  1 ", "", "*** File Complete ***"}));
    EXPECT_EQ(run.screen.Transcript().substr(0, c.console_line.size() + 1),
              c.console_line + "\n");
  }
}

TEST(ItemSearch, ListsMediaFilesOnlyWhenTheTermNamesAMediaKind) {
  const std::string log = LogLineAt("192.0.2.1", "t1", "/files/talk.mp3") +
                          LogLineAt("192.0.2.2", "t2", "/files/talk.html") +
                          LogLineAt("192.0.2.3", "t3", "/mp3/list.html") +
                          LogLineAt("192.0.2.4", "t4", "/mp3/talk.mp3") +
                          LogLineAt("192.0.2.5", "t5", "/img/logo.png") +
                          LogLineAt("192.0.2.6", "t6", "/docs/");
  struct Case {
    std::string term;
    std::vector<std::string> times;
  };
  const Case cases[] = {
      {"/talk", {"t2"}},
      {"/talk.mp3", {"t1", "t4"}},
      // "mp3" in a directory name lets every media file through.
      {"/mp3", {"t1", "t3", "t4"}},
      {"/", {"t2", "t3", "t6"}},
      {"/TALK", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    SearchRun run(log);
    run.Run(c.term, std::string(c.times.size() + 1, ' '));
    std::vector<std::string> lines;
    // Addresses of 9 bytes and no host put the time at column 28.
    for (const std::string& time : c.times) {
      std::string line = "192.0.2.";
      line += log[log.find(" - - [" + time + "]") - 1];
      lines.push_back(line + std::string(19, ' ') + time);
    }
    std::string expected =
        CrLf({"Search for '" + c.term.substr(1) + "' in File access.log", ""}) +
        CrLf(lines);
    EXPECT_EQ(run.Results().substr(0, expected.size()), expected);
    EXPECT_EQ(run.state.VisitCount, static_cast<int64_t>(c.times.size()));
  }
}

// Each media extension the scanner classifies is a media kind the term can
// name: a term with it lists the file, one without it does not.
TEST(ItemSearch, EachMediaExtensionOfThePathRulesIsAKindToName) {
  for (const SearchedExtension& extension : kSearchedExtensions) {
    if (extension.bit != kMediaBit) continue;
    SCOPED_TRACE(extension.text);
    const std::string log =
        LogLine("192.0.2.1", "t1", "/d/a" + std::string(extension.text));
    SearchRun naming(log);
    naming.Run("/" + std::string(extension.text.substr(1)), "  ");
    EXPECT_EQ(naming.state.VisitCount, 1);
    SearchRun not_naming(log);
    not_naming.Run("/d/a", " ");
    EXPECT_EQ(not_naming.state.VisitCount, 0);
  }
}

TEST(ItemSearch, KeyXAfterAListedLineClosesFilesAndEndsTheProgram) {
  std::string log;
  for (char n = '1'; n <= '5'; ++n) {
    log +=
        LogLineAt(std::string("192.0.2.") + n, std::string("t") + n, "/a.html");
  }
  SearchRun run(log);
  // "q" and the capital "X" are taken after the first two lines and ignored.
  int status = -1;
  try {
    run.Run("/a", "qXx");
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.state.PauseKey, "x");
  EXPECT_EQ(run.screen.KeysLeft(), 0u);
  EXPECT_EQ(run.screen.Pauses(), (std::vector<int>{1000, 1000, 1000}));
  EXPECT_FALSE(LogFile(run.state).IsOpen());
  EXPECT_FALSE(ResultsFile(run.state).IsOpen());
  const std::string pad(19, ' ');
  EXPECT_EQ(
      run.Results(),
      CrLf({"Search for 'a' in File access.log", "", "192.0.2.1" + pad + "t1",
            "192.0.2.2" + pad + "t2", "192.0.2.3" + pad + "t3"}));
  EXPECT_EQ(run.screen.Transcript().find("File Complete"), std::string::npos);
}

TEST(ItemSearch, KeyXEndsTheScanOfALargeLog) {
  // From 3 MB on, the scan reads ahead on a second thread, which must be
  // stopped before the log is closed.
  std::string log = LogLineAt("192.0.2.1", "t1", "/a.html");
  while (log.size() < 4'000'000) log += LogLineAt("192.0.2.2", "t2", "/b.html");
  SearchRun run(log);
  int status = -1;
  try {
    run.Run("/a", "x");
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(LogFile(run.state).IsOpen());
  EXPECT_FALSE(ResultsFile(run.state).IsOpen());
  EXPECT_EQ(run.Results(), CrLf({"Search for 'a' in File access.log", "",
                                 "192.0.2.1" + std::string(19, ' ') + "t1"}));
}

TEST(ItemSearch, WithoutListedLinesReadsNoKeyBeforeTheFinalWait) {
  SearchRun run(LogLineAt("192.0.2.10", "t1", "/a.html"));
  run.Run("/missing", "x");  // the "x" only ends the final wait
  EXPECT_EQ(run.screen.KeysLeft(), 0u);
  EXPECT_NE(run.screen.Transcript().find("*** File Complete ***"),
            std::string::npos);
}

TEST(SearchResultsFile, UnwritableResultsAreReportedAfterTheListing) {
  SearchRun run(LogLineAt("192.0.2.10", "t1", "/a.html"));
  std::filesystem::create_directory(run.dir.File("stout.txt"));
  run.Run("192.0.2.10");
  EXPECT_TRUE(std::filesystem::is_directory(run.dir.File("stout.txt")));
  EXPECT_EQ(run.screen.Transcript(),
            "t1\na.html\n\n\n 1  Site Visit\n\n*** File Complete ***\n"
            "\n--- Results not saved: stout.txt: Is a directory ---\n");
  EXPECT_EQ(run.screen.Pauses(), (std::vector<int>{3000, 2000}));
  EXPECT_EQ(run.screen.KeysLeft(), 0u);  // the final wait still comes
}

// A file that fills up part way (a full disk, here a file size limit): the
// bytes that fit stay, and the failure is reported like any other.
TEST(SearchResultsFile, ResultsCutShortAreReported) {
  SearchRun run(LogLineAt("192.0.2.10", "t1", "/a.html"));
  {
    FileSizeLimit limit(20);
    run.Run("192.0.2.10");
  }

  EXPECT_EQ(run.Results(), "Search for '192.0.2.");  // the first 20 bytes
  EXPECT_NE(run.screen.Transcript().find(
                "*** File Complete ***\n\n--- Results not saved: stout.txt: "),
            std::string::npos);
}

TEST(SearchResultsFile, NeverOverwritesTheSelectedLog) {
  const std::string log = LogLineAt("192.0.2.10", "t1", "/a.html");
  struct Case {
    const char* name;
    std::string selected;
    void (*prepare)(const TempDir& dir);  // makes `selected` reach the log
  };
  const Case cases[] = {
      {"the log is stout.txt", "stout.txt", [](const TempDir&) {}},
      {"another spelling", "./stout.txt", [](const TempDir&) {}},
      {"a symbolic link to stout.txt", "link.log",
       [](const TempDir& dir) {
         ASSERT_EQ(::symlink("stout.txt", dir.File("link.log").c_str()), 0);
       }},
      {"a hard link to stout.txt", "hard.log",
       [](const TempDir& dir) {
         ASSERT_EQ(::link(dir.File("stout.txt").c_str(),
                          dir.File("hard.log").c_str()),
                   0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchRun run(log, "stout.txt");
    c.prepare(run.dir);
    run.state.CurrentFile = c.selected;
    run.Run("192.0.2.10");
    EXPECT_EQ(run.Results(), log);
    EXPECT_NE(run.screen.Transcript().find(
                  "t1\na.html\n\n\n 1  Site Visit\n\n*** File Complete ***\n"
                  "\n--- Results not saved: stout.txt is the selected log "
                  "---\n"),
              std::string::npos);
  }
}

TEST(SearchResultsFile, StoutLinkedToTheLogLeavesTheLogUntouched) {
  const std::string log = LogLineAt("192.0.2.10", "t1", "/a.html");
  SearchRun run(log);
  ASSERT_EQ(::symlink("access.log", run.dir.File("stout.txt").c_str()), 0);
  run.Run("192.0.2.10");
  EXPECT_EQ(run.dir.Read("access.log"), log);
  EXPECT_NE(run.screen.Transcript().find("stout.txt is the selected log"),
            std::string::npos);
}

TEST(SearchLog, ThatCannotBeOpenedEndsTheSearchWithItsStatusLine) {
  SearchRun run("", "");
  run.state.CurrentFile = "missing.log";
  run.Run("192.0.2.10");
  EXPECT_NE(run.screen.Transcript().find("missing.log"), std::string::npos);
  EXPECT_FALSE(run.dir.Exists("stout.txt"));
  EXPECT_EQ(run.screen.KeysLeft(), 1u);  // no final wait
}

}  // namespace
}  // namespace la
