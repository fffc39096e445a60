// The options that choose the records, seen through the commands: a search,
// a report and a clean with options give what they give without options on
// the log filtered beforehand to the chosen records, apart from the label
// after the log's name and the line with the records left out; in every
// format, and across a log set.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/log_convert.h"
#include "select/record_chooser.h"
#include "shell/shell.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

constexpr char kBrowser[] = "Mozilla/5.0 (X11; Linux x86_64; rv:116.0)";
constexpr char kBot[] =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

// A combined-format line.
std::string Line(std::string_view token, std::string_view time,
                 std::string_view path, std::string_view agent = kBrowser) {
  std::string line(token);
  line.append(" - - [").append(time).append("] \"GET ").append(path);
  line.append(" HTTP/1.1\" 200 100 \"-\" \"").append(agent).append("\"\n");
  return line;
}

// The ways of choosing the records the tests take, each by a letter.
select::SelectionOptions Choice(char letter) {
  select::SelectionOptions options;
  switch (letter) {
    case 'A':  // a day as each record writes its time
      options.since = "2024-03-02";
      options.until = "2024-03-03";
      break;
    case 'B':  // the same day in UTC
      options.since = "2024-03-02T00:00:00Z";
      options.until = "2024-03-03T00:00Z";
      break;
    case 'C':
      options.exclude = {"198.51.100.0/24,2001:db8::/32", "*.office.example"};
      break;
    case 'D':
      options.no_bots = true;
      break;
    case 'E':  // the crawler that asked for the robots file first
      options.exclude = {"crawl7.bot.example"};
      options.since = "2024-03-01T12:00+01:00";
      break;
  }
  return options;
}

// A log's line and the letters of the choices that choose its record.
struct ChosenLine {
  std::string line;
  std::string chosen_by;
};

const std::vector<ChosenLine>& Fixture() {
  static const std::vector<ChosenLine> lines = {
      {Line("192.0.2.10", "01/Mar/2024:10:59:59 +0000", "/"), "CD"},
      {Line("192.0.2.10", "01/Mar/2024:23:59:59 +0000", "/a.html"), "CDE"},
      {Line("198.51.100.7", "02/Mar/2024:00:00:00 +0000", "/b.html"), "ABDE"},
      {Line("2001:db8::7", "02/Mar/2024:10:00:00 +0000", "/c.html"), "ABDE"},
      {Line("::ffff:198.51.100.9", "02/Mar/2024:11:00:00 +0000", "/d.html"),
       "ABDE"},
      {Line("pc1.office.example", "02/Mar/2024:12:00:00 +0000", "/e.html"),
       "ABDE"},
      {Line("crawl7.bot.example", "02/Mar/2024:12:30:00 +0000", "/robots.txt",
            kBot),
       "ABC"},
      {Line("crawl7.bot.example", "02/Mar/2024:12:31:00 +0000", "/f.html",
            kBot),
       "ABC"},
      {Line("pc2.home.example", "03/Mar/2024:00:00:00 +0100", "/h.html"),
       "BCDE"},
      {Line("pc3.home.example", "02/Mar/2024:20:00:00 -0500", "/i.html"),
       "ACDE"},
      {Line("192.0.2.99", "03/Mar/2024:09:00:00 +0000", "/robots.txt"), "CDE"},
      {Line("192.0.2.99", "03/Mar/2024:09:01:00 +0000", "/k.html"), "CDE"},
      {Line("pc2.home.example", "03/Mar/2024:10:00:00 +0000", "/l.html"),
       "CDE"},
  };
  return lines;
}

// The fixture's lines, or those the choice `letter` chooses.
std::string FixtureText(char letter = 0, size_t from = 0,
                        size_t to = SIZE_MAX) {
  std::string text;
  for (size_t i = from; i < std::min(to, Fixture().size()); ++i) {
    const ChosenLine& line = Fixture()[i];
    if (letter == 0 || line.chosen_by.find(letter) != std::string::npos) {
      text += line.line;
    }
  }
  return text;
}

