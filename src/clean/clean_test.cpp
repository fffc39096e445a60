/*
 * Runs the clean command on logs in a temporary folder and checks the copy, the stored identities,
 * the screen, the pauses and the selected file. CleanWith sets the state the command needs and
 * types the keys before it starts. Tests with several cases build a new screen and ProgramState
 * for each, so that no identity or transcript carries over. KeysAtPromptsScreen keeps the keys for
 * the name prompt, while a plain ScreenModel or XAtLook lets the scan meet them. Expected copies
 * are built beside the log or, for the largest set of crawlers, computed by a slower separate
 * method.
 */
#include "clean/clean.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clean/identity_matcher.h"
#include "console/console.h"
#include "files/compression.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "scanner/log_input.h"
#include "testing/file_size_limit.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The identities a clean stored: TextTable entries 1 to TextTableCount.
std::vector<std::string> IdentitiesOf(const ProgramState& state) {
  // Entry 0 is no identity, so both ends are shifted by one: a count of 2 takes the entries 1 and
  // 2.
  return {state.TextTable.begin() + 1,
          state.TextTable.begin() + 1 + state.TextTableCount};
}

// A selected log in a temporary folder, cleaned with RunClean.
class CleanTest : public testing::Test {
 protected:
  // The tests use relative names such as clean.log, in the command as well as in system calls, so
  // the working folder has to be the temporary one.
  CleanTest() : state_(screen_) { dir_.ChangeInto(); }

  // Selects `log` (written as access.log) and runs the clean command with
  // `keys` waiting on the keyboard.
  void Clean(const std::string& log, const std::string& keys) {
    dir_.Write("access.log", log);
    CleanSelected(keys);
  }
  // For tests that have written access.log and other files themselves and must not have them
  // written again.
  void CleanSelected(const std::string& keys) {
    CleanWith(screen_, state_, keys);
  }
  // Static, with the screen and state passed in, so that a test can run several cases without
  // using the fixture's own. It sets up what RunClean requires: a selected log and the query text
  // "clean". The keys have to be typed first, as RunClean returns only after its prompt has been
  // answered.
  static void CleanWith(ScreenModel& screen, ProgramState& state,
                        const std::string& keys) {
    state.CurrentFile = "access.log";
    state.FileSelected = true;
    state.QueryText = "clean";
    screen.Type(keys);
    RunClean(state);
  }

  std::vector<std::string> Identities() const { return IdentitiesOf(state_); }

  // What the console shows for a clean that wrote `name` after finding
  // `count` crawlers.
  static std::string CleanedTranscript(const std::string& count,
                                       const std::string& name) {
    // `count` carries the blank in front of the number, as in " 2"; the first of the two blanks
    // behind it belongs to the number as the console writes it. The text fits only runs without a
    // report of skipped lines.
    return "\n--- Cleaning File access.log ---\n\n" + count +
           "  Crawlers found\n\nNew File Name " + name +
           "\n\n--- Creating File " + name + " ---\n\n";
  }

  TempDir dir_;
  KeysAtPromptsScreen screen_;
  // Constructed from screen_, which therefore has to be declared before it.
  ProgramState state_;
};

TEST_F(CleanTest, LogWithoutCrawlersAsksNothingAndWritesNothing) {
  // The capital R keeps /Robots.txt from counting as a robots request, so none of the three
  // clients is a crawler.
  const std::string log = LogLine("192.0.2.10", "03", "/") +
                          LogLine("pc7.isp.example", "03", "/Robots.txt") +
                          LogLine("192.0.2.1", "03", "/docs/");
  Clean(log, "clean.log\n");

  EXPECT_EQ(screen_.Transcript(),
            "\n--- Cleaning File access.log ---\n\nNo Crawlers found\n");
  EXPECT_EQ(screen_.Pauses(), std::vector<int>{3000});
  // "clean.log" and its line feed are ten keys.
  EXPECT_EQ(screen_.KeysLeft(), 10u);  // the name was never asked for
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"access.log"});
  EXPECT_EQ(state_.CurrentFile, "access.log");
}

