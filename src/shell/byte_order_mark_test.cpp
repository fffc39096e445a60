// Logs that begin with a UTF-8 byte order mark, as the command loop runs
// them: in every format, plain or compressed, alone or as members of a set,
// every command shows and writes what it does for the log without the mark,
// and the clean's copy begins with the mark when the log did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "files/compression.h"
#include "files/input_file.h"
#include "scanner/log_input.h"
#include "shell/shell.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

const std::string kMark(kByteOrderMark);

// One request written in a format: the client, the day of March 2024 and
// the path.
using LineOf = std::string (*)(const std::string& client, int day,
                               const std::string& path);

std::string Day(int day) { return (day < 10 ? "0" : "") + std::to_string(day); }

std::string CommonLine(const std::string& client, int day,
                       const std::string& path) {
  return LogLine(client, Day(day), path);
}

std::string VhostLine(const std::string& client, int day,
                      const std::string& path) {
  return "www.example.com:443 " + LogLine(client, Day(day), path);
}

std::string SyslogLine(const std::string& client, int day,
                       const std::string& path) {
  return "Mar " + std::to_string(day) +
         " 10:00:00 web1 nginx[812]: " + LogLine(client, Day(day), path);
}

std::string W3cLine(const std::string& client, int day,
                    const std::string& path) {
  return "2024-03-" + Day(day) + " 10:00:00 " + client + " " + path + "\n";
}

std::string CaddyLine(const std::string& client, int day,
                      const std::string& path) {
  return "{\"ts\":" + std::to_string(1709200800 + day * 86400) +
         ",\"logger\":\"http.log.access\",\"request\":{\"client_ip\":\"" +
         client + "\",\"uri\":\"" + path + "\"}}\n";
}

struct FormatCase {
  const char* name;
  const char* header;  // the lines before the first record
  LineOf line;
};

const FormatCase kFormats[] = {
    {"common", "", CommonLine},
    {"vhost_combined", "", VhostLine},
    {"syslog", "", SyslogLine},
    {"W3C", "#Software: IIS\n#Fields: date time c-ip cs-uri-stem\n", W3cLine},
    {"Caddy", "", CaddyLine},
};

// A log whose first record is a crawler's, then visitors on several days
// and the crawler again.
std::string LogIn(const FormatCase& format, int first_day = 1) {
  std::string log = format.header;
  log += format.line("198.51.100.7", first_day, "/robots.txt");
  for (int i = 1; i <= 30; ++i) {
    log += format.line("192.0.2." + std::to_string(i), first_day + i % 3,
                       "/p" + std::to_string(i) + ".htm");
  }
  log += format.line("198.51.100.7", first_day + 2, "/p1.htm");
  return log;
}

std::string Stored(const std::string& text, Compression format) {
  if (format == Compression::kNone) return text;
  std::string out;
  Encoder::Make(format)->Encode(text, true, &out);
  return out;
}

// What one run of the command loop showed and wrote.
struct Outcome {
  std::string screens;
  std::string results;  // stout.txt
  std::string report;   // report.txt
  std::string copy;     // copy.log
};

// Writes `files` (name, bytes) into a fresh folder, starts the loop with
// `given` selected and types `keys`; the log is read `way`.
Outcome RunOn(const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::string>& given, const std::string& keys,
              InputFile::Mapping way = InputFile::Mapping::kWherePays) {
  TempDir dir;
  dir.ChangeInto();
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  RecordingConsole console;
  ProgramState state(console);
  LogFile(state).SetMapping(way, size_t{1} << 20);
  console.Type(keys);
  EXPECT_THROW(CommandLoop(state, given), ProgramEnd);  // the keys ran out
  return {console.Record(), dir.Read("stout.txt"), dir.Read("report.txt"),
          dir.Read("copy.log")};
}

// `outcome` with the name `name` written as `shown_as` where it is shown.
Outcome ShownAs(Outcome outcome, const std::string& name,
                const std::string& shown_as) {
  for (std::string* text :
       {&outcome.screens, &outcome.results, &outcome.report}) {
    for (size_t at = text->find(name); at != std::string::npos;
         at = text->find(name, at + shown_as.size())) {
      text->replace(at, name.size(), shown_as);
    }
  }
  return outcome;
}

