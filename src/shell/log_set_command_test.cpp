// Several logs given on the command line, read as one log set by the
// searches, the report and the clean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/compression.h"
#include "shell/shell.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// One file of a set: its name, the text it reads as, and how it is stored.
struct MemberFile {
  std::string name;
  std::string text;
  Compression format = Compression::kNone;
};

// `text` as a file in `format` holds it.
std::string Stored(const std::string& text, Compression format) {
  if (format == Compression::kNone) return text;
  std::string packed;
  Encoder::Make(format)->Encode(text, true, &packed);
  return packed;
}

// A log line of `token` at `hour` o'clock of day `day` of March 2024.
std::string At(std::string_view token, int day, int hour,
               std::string_view path) {
  char time[40];
  std::snprintf(time, sizeof time, "%02d/Mar/2024:%02d:00:00 +0000", day, hour);
  return LogLineAt(token, time, path);
}

// A line of `token` on 2 March 2024 more than a megabyte long, whose user
// agent ends with `word`.
std::string LongLineEndingWith(std::string_view token, std::string_view word) {
  std::string line = At(token, 2, 9, "/long.html");
  line.insert(line.size() - 2,
              std::string(1200000, 'z') + " " + std::string(word));
  return line;
}

// What the commands wrote: the two searches' results, the report and the
// clean copy ("" for a file not written).
struct Outputs {
  std::string address_search;
  std::string item_search;
  std::string report;
  std::string clean;
  std::string screen;
};