TEST_F(CleanTest, NamedAndNumericCrawlerLinesAreLeftOutByteForByte) {
  for (const std::string eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
    KeysAtPromptsScreen screen;
    ProgramState state(screen);
    const std::string kept =
        LogLine("192.0.2.10", "03", "/", {.ending = eol}) +
        LogLine("192.0.2.100", "03", "/a.html", {.ending = eol}) +
        LogLine("pc7.isp.example", "03", "/docs/",
                {.referrer = "http://bot.example/", .ending = eol});
    const std::string log =
        LogLine("192.0.2.10", "03", "/", {.ending = eol}) +
        LogLine("pc7.bot.example", "03", "/robots.txt", {.ending = eol}) +
        LogLine("192.0.2.1", "03", "/robots.txt?x=1", {.ending = eol}) +
        LogLine("192.0.2.100", "03", "/a.html", {.ending = eol}) +
        LogLine("pc7.bot.example", "03", "/index.html", {.ending = eol}) +
        LogLine("198.51.100.7", "03", "/b.html",
                {.referrer = "http://192.0.2.1/", .ending = eol}) +
        LogLine("pc7.isp.example", "03", "/docs/",
                {.referrer = "http://bot.example/", .ending = eol}) +
        LogLine("192.0.2.1", "03", "/img/robotsarm.htm", {.ending = eol});
    dir_.Write("access.log", log);
    CleanWith(screen, state, "clean.log\n");

    EXPECT_EQ(dir_.Read("clean.log"), kept);
    // The log itself must come through unchanged, as the command writes to another file.
    EXPECT_EQ(dir_.Read("access.log"), log);
    EXPECT_EQ(screen.Transcript(), CleanedTranscript(" 2", "clean.log"));
    EXPECT_TRUE(screen.Pauses().empty());
    EXPECT_EQ(state.TextTableCount, 2);
    // Identities stand in the order of their first robots request, not sorted.
    EXPECT_EQ(state.TextTable[1], "pc7.bot.example");
    EXPECT_EQ(state.TextTable[2], "192.0.2.1");
    EXPECT_EQ(state.CurrentFile, "clean.log");
    EXPECT_TRUE(state.FileSelected);
  }
}