// What the commands wrote.
struct Outputs {
  std::string address_search;
  std::string item_search;
  std::string report;
  std::string clean;
  std::string screen;
};

// Writes `files` into a folder of its own, starts the program with them
// (and `letter`'s choice, unless 0) and runs a search for "example", a
// search for "/", a report and a clean into clean.log.
Outputs RunCommands(
    const std::vector<std::pair<std::string, std::string>>& files,
    char letter) {
  TempDir dir;
  dir.ChangeInto();
  std::vector<std::string> names;
  for (const auto& [name, text] : files) {
    dir.Write(name, text);
    names.push_back(name);
  }
  RecordingConsole screen;
  ProgramState state(screen);
  if (letter != 0) {
    std::string error;
    state.Chooser = select::RecordChooser::Make(Choice(letter), 0, &error);
    EXPECT_NE(state.Chooser, nullptr) << error;
    state.SelectionLabel = state.Chooser->Label();
    state.FullRecords = state.Chooser->NeedsFullRecords();
  }
  Outputs out;
  screen.Type("example\n ");
  EXPECT_THROW(CommandLoop(state, names), ProgramEnd);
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
  out.screen = screen.Record();
  return out;
}

// `text` without its first CR LF line (which names the log).
std::string WithoutFirstLine(const std::string& text) {
  const size_t end = text.find("\r\n");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// The records of the fixture a choice leaves out.
std::string LeftOutLine(char letter) {
  const size_t chosen = std::count_if(
      Fixture().begin(), Fixture().end(), [&](const ChosenLine& line) {
        return line.chosen_by.find(letter) != std::string::npos;
      });
  return std::to_string(Fixture().size() - chosen) +
         " records were left out by the options";
}

// Compares the commands with `letter`'s choice on `chosen_from` against the
// commands without options on `filtered`.
void ExpectAsFilteredBeforehand(
    const std::vector<std::pair<std::string, std::string>>& chosen_from,
    const std::string& filtered, char letter) {
  const Outputs chosen = RunCommands(chosen_from, letter);
  const Outputs plain = RunCommands({{"filtered.log", filtered}}, 0);
  EXPECT_EQ(WithoutFirstLine(chosen.address_search),
            WithoutFirstLine(plain.address_search));
  EXPECT_EQ(WithoutFirstLine(chosen.item_search),
            WithoutFirstLine(plain.item_search));
  EXPECT_EQ(WithoutFirstLine(chosen.report), WithoutFirstLine(plain.report));
  EXPECT_FALSE(plain.clean.empty());
  // A W3C log's header gives the date of its first record.
  const auto without_date = [](const std::string& text) {
    return LinesWhere(text, [](std::string_view line) {
      return !line.starts_with("#Date:");
    });
  };
  EXPECT_EQ(without_date(chosen.clean), without_date(plain.clean));
  EXPECT_NE(chosen.screen.find(LeftOutLine(letter)), std::string::npos)
      << chosen.screen;
}

TEST(RecordChoice, CommandsGiveWhatTheLogFilteredBeforehandGives) {
  for (const char letter : std::string("ABCDE")) {
    SCOPED_TRACE(std::string("choice ") + letter);
    ExpectAsFilteredBeforehand({{"access.log", FixtureText()}},
                               FixtureText(letter), letter);
  }
}

TEST(RecordChoice, AcrossALogSet) {
  for (const char letter : std::string("ABCDE")) {
    SCOPED_TRACE(std::string("choice ") + letter);
    ExpectAsFilteredBeforehand({{"access.log.1", FixtureText(0, 0, 6)},
                                {"access.log", FixtureText(0, 6)}},
                               FixtureText(letter), letter);
  }
}

TEST(RecordChoice, InEveryFormat) {
  using convert::Target;
  // The converted logs give every time in UTC: the choices that do not
  // depend on a record's own zone.
  for (const Target target :
       {Target::kVhost, Target::kSyslog, Target::kW3c, Target::kCaddy}) {
    for (const char letter : std::string("BCD")) {
      SCOPED_TRACE(std::string("format ") +
                   std::to_string(static_cast<int>(target)) + ", choice " +
                   letter);
      ExpectAsFilteredBeforehand(
          {{"access.log", convert::ConvertText(FixtureText(), target)}},
          convert::ConvertText(FixtureText(letter), target), letter);
    }
  }
}

TEST(RecordChoice, TheLabelFollowsTheLogsNameOnEveryScreenAndFile) {
  const Outputs out = RunCommands({{"access.log", FixtureText()}}, 'E');
  const std::string label =
      " [since 2024-03-01T12:00+01:00, 1 client excluded]";
  EXPECT_NE(out.screen.find("Current File = access.log" + label),
            std::string::npos);
  EXPECT_NE(out.screen.find("--- Cleaning File access.log" + label + " ---"),
            std::string::npos);
  EXPECT_EQ(SplitCrLf(out.address_search)[0],
            "Search for 'example' in File access.log" + label);
  EXPECT_EQ(SplitCrLf(out.report)[0], "Log for file 'access.log'" + label);
}

// A vhost_combined log of two sites: --host counts one of them; on a log
// that names no hosts, no record is chosen and the status line says so.
TEST(RecordChoice, HostChoosesOneSiteOfTwo) {
  const std::string www = "www.example.com:443 ";
  const std::string blog = "Blog.Example.com:80 ";
  const std::string log =
      www + Line("192.0.2.1", "01/Mar/2024:10:00:00 +0000", "/a.html") + blog +
      Line("192.0.2.2", "01/Mar/2024:10:01:00 +0000", "/b.html") + www +
      Line("192.0.2.3", "01/Mar/2024:10:02:00 +0000", "/c.html") + blog +
      Line("crawl.example", "01/Mar/2024:10:03:00 +0000", "/robots.txt");
  TempDir dir;
  dir.ChangeInto();
  dir.Write("vhost.log", log);
  dir.Write("plain.log", FixtureText());
  RecordingConsole screen;
  ProgramState state(screen);
  select::SelectionOptions options;
  options.host = "blog.example.COM";
  std::string error;
  state.Chooser = select::RecordChooser::Make(options, 0, &error);
  state.SelectionLabel = state.Chooser->Label();
  state.FullRecords = true;
  screen.Type("example\n ");
  EXPECT_THROW(CommandLoop(state, {"vhost.log"}), ProgramEnd);
  const std::string found = dir.Read("stout.txt");
  EXPECT_EQ(found.find("a.html"), std::string::npos) << found;
  EXPECT_NE(found.find("robots.txt"), std::string::npos) << found;
  screen.Type("192.0.2\n ");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  const std::string addresses = dir.Read("stout.txt");
  EXPECT_NE(addresses.find("b.html"), std::string::npos) << addresses;
  EXPECT_EQ(addresses.find("c.html"), std::string::npos) << addresses;
  EXPECT_NE(screen.Record().find("2 records were left out by the options"),
            std::string::npos);
  EXPECT_EQ(screen.Record().find("No record names the virtual host"),
            std::string::npos);

  screen.Type("file\nplain.log\nreport\n ");
  EXPECT_THROW(CommandLoop(state), ProgramEnd);
  EXPECT_NE(screen.Record().find("No record names the virtual host "
                                 "blog.example.com"),
            std::string::npos)
      << screen.Record();
}

// An anonymised log: a client is excluded by the address it carries or by
// its host name.
TEST(RecordChoice, AnonymisedTokensByTheirAddressAndHost) {
  const std::string log = Line("anon-203-0-113-0.isp.example",
                               "01/Mar/2024:10:00:00 +0000", "/a.html") +
                          Line("anon-198-51-100-7.other.example",
                               "01/Mar/2024:10:01:00 +0000", "/b.html") +
                          Line("anon-10-1-2-3.third.example",
                               "01/Mar/2024:10:02:00 +0000", "/c.html") +
                          Line("anon-192-0-2-1.fourth.example",
                               "01/Mar/2024:10:03:00 +0000", "/robots.txt");
  select::SelectionOptions options;
  options.exclude = {"203.0.113.0/24,*.other.example,THIRD.example"};
  TempDir dir;
  dir.ChangeInto();
  dir.Write("anon.log", log);
  RecordingConsole screen;
  ProgramState state(screen);
  std::string error;
  state.Chooser = select::RecordChooser::Make(options, 0, &error);
  screen.Type("/\n ");
  EXPECT_THROW(CommandLoop(state, {"anon.log"}), ProgramEnd);
  const std::string found = dir.Read("stout.txt");
  EXPECT_EQ(found.find("isp.example"), std::string::npos) << found;
  EXPECT_EQ(found.find("other.example"), std::string::npos) << found;
  EXPECT_EQ(found.find("third.example"), std::string::npos) << found;
  EXPECT_NE(found.find("192.0.2.1     fourth.example"), std::string::npos)
      << found;
  EXPECT_NE(screen.Record().find("3 records were left out by the options"),
            std::string::npos);
}

}  // namespace
}  // namespace la