// The report, a search and the clean (and a report of its copy).
const std::string kCommands[] = {"report\n ", "192.0.2.1\n ", "/p1.htm\n ",
                                 "clean\ncopy.log\nreport\n "};

TEST(ByteOrderMark, IsPassedOverInEveryFormatPlainOrCompressed) {
  struct Form {
    const char* suffix;
    Compression format;
  };
  const Form forms[] = {{"", Compression::kNone},
                        {".gz", Compression::kGzip},
                        {".zst", Compression::kZstd}};
  for (const FormatCase& format : kFormats) {
    const std::string log = LogIn(format);
    for (const std::string& keys : kCommands) {
      const Outcome unmarked = RunOn({{"L.log", log}}, {"L.log"}, keys);
      for (const Form& form : forms) {
        SCOPED_TRACE(std::string(format.name) + form.suffix + ", keys " + keys);
        const std::string name = std::string("L.log") + form.suffix;
        const Outcome marked = ShownAs(
            RunOn({{name, Stored(kMark + log, form.format)}}, {name}, keys),
            name, "L.log");
        EXPECT_EQ(marked.screens, unmarked.screens);
        EXPECT_EQ(marked.results, unmarked.results);
        EXPECT_EQ(marked.report, unmarked.report);
        // The copy begins with the mark, though the first line is left out.
        if (unmarked.copy.empty()) {
          EXPECT_EQ(marked.copy, "");
        } else {
          EXPECT_EQ(marked.copy, kMark + unmarked.copy);
        }
      }
    }
  }
}

TEST(ByteOrderMark, IsPassedOverAtTheStartOfEachMemberOfASet) {
  // Which members begin with the mark, oldest first.
  const std::vector<bool> marks[] = {
      {true, true}, {true, false}, {false, true}};
  for (const FormatCase& format : kFormats) {
    const std::string older = LogIn(format, 1);
    const std::string newer = LogIn(format, 10);
    const std::vector<std::string> given = {"access.log", "access.log.1"};
    for (const std::string& keys : kCommands) {
      const Outcome unmarked =
          RunOn({{"access.log.1", older}, {"access.log", newer}}, given, keys);
      for (const std::vector<bool>& marked_members : marks) {
        SCOPED_TRACE(std::string(format.name) + ", marks " +
                     std::to_string(marked_members[0]) +
                     std::to_string(marked_members[1]) + ", keys " + keys);
        const Outcome marked =
            RunOn({{"access.log.1", (marked_members[0] ? kMark : "") + older},
                   {"access.log", (marked_members[1] ? kMark : "") + newer}},
                  given, keys);
        EXPECT_EQ(marked.screens, unmarked.screens);
        EXPECT_EQ(marked.results, unmarked.results);
        EXPECT_EQ(marked.report, unmarked.report);
        // Only the first member's mark begins the copy; a later member's
        // would stand in its middle.
        EXPECT_EQ(marked.copy, unmarked.copy.empty() || !marked_members[0]
                                   ? unmarked.copy
                                   : kMark + unmarked.copy);
      }
    }
  }
}

TEST(ByteOrderMark, IsPassedOverInALargeLogReadOnTwoThreadsMappedOrRead) {
  // Large enough for the scan's second thread and several windows.
  std::string log;
  for (int day = 1; log.size() < 3'300'000; day = day % 28 + 1) {
    log += LogIn(kFormats[0], day);
  }
  for (const std::string& keys : kCommands) {
    const Outcome unmarked = RunOn({{"L.log", log}}, {"L.log"}, keys);
    for (const InputFile::Mapping way :
         {InputFile::Mapping::kNever, InputFile::Mapping::kAlways}) {
      SCOPED_TRACE(
          std::string(way == InputFile::Mapping::kNever ? "read" : "mapped") +
          ", keys " + keys);
      const Outcome marked =
          RunOn({{"L.log", kMark + log}}, {"L.log"}, keys, way);
      EXPECT_TRUE(marked.screens == unmarked.screens);
      EXPECT_TRUE(marked.results == unmarked.results);
      EXPECT_TRUE(marked.report == unmarked.report);
      EXPECT_TRUE(
          marked.copy ==
          (unmarked.copy.empty() ? std::string() : kMark + unmarked.copy));
    }
  }
}

}  // namespace
}  // namespace la