TEST_F(CleanTest, ACaddyCrawlerIsLeftOutHoweverItsAddressIsWritten) {
  const auto caddy = [](const std::string& client, const std::string& uri) {
    return "{\"ts\":1696932000,\"logger\":\"http.log.access\",\"request\":{"
           "\"client_ip\":\"" +
           client + "\",\"uri\":\"" + uri + "\"}}\n";
  };
  const std::string kept = caddy("192.0.2.10", "/a.htm") +
                           caddy("198.51.100.70", "/b.htm") +
                           caddy("192.0.2.\\u0031", "/c.htm");
  const struct {
    const char* what;
    std::string robots_client;
    std::string other_client;
  } cases[] = {
      {"robots request escaped", "198.51.100.\\u0037", "198.51.100.7"},
      {"other request escaped", "198.51.100.7", "198.51.100.\\u0037"},
      {"both escaped, differently", "\\u0031\\u0039\\u0038.51.100.7",
       "198.51.100.\\u0037"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeysAtPromptsScreen screen;
    ProgramState state(screen);
    const std::string log =
        caddy(c.robots_client, "/robots.txt") + caddy("192.0.2.10", "/a.htm") +
        caddy(c.other_client, "/index.html") +
        caddy("198.51.100.70", "/b.htm") + caddy("192.0.2.\\u0031", "/c.htm");
    dir_.Write("access.log", log);
    CleanWith(screen, state, "clean.log\n");
    EXPECT_EQ(screen.Transcript(), CleanedTranscript(" 1", "clean.log"));
    // The identity is stored decoded, whichever way the robots request wrote it.
    EXPECT_EQ(IdentitiesOf(state), std::vector<std::string>{"198.51.100.7"});
    EXPECT_EQ(dir_.Read("clean.log"), kept);
  }
}

TEST_F(CleanTest, IdentitiesAreStoredInOrderUnlessAWholeWordCoversThem) {
  struct Case {
    std::vector<std::string> robots_tokens;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {{"192.0.2.1", "192.0.2.10"}, {"192.0.2.1", "192.0.2.10"}},
      {{"192.0.2.10", "192.0.2.1"}, {"192.0.2.10", "192.0.2.1"}},
      {{"bot.example", "pc7.bot.example"}, {"bot.example"}},
      {{"pc7.bot.example", "bot.example"}, {"pc7.bot.example", "bot.example"}},
      {{"pc7.bot.example", "pc7.bot.example", "pc7.bot.example"},
       {"pc7.bot.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.robots_tokens));
    KeysAtPromptsScreen screen;
    ProgramState state(screen);
    // This address begins with both numeric identities of the first cases, so a match on mere
    // beginnings would remove it.
    std::string log = LogLine("192.0.2.100", "03", "/");
    for (const std::string& token : c.robots_tokens) {
      log += LogLine(token, "03", "/robots.txt");
    }
    dir_.Write("access.log", log);
    CleanWith(screen, state, "clean.log\n");

    EXPECT_EQ(IdentitiesOf(state), c.stored);
    // Only the visitor 192.0.2.100 is no crawler.
    EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.100", "03", "/"));
  }
}

TEST_F(CleanTest, AnonymisedClientWithANumericAddressIsItsOwnCrawler) {
  struct Line {
    std::string token;
    std::string path;
    bool crawler;       // left out of the copy
    size_t length = 0;  // the line's length when not 0
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::string> stored;
  };
  // The first case would lose its visitors at isp.example if the host part alone were the
  // identity. In the third, 203-0-113-1 is followed by a 0 in the visitor's token, so it is no
  // whole word there. The two lines of 500 bytes in the last case put the anonymised records 1000
  // bytes into the log, and identities of both kinds end up in one table.
  const Case cases[] = {
      {"other clients of the provider stay",
       {{"anon-203-0-113-0.isp.example", "/robots.txt", true},
        {"anon-198-51-100-7.isp.example", "/", false},
        {"anon-203-0-113-0.isp.example", "/a.html", true},
        {"anon-198-51-100-9.isp.example", "/a.htm", false},
        {"anon-198-51-100-8.other.example", "/", false}},
       {"203-0-113-0.isp.example"}},
      {"two crawlers of one provider",
       {{"anon-203-0-113-0.isp.example", "/robots.txt", true},
        {"anon-203-0-113-5.isp.example", "/robots.txt", true},
        {"anon-203-0-113-7.isp.example", "/", false},
        {"anon-203-0-113-5.isp.example", "/a.html", true}},
       {"203-0-113-0.isp.example", "203-0-113-5.isp.example"}},
      {"an address part that begins another one",
       {{"anon-203-0-113-1.isp.example", "/robots.txt", true},
        {"anon-203-0-113-10.isp.example", "/", false},
        {"anon-203-0-113-1.isp.example", "/", true}},
       {"203-0-113-1.isp.example"}},
      {"a named address part is the host the decision made",
       {{"anon-dsl-pool.isp.example", "/robots.txt", false},
        {"anon-dsl-pool.isp.example", "/", false},
        {"anon-203-0-113-1.isp.example", "/", false}},
       {"dsl.pool"}},
      {"a log that turns anonymised at its second block",
       {{"192.0.2.1", "/robots.txt", true, 500},
        {"192.0.2.10", "/", false, 500},
        {"anon-203-0-113-0.isp.example", "/robots.txt", true},
        {"anon-198-51-100-7.isp.example", "/", false},
        {"anon-203-0-113-0.isp.example", "/a.html", true}},
       {"192.0.2.1", "203-0-113-0.isp.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeysAtPromptsScreen screen;
    ProgramState state(screen);
    std::string log;
    std::string kept;
    for (const Line& line : c.lines) {
      const std::string text =
          line.length == 0
              ? LogLine(line.token, "03", line.path)
              : LogLineOfLength(line.token, "03", line.path, line.length);
      log += text;
      // The expected copy takes the same text as the log, so a kept line has to come back byte for
      // byte and in its place.
      if (!line.crawler) kept += text;
    }
    dir_.Write("access.log", log);
    CleanWith(screen, state, "clean.log\n");

    EXPECT_EQ(IdentitiesOf(state), c.stored);
    EXPECT_EQ(dir_.Read("clean.log"), kept);
  }
}

TEST_F(CleanTest, EmptyIdentityIsNeverStored) {
  // A line that begins with a space has an empty first token.
  const std::string log = " " + LogLine("192.0.2.5", "03", "/robots.txt") +
                          LogLine("192.0.2.10", "03", "/") +
                          LogLine("pc7.bot.example", "03", "/robots.txt") +
                          LogLine("192.0.2.11", "03", "/");
  // The first client asks for robots.txt, but its identity is empty. Stored, it would cover the
  // other lines too; left out, its own line stays and the named crawler after it is still found.
  Clean(log, "clean.log\n");

  EXPECT_EQ(Identities(), std::vector<std::string>{"pc7.bot.example"});
  EXPECT_EQ(dir_.Read("clean.log"),
            " " + LogLine("192.0.2.5", "03", "/robots.txt") +
                LogLine("192.0.2.10", "03", "/") +
                LogLine("192.0.2.11", "03", "/"));
}

// The identities a clean stores, the naive way: each one found is kept
// unless a kept one occurs in it as a whole word.
std::vector<std::string> NaiveStored(const std::vector<std::string>& found) {
  // Compares each new identity with the whole list, which is slow but plain enough to check the
  // crawler set against.
  std::vector<std::string> stored;
  for (const std::string& identity : found) {
    bool covered = false;
    for (const std::string& s : stored) {
      // The stored text is looked for inside the new one. Swapping the arguments would drop
      // bot.example after pc7.bot.example, though the shorter name covers more lines.
      if (ContainsWord(identity, s)) {
        covered = true;
        break;
      }
    }
    if (!covered) stored.push_back(identity);
  }
  return stored;
}

// The clean of `log` by looking up every stretch of a line that could be a
// whole word in a set of the identities: a way apart from the matcher's.
std::string CleanByLookUp(const std::string& log,
                          const std::vector<std::string>& identities) {
  // std::less<> lets the set be searched with a string_view, so no string is built for each
  // stretch of a line.
  const std::set<std::string, std::less<>> set(identities.begin(),
                                               identities.end());
  // No stretch longer than the longest identity can be in the set, which bounds the inner loop.
  size_t longest = 0;
  for (const std::string& id : identities)
    longest = std::max(longest, id.size());
  auto word_byte = [](char c) {
    // A plain char may be negative, so it is cast before the test.
    return IsWordByte(static_cast<unsigned char>(c));
  };
  return LinesWhere(log, [&](std::string_view line) {
    // A stretch may start at the line's first byte or after a byte that is no word byte, and end
    // at the line's end or before such a byte. In "ah5.bot.example" nothing can start at the "h",
    // as the "a" before it is a word byte, so h5.bot.example is not found.
    for (size_t from = 0; from < line.size(); ++from) {
      if (from > 0 && word_byte(line[from - 1])) continue;
      for (size_t to = from + 1; to <= std::min(line.size(), from + longest);
           ++to) {
        if (to < line.size() && word_byte(line[to])) continue;
        // False drops the line; one identity anywhere in it is enough, in the referrer as much as
        // in the client.
        if (set.count(line.substr(from, to - from)) != 0) return false;
      }
    }
    return true;
  });
}

TEST_F(CleanTest, MoreThanTenThousandCrawlersAreAllFoundAndLeftOut) {
  // A fixed seed repeats the same log on each run, so that a failure can be studied.
  std::mt19937 random(3);
  std::vector<std::string> robots;  // the tokens of the robots records
  // Numeric crawlers, among them addresses that begin others (.7 and .77).
  for (int i = 0; i < 9000; ++i) {
    robots.push_back("10." + std::to_string(i / 200) + "." +
                     std::to_string(i % 200) + (i % 3 == 0 ? ".77" : ".7"));
  }
  // Named crawlers, a third of them with a longer name that holds theirs as
  // a whole word: covered when it comes after, stored when it comes first.
  for (int i = 0; i < 1800; ++i) {
    const std::string name = "h" + std::to_string(i) + ".bot.example";
    robots.push_back(name);
    // Adds 600 longer names, for i = 0, 3, 6 and so on. How many are stored depends on the shuffle
    // below.
    if (i % 3 == 0) robots.push_back("pc" + std::to_string(i % 7) + "." + name);
  }
  std::shuffle(robots.begin(), robots.end(), random);

  auto some_visitor = [&]() -> std::string {
    // Mixes crawlers with near misses. Addresses ending in 0 to 79 meet .7 and .77 but also .70;
    // names from h1800 up are no crawlers; a name with ".net" behind it still holds the crawler's
    // name as a whole word; and "ah" before the number does not.
    switch (random() % 4) {
      case 0:
        return "10." + std::to_string(random() % 50) + "." +
               std::to_string(random() % 200) + "." +
               std::to_string(random() % 80);
      case 1:
        return "h" + std::to_string(random() % 2500) + ".bot.example" +
               (random() % 2 == 0 ? ".net" : "");
      case 2:
        return "ah" + std::to_string(random() % 1800) + ".bot.example";
      default:
        // A crawler's own token, which may come before its robots request in the log. Such a line
        // must go too, so the copy cannot be decided while the scan is still finding crawlers.
        return robots[random() % robots.size()];
    }
  };
  std::string log;
  size_t next = 0;
  // Ends once each robots token has been used. They are taken in shuffled order, the same order in
  // which NaiveStored goes through them below.
  while (next < robots.size()) {
    if (random() % 3 == 0) {
      log += LogLine(robots[next++], "03", "/robots.txt");
    } else {
      // About one line in five has a second client name in its referrer, so a visitor's line may
      // have to go because of that field alone.
      log += LogLine(
          some_visitor(), "03", "/a.html",
          {.referrer =
               random() % 5 == 0 ? "http://" + some_visitor() + "/" : "-"});
    }
  }
  Clean(log, "clean.log\n");

  const std::vector<std::string> stored = NaiveStored(robots);
  // At least 9000 + 1800 are stored whatever the shuffle gives: no address covers another, and no
  // longer name occurs in a short one.
  ASSERT_GT(stored.size(), 10000u);
  EXPECT_EQ(Identities(), stored);
  EXPECT_NE(screen_.Transcript().find("\n " + std::to_string(stored.size()) +
                                      "  Crawlers found\n"),
            std::string::npos);
  const std::string copy = dir_.Read("clean.log");
  const std::string expected = CleanByLookUp(log, stored);
  EXPECT_EQ(copy.size(), expected.size());
  // Compared as a truth value after the sizes, so that a failure does not print two very large
  // texts.
  EXPECT_TRUE(copy == expected);
}

TEST_F(CleanTest, UnusableNameWritesNothingAndKeepsTheSelectedLog) {
  struct Case {
    std::string typed;
    std::string why;
  };
  // Three of the names reach the log by another spelling, a hard link or a symbolic link.
  // Comparing the typed name with "access.log" would miss them, and the log would be replaced by
  // its own copy.
  const Case cases[] = {
      {"", "No File Name - nothing written"},
      {"./access.log", "./access.log is the Log File - nothing written"},
      {"hard.log", "hard.log is the Log File - nothing written"},
      {"soft.log", "soft.log is the Log File - nothing written"},
      {"missing/clean.log",
       "Cannot create missing/clean.log: No such file or directory"},
  };
  const std::string log = LogLine("pc7.bot.example", "03", "/robots.txt") +
                          LogLine("192.0.2.10", "03", "/");
  dir_.Write("access.log", log);
  ASSERT_EQ(::link("access.log", "hard.log"), 0);
  ASSERT_EQ(::symlink("access.log", "soft.log"), 0);
  // Taken after the links are made, so that the comparison below finds any file a refused clean
  // leaves behind.
  const std::set<std::string> files = dir_.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    KeysAtPromptsScreen screen;
    ProgramState state(screen);
    CleanWith(screen, state, c.typed + "\n");

    // The "Creating File" line appears even for a refused name, because the name is judged after
    // that line is shown.
    EXPECT_EQ(screen.Transcript(),
              CleanedTranscript(" 1", c.typed) + "\n--- " + c.why + " ---\n");
    EXPECT_EQ(screen.Pauses(), std::vector<int>{3000});
    EXPECT_EQ(dir_.Read("access.log"), log);
    EXPECT_EQ(dir_.Names(), files);
    EXPECT_EQ(state.CurrentFile, "access.log");
  }
}

TEST_F(CleanTest, ExistingFileIsReplacedByTheFinishedCopy) {
  // If the old file were overwritten without being cut, the end of this longer text would remain
  // behind the copy.
  dir_.Write("clean.log", "an older file, longer than the copy will be\n");
  Clean(LogLine("pc7.bot.example", "03", "/robots.txt") +
            LogLine("192.0.2.10", "03", "/"),
        "clean.log\n");

  EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.10", "03", "/"));
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"access.log", "clean.log"}));
  EXPECT_EQ(state_.CurrentFile, "clean.log");
}

TEST_F(CleanTest, FailedWriteLeavesTheExistingFileAsItWas) {
  std::string log = LogLine("pc7.bot.example", "03", "/robots.txt");
  // Enough kept lines to take the copy past the limit of 512 bytes set below.
  for (int i = 0; i < 20; ++i) log += LogLine("192.0.2.10", "03", "/");
  dir_.Write("access.log", log);
  dir_.Write("clean.log", "previous\n");

  {
    // Set after both files are written, as the log itself would exceed it, and confined to this
    // block so that the checks run without it.
    FileSizeLimit limit(512);
    CleanSelected("clean.log\n");
  }

  EXPECT_EQ(dir_.Read("clean.log"), "previous\n");
  // The unfinished copy must be gone as well, so the folder holds the same two files as before.
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"access.log", "clean.log"}));
  EXPECT_EQ(state_.CurrentFile, "access.log");
  EXPECT_NE(screen_.Transcript().find(
                "\n--- Cannot write clean.log: File too large - nothing "
                "written ---\n"),
            std::string::npos);
}