// `text` without its first CR LF line (which names the log).
std::string WithoutFirstLine(const std::string& text) {
  const size_t end = text.find("\r\n");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// Starts the program with `logs` in the current folder and runs a search
// for "example", a search for "/", a report and a clean into clean.log, each
// to the end. Leaves the state for a look afterwards.
Outputs RunCommands(const TempDir& dir, const std::vector<std::string>& logs,
                    ProgramState& state, KeysAtPromptsScreen& screen) {
  Outputs out;
  screen.Type("example\n ");
  EXPECT_THROW(CommandLoop(state, logs), ProgramEnd);
  out.screen = screen.Text();
  out.address_search = dir.Read("stout.txt");
  screen.Type("/\n ");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  out.item_search = dir.Read("stout.txt");
  screen.Type("report\n ");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  out.report = dir.Read("report.txt");
  screen.Type("clean\nclean.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  out.clean = dir.Read("clean.log");
  return out;
}

// Writes `members` into `dir` and runs the commands there on them, named in
// `given` order.
Outputs RunOnSet(TempDir& dir, const std::vector<MemberFile>& members,
                 const std::vector<std::string>& given) {
  dir.ChangeInto();
  for (const MemberFile& member : members) {
    dir.Write(member.name, Stored(member.text, member.format));
  }
  KeysAtPromptsScreen screen;
  ProgramState state(screen);
  return RunCommands(dir, given, state, screen);
}

// Runs the commands on one file holding `text`, in a folder of its own.
Outputs RunOnOneFile(const std::string& text) {
  TempDir one;
  return RunOnSet(one, {{"all.log", text}}, {"all.log"});
}

class LogSetCommands : public testing::Test {
 protected:
  LogSetCommands() { dir_.ChangeInto(); }

  Outputs RunOnSet(const std::vector<MemberFile>& members,
                   const std::vector<std::string>& given) {
    Outputs out = la::RunOnSet(dir_, members, given);
    dir_.ChangeInto();
    return out;
  }
  Outputs RunOnOneFile(const std::string& text) {
    Outputs out = la::RunOnOneFile(text);
    dir_.ChangeInto();
    return out;
  }

  TempDir dir_;
};

TEST_F(LogSetCommands, GiveWhatTheirConcatenationGivesApartFromTheName) {
  const std::string bot = "crawl7.bot.example";
  struct Case {
    std::string what;
    // Oldest first.
    std::vector<MemberFile> members;
  };
  const std::vector<Case> cases = {
      {"two plain files, a visit going on across them, a crawler found in "
       "the newer whose lines in the older go too",
       {{"access.log.1", At("pc1.isp.example", 1, 10, "/") +
                             At(bot, 1, 10, "/a.html") +
                             At("192.0.2.10", 1, 11, "/b.htm") +
                             At("192.0.2.10", 1, 11, "/c.htm")},
        {"access.log", At("192.0.2.10", 2, 9, "/d.htm") +
                           At(bot, 2, 10, "/robots.txt") +
                           At("pc2.isp.example", 2, 11, "/song.mp3")}}},
      {"a line too long to hold whole, first in the newer file, naming the "
       "crawler only at its end",
       {{"access.log.1", At("pc1.isp.example", 1, 10, "/a.html") +
                             At(bot, 1, 11, "/robots.txt")},
        {"access.log", LongLineEndingWith("pc2.isp.example", bot) +
                           At("pc3.isp.example", 2, 11, "/c.html")}}},
      {"rotation numbers past 9, gzip and zstd and plain mixed",
       {{"access.log.10.gz",
         At("pc1.isp.example", 1, 10, "/") + At(bot, 1, 11, "/robots.txt"),
         Compression::kGzip},
        {"access.log.9", At("pc2.isp.example", 2, 10, "/x.html")},
        {"access.log.2.zst",
         At("pc1.isp.example", 3, 10, "/y.html") + At(bot, 3, 10, "/z.html"),
         Compression::kZstd},
        {"access.log", At("pc3.other.example", 4, 10, "/")}}},
      {"anonymised files",
       {{"access.log-20240301.gz",
         At("anon-203-0-113-0.isp.example", 1, 10, "/robots.txt") +
             At("anon-198-51-100-7.isp.example", 1, 10, "/"),
         Compression::kGzip},
        {"access.log",
         At("anon-203-0-113-0.isp.example", 2, 10, "/a.html") +
             At("anon-198-51-100-7.isp.example", 2, 10, "/b.html")}}},
      {"first times, not names, decide",
       {{"new.log", At("pc1.isp.example", 1, 10, "/a.html")},
        {"old.log", At("pc1.isp.example", 1, 12, "/b.html") +
                        At(bot, 1, 12, "/robots.txt")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string all;
    std::vector<std::string> given;
    for (const MemberFile& member : c.members) {
      all += member.text;
      given.push_back(member.name);
    }
    // As the shell sorts the names of a pattern.
    std::sort(given.begin(), given.end());
    TempDir case_dir;
    const Outputs set = la::RunOnSet(case_dir, c.members, given);
    const Outputs one = la::RunOnOneFile(all);

    EXPECT_NE(
        set.screen.find("Current File = " + c.members.back().name + " (+" +
                        std::to_string(c.members.size() - 1) + " older)"),
        std::string::npos)
        << set.screen;
    EXPECT_EQ(SplitCrLf(set.address_search)[0],
              "Search for 'example' in File " + c.members.back().name + " (+" +
                  std::to_string(c.members.size() - 1) + " older)");
    EXPECT_EQ(WithoutFirstLine(set.address_search),
              WithoutFirstLine(one.address_search));
    EXPECT_EQ(WithoutFirstLine(set.item_search),
              WithoutFirstLine(one.item_search));
    EXPECT_NE(set.report, "");
    EXPECT_EQ(WithoutFirstLine(set.report), WithoutFirstLine(one.report));
    EXPECT_NE(set.clean, "");
    EXPECT_EQ(set.clean, one.clean);
  }
}

TEST_F(LogSetCommands, MembersOfOtherFormatsGoByTheTimeOfTheirFirstRecord) {
  // A line of 192.0.2.N at 10:00 UTC of N October 2023 in each format.
  const auto common = [](int n) {
    const std::string time =
        "0" + std::to_string(n) + "/Oct/2023:10:00:00 +0000";
    return LogLineAt("192.0.2." + std::to_string(n), time,
                     "/p" + std::to_string(n) + ".htm");
  };
  const std::string syslog = "Oct  1 10:00:00 web1 nginx[812]: " + common(1);
  const std::string w3c =
      "#Software: IIS\r\n#Fields: date time c-ip cs-uri-stem\r\n"
      "2023-10-02 10:00:00 192.0.2.2 /p2.htm\r\n";
  const std::string caddy =
      R"({"ts":1696327200,"logger":"http.log.access",)"
      R"("request":{"client_ip":"192.0.2.3","uri":"/p3.htm"}})"
      "\n";
  const std::string bot = At("bot.example", 5, 10, "/robots.txt");
  struct Case {
    std::string what;
    // Oldest first.
    std::vector<MemberFile> members;
  };
  const std::vector<Case> cases = {
      {"a syslog-wrapped member, older than a common one",
       {{"access.log.1", syslog}, {"access.log", common(2) + bot}}},
      {"every format, the compressed ones too",
       {{"access.log.3", syslog},
        {"access.log.2.gz", w3c, Compression::kGzip},
        {"access.log.1.zst", caddy, Compression::kZstd},
        {"access.log", common(4) + bot}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> given;
    std::string all;
    for (const MemberFile& member : c.members) {
      given.push_back(member.name);
      all += member.text;
    }
    std::sort(given.begin(), given.end());
    TempDir case_dir;
    const Outputs set = la::RunOnSet(case_dir, c.members, given);
    EXPECT_NE(set.screen.find("Current File = access.log (+" +
                              std::to_string(c.members.size() - 1) + " older)"),
              std::string::npos)
        << set.screen;
    // The visitors in the order of their records: oldest first.
    size_t at = 0;
    for (size_t i = 1; i <= c.members.size(); ++i) {
      const size_t found =
          set.item_search.find("192.0.2." + std::to_string(i) + " ");
      ASSERT_NE(found, std::string::npos) << set.item_search;
      EXPECT_GT(found, at) << set.item_search;
      at = found;
    }
    // The clean copies the members' lines, oldest first.
    EXPECT_EQ(set.clean, all.substr(0, all.size() - bot.size()));
  }
}

TEST_F(LogSetCommands, LastLineWithoutLineFeedIsDroppedNotJoinedToTheNext) {
  const std::string kept = At("pc1.isp.example", 1, 10, "/a.html");
  const std::string unfinished = At("pc9.isp.example", 1, 11, "/lost.html");
  const std::string newer = At("pc2.isp.example", 2, 10, "/b.html") +
                            At("bot.example", 2, 10, "/robots.txt");
  const Outputs set = RunOnSet(
      {{"access.log.1", kept + unfinished.substr(0, unfinished.size() - 1)},
       {"access.log", newer}},
      {"access.log", "access.log.1"});
  const Outputs one = RunOnOneFile(kept + newer);
  EXPECT_EQ(WithoutFirstLine(set.address_search),
            WithoutFirstLine(one.address_search));
  EXPECT_EQ(set.address_search.find("lost"), std::string::npos);
  EXPECT_EQ(WithoutFirstLine(set.report), WithoutFirstLine(one.report));
  EXPECT_EQ(set.clean, kept + At("pc2.isp.example", 2, 10, "/b.html"));
}

TEST_F(LogSetCommands, SameFileNamedTwiceIsOneFile) {
  const std::string log = At("pc1.isp.example", 1, 10, "/a.html") +
                          At("bot.example", 1, 10, "/robots.txt");
  dir_.Write("access.log", log);
  ASSERT_EQ(::symlink("access.log", "link.log"), 0);
  KeysAtPromptsScreen screen;
  ProgramState state(screen);
  const Outputs out = RunCommands(
      dir_, {"access.log", "./access.log", "link.log"}, state, screen);
  // One file: selected as that file alone, as when named once.
  EXPECT_NE(out.screen.find("Current File = access.log\n"), std::string::npos)
      << out.screen;
  EXPECT_EQ(SplitCrLf(out.report)[0], "Log for file 'access.log'");
  EXPECT_EQ(out.clean, At("pc1.isp.example", 1, 10, "/a.html"));
}

TEST_F(LogSetCommands, CleanCopyIsTheSelectedLogAndAMemberNameIsRefused) {
  const std::string older = At("pc1.isp.example", 1, 10, "/a.html") +
                            At("bot.example", 1, 10, "/robots.txt");
  dir_.Write("access.log.1", older);
  dir_.Write("access.log", At("pc2.isp.example", 2, 10, "/b.html"));
  KeysAtPromptsScreen screen;
  ProgramState state(screen);
  screen.Type("clean\n./access.log.1\n");
  EXPECT_THROW(CommandLoop(state, {"access.log", "access.log.1"}), ProgramEnd);
  EXPECT_EQ(dir_.Read("access.log.1"), older);
  EXPECT_EQ(state.CurrentFile, "access.log (+1 older)");

  screen.Type("clean\nclean.log\n");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  EXPECT_EQ(state.CurrentFile, "clean.log");
  EXPECT_TRUE(state.LogSetNames.empty());
  EXPECT_EQ(dir_.Read("clean.log"),
            At("pc1.isp.example", 1, 10, "/a.html") +
                At("pc2.isp.example", 2, 10, "/b.html"));
}

// The selection of several logs given on the command line: the screen it
// leaves under the typed names, and the selection made.
class LogSetSelection : public testing::Test {
 protected:
  LogSetSelection() { dir_.ChangeInto(); }

  // Selects `names` as the command line gives them; returns the lines the
  // selection printed after the echoed names.
  std::string Select(const std::vector<std::string>& names) {
    SelectGivenLogFiles(state_, names);
    const std::string text = screen_.Text();
    const size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(end + 1);
  }

  TempDir dir_;
  ScreenModel screen_{200, 25};  // the typed names on one row
  ProgramState state_{screen_};
};

TEST_F(LogSetSelection, InvalidFileIsNamedAndNothingIsSelected) {
  const std::string log = At("pc1.isp.example", 1, 10, "/");
  dir_.Write("a.log", log);
  dir_.Write("empty.log", "");
  std::filesystem::create_directory(dir_.File("folder"));
  for (const std::string& bad :
       {std::string("missing.log"), std::string("empty.log"),
        std::string("folder"), std::string("b*.log")}) {
    SCOPED_TRACE(bad);
    screen_.Clear();
    state_.CurrentFile = "old.log";
    state_.FileSelected = true;
    EXPECT_EQ(Select({"a.log", bad}), "\n--- File Name Invalid ---\n" + bad);
    EXPECT_EQ(screen_.Pauses().back(), 2000);
    EXPECT_FALSE(state_.FileSelected);
    EXPECT_EQ(state_.CurrentFile, "None");
    EXPECT_TRUE(state_.LogSetNames.empty());
  }
}

TEST_F(LogSetSelection, FilesWithoutTheMarkerAreWarnedOfOnceNamingUpToFive) {
  struct Case {
    int unmarked;
    std::string named;
  };
  const Case cases[] = {
      {0, ""},
      {1, "x1.log"},
      {5, "x1.log, x2.log, x3.log, x4.log, x5.log"},
      {7, "x1.log, x2.log, x3.log, x4.log, x5.log and 2 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unmarked);
    TempDir dir;
    dir.ChangeInto();
    std::vector<std::string> names = {"access.log", "access.log.1"};
    dir.Write("access.log", At("pc1.isp.example", 20, 10, "/"));
    dir.Write("access.log.1", At("pc1.isp.example", 19, 10, "/"));
    for (int i = 1; i <= c.unmarked; ++i) {
      // Oldest first by their rotation: x1.log is read first.
      const std::string name = "x" + std::to_string(i) + ".log";
      dir.Write(name, "no access log here\n");
      names.push_back(name);
    }
    screen_.Clear();
    const size_t pauses = screen_.Pauses().size();
    const std::string shown = Select(names);
    if (c.unmarked == 0) {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(screen_.Pauses().size(), pauses);
    } else {
      EXPECT_EQ(shown, "\n--- Warning File has an Invalid Format ---\n" +
                           c.named + "\n--- Try --log-format (see --help) ---");
      // The warning's pause, then the pause of the line after it.
      ASSERT_EQ(screen_.Pauses().size(), pauses + 2);
      EXPECT_EQ(screen_.Pauses()[pauses], 3000);
      EXPECT_EQ(screen_.Pauses().back(), 2000);
    }
    EXPECT_TRUE(state_.FileSelected);
    // The files without a time come after those with one.
    EXPECT_EQ(state_.CurrentFile,
              (c.unmarked == 0 ? "access.log"
                               : "x" + std::to_string(c.unmarked) + ".log") +
                  " (+" + std::to_string(c.unmarked + 1) + " older)");
    dir_.ChangeInto();
  }
}

}  // namespace
}  // namespace la