namespace la {
namespace {

// A set of three daily files: those that cannot hold a record of the range,
// by their first records' times, are not read.
TEST(RecordChoice, MembersOutsideTheRangeAreNotRead) {
  const auto day = [](int day) {
    std::string text;
    for (int hour : {10, 16, 23}) {
      char time[40];
      std::snprintf(time, sizeof time, "%02d/Mar/2024:%02d:00:00 +0000", day,
                    hour);
      text += Line("192.0.2." + std::to_string(day), time, "/a.html");
    }
    return text;
  };
  struct Case {
    std::optional<std::string> since;
    std::optional<std::string> until;
    int64_t passed_over;
    int64_t left_out;
  };
  const Case cases[] = {
      // The first file's records all come before the second's first.
      {"2024-03-03T00:00Z", std::nullopt, 1, 3},
      {"2024-03-02T10:00Z", std::nullopt, 0, 3},
      {"2024-03-02T10:00:01Z", std::nullopt, 1, 1},
      // Without a zone, a record's time may be a day apart from UTC.
      {"2024-03-03", std::nullopt, 0, 6},
      {"2024-03-03T12:00:01", std::nullopt, 1, 4},
      // The files from the end of the range on.
      {std::nullopt, "2024-03-02T10:00Z", 2, 0},
      {std::nullopt, "2024-03-02T10:00:01Z", 1, 2},
      {std::nullopt, "2024-03-02", 1, 3},
      {"2024-03-03T00:00Z", "2024-03-03T00:00Z", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since.value_or("-") + " " + c.until.value_or("-"));
    TempDir dir;
    dir.ChangeInto();
    dir.Write("access.log.2", day(1));
    dir.Write("access.log.1", day(2));
    dir.Write("access.log", day(3));
    RecordingConsole screen;
    ProgramState state(screen);
    select::SelectionOptions options;
    options.since = c.since;
    options.until = c.until;
    std::string error;
    state.Chooser = select::RecordChooser::Make(options, 0, &error);
    screen.Type("report\n ");
    EXPECT_THROW(
        CommandLoop(state, {"access.log", "access.log.1", "access.log.2"}),
        ProgramEnd);
    std::string line = std::to_string(c.left_out) +
                       (c.left_out == 1 ? " record was" : " records were") +
                       " left out by the options";
    if (c.passed_over > 0) {
      line += "; " + std::to_string(c.passed_over) +
              (c.passed_over == 1 ? " file of the set was"
                                  : " files of the set were") +
              " not read";
    }
    EXPECT_NE(screen.Record().find(line + "\n"), std::string::npos)
        << screen.Record();
  }
}

}  // namespace
}  // namespace la