TEST_F(CleanTest, KeyXEndsTheProgramDuringTheScan) {
  const std::string log = LogLine("pc7.bot.example", "03", "/robots.txt") +
                          LogLine("192.0.2.10", "03", "/") +
                          LogLine("192.0.2.11", "03", "/") +
                          LogLine("192.0.2.12", "03", "/");
  dir_.Write("access.log", log);
  // A plain ScreenModel, as the keys have to reach the scan and not wait for a prompt.
  ScreenModel screen;
  ProgramState state(screen);
  try {
    // The scan takes one key at a time: "a" and the capital "X" are dropped, and the small "x"
    // ends the program. The log has four records, enough to reach the third key.
    CleanWith(screen, state, "aXx");
    FAIL() << "the program did not end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(screen.KeysLeft(), 0u);
  // RunClean closes the log before it passes ProgramEnd on, so nothing remains open for the
  // caller.
  EXPECT_FALSE(LogFile(state).IsOpen());
  EXPECT_EQ(screen.Transcript(), "\n--- Cleaning File access.log ---\n");
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"access.log"});
}

// A keyboard on which "x" is pressed just before the `at`-th look for a key,
// and nothing else; it counts the looks.
class XAtLook : public ScreenModel {
 public:
  explicit XAtLook(int at) : at_(at) {}
  std::optional<Key> PollKey() override {
    // Equal for a single look, so the key is pressed once; the looks after it are still counted
    // and would show a scan that went on.
    if (++looks != at_) return std::nullopt;
    return Key{Key::kCharacter, 'x'};
  }
  int looks = 0;

 private:
  int at_;
};

TEST_F(CleanTest, KeyXEndsTheScanOfALargeLogWithOrWithoutLineFeeds) {
  // Logs large enough to be read in many pieces; from 3 MB on, the scan
  // reads ahead on a second thread, which must be stopped before the log is
  // closed. Without a line feed the log is one endless record, so the key
  // can only be looked for between reads.
  std::string records;
  // Grows past 4,000,000 bytes, above the size from which two threads read.
  for (int line = 0; records.size() < 4'000'000; ++line) {
    records +=
        LogLine("192.0.2." + std::to_string(line % 250), "03", "/a.html");
  }
  struct Case {
    const char* name;
    std::string log;
  } cases[] = {
      {"records, two threads", records},
      {"no line feed, one thread", std::string(2'000'000, 'a')},
      {"no line feed, two threads", std::string(4'000'000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("access.log", c.log);
    // The third look comes when the scan is already under way, so the key interrupts a running
    // read and not the start.
    XAtLook screen(3);
    ProgramState state(screen);
    // Differs from the status of a normal end, so a clean that returns without ProgramEnd fails
    // the check for 0.
    int status = -1;
    try {
      CleanWith(screen, state, "");
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen.looks, 3);  // none after the "x"
    EXPECT_FALSE(LogFile(state).IsOpen());
    EXPECT_EQ(screen.Transcript(), "\n--- Cleaning File access.log ---\n");
    EXPECT_EQ(dir_.Names(), std::set<std::string>{"access.log"});
  }
}

TEST_F(CleanTest, OtherKeysDuringTheScanAreTakenWithoutEffect) {
  // Three records take the three keys; the name typed after them is read.
  const std::string log = LogLine("pc7.bot.example", "03", "/robots.txt") +
                          LogLine("192.0.2.10", "03", "/") +
                          LogLine("192.0.2.11", "03", "/");
  dir_.Write("access.log", log);
  ScreenModel screen;
  ProgramState state(screen);
  // "X", "!" and "a" go to the three records. A fourth look during the scan would take the "c" and
  // leave "lean.log" as the name, so the test also fixes the number of looks for a small log.
  CleanWith(screen, state, "X!aclean.log\n");

  EXPECT_EQ(state.NewFileName, "clean.log");
  EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.10", "03", "/") +
                                        LogLine("192.0.2.11", "03", "/"));
}

// Changes the log once the scan is over, as the name of the copy is asked.
class ChangesTheLogAfterTheScan : public KeysAtPromptsScreen {
 public:
  explicit ChangesTheLogAfterTheScan(std::function<void()> change)
      : change_(std::move(change)) {}
  Key ReadKey() override {
    // The scan looks for keys with PollKey, so the first ReadKey is the one for the name, when the
    // scan has ended and the copy has not begun. Clearing change_ keeps the later keys of the name
    // from repeating the change.
    if (change_) {
      change_();
      change_ = nullptr;
    }
    return KeysAtPromptsScreen::ReadKey();
  }

 private:
  std::function<void()> change_;
};

TEST_F(CleanTest, CopyIsOfTheLogAsScannedOrNotWrittenAtAll) {
  // A log of several reads; lines of 125 bytes, every tenth a crawler's.
  std::string log =
      LogLineOfLength("pc7.bot.example", "03", "/robots.txt", 125);
  std::string kept;  // the clean copy of the log
  for (int line = 1; line < 30000; ++line) {
    const bool crawler = line % 10 == 0;
    const std::string text = LogLineOfLength(
        crawler ? "pc7.bot.example" : "192.0.2.10", "03", "/", 125);
    log += text;
    if (!crawler) kept += text;
  }
  const std::string other = LogLine("192.0.2.99", "03", "/other.html");
  struct Case {
    const char* name;
    std::function<void()> change;  // done while the name is asked for
    bool written;
  };
  const Case cases[] = {
      {"grown",
       [&] {
         // The late line is a visitor's, yet it must not appear in the copy, which ends at the
         // length the scan measured.
         dir_.Write("access.log", log + LogLine("192.0.2.10", "03", "/late"));
       },
       true},
      {"shrunk within a line",
       [&] { std::filesystem::resize_file("access.log", log.size() / 2 + 7); },
       false},
      {"shrunk to a read's length",
       [&] { std::filesystem::resize_file("access.log", size_t{1} << 20); },
       false},
      {"emptied", [&] { std::filesystem::resize_file("access.log", 0); },
       false},
      {"renamed over",
       [&] {
         // The scanned file can still be read in full through the open handle, so the refusal has
         // to come from the name, which now denotes another file. The case "removed" is alike,
         // with a name that denotes none.
         dir_.Write("other.log", log + other);
         std::filesystem::rename(dir_.Path() + "/other.log",
                                 dir_.Path() + "/access.log");
       },
       false},
      {"removed", [&] { std::filesystem::remove("access.log"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written anew for each case, as the case before has changed the log and may
    // have replaced clean.log.
    dir_.Write("access.log", log);
    dir_.Write("clean.log", "previous\n");
    ChangesTheLogAfterTheScan screen(c.change);
    ProgramState state(screen);
    CleanWith(screen, state, "clean.log\n");

    // Checked for both outcomes, as the log has to be closed whether the copy was written or
    // refused.
    EXPECT_FALSE(LogFile(state).IsOpen());
    if (c.written) {
      const std::string copy = dir_.Read("clean.log");
      EXPECT_EQ(copy.size(), kept.size());
      EXPECT_TRUE(copy == kept);
      EXPECT_EQ(state.CurrentFile, "clean.log");
    } else {
      // The old content has to survive a copy that was already under way when the change was
      // noticed.
      EXPECT_EQ(dir_.Read("clean.log"), "previous\n");
      EXPECT_EQ(state.CurrentFile, "access.log");
      EXPECT_NE(screen.Transcript().find(
                    "\n--- access.log changed while it was read ---\n"),
                std::string::npos)
          << screen.Transcript();
      EXPECT_EQ(screen.Pauses(), std::vector<int>{3000});
    }
    // access.log is missing in the case "removed", so the expected names are taken from the folder
    // as it is. A leftover of an unfinished copy would appear as an extra name.
    std::set<std::string> files = {"clean.log"};
    if (std::filesystem::exists("access.log")) files.insert("access.log");
    EXPECT_EQ(dir_.Names(), files);
  }
}

// A log of one crawler's request and one visitor's.
std::string CrawlerAndVisitorLog() {
  return LogLine("pc7.bot.example", "03", "/robots.txt") +
         LogLine("192.0.2.10", "03", "/");
}

// The clean as a command: what the shell shows as the current file after it.
TEST_F(CleanTest, CleanedCopyIsTheCurrentFileAfterward) {
  Clean(CrawlerAndVisitorLog(), "clean.log\n");

  EXPECT_EQ(state_.CurrentFile, "clean.log");
  EXPECT_TRUE(state_.FileSelected);
  EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.10", "03", "/"));
}

TEST_F(CleanTest, RefusedNameLeavesTheLogSelected) {
  // The name leads to the log itself by another spelling, so the copy is refused and the selection
  // stays.
  Clean(CrawlerAndVisitorLog(), "./access.log\n");

  EXPECT_EQ(state_.CurrentFile, "access.log");
  EXPECT_TRUE(state_.FileSelected);
}

}  // namespace
}  // namespace la
