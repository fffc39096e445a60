#include "clean/crawler_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "clean/identity_matcher.h"
#include "clean/read_ahead.h"
#include "files/compression.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A log in a temporary folder, copied without the lines of the identities
// given, as the clean copies it once its scan has found them.
class CrawlerCopyTest : public testing::Test {
 protected:
  CrawlerCopyTest() : state_(screen_) { dir_.ChangeInto(); }

  // Copies access.log, whose bytes read as `log`, to `name` (compressed as
  // the name asks) without the lines that hold one of `identities`.
  void Copy(const std::string& log, const std::vector<std::string>& identities,
            const std::string& name = "clean.log",
            formats::LogFormat format = formats::LogFormat::kNative) {
    InputFile input;
    std::string error;
    ASSERT_TRUE(input.Open("access.log", &error)) << error;
    OutputFile copy;
    ASSERT_TRUE(copy.CreateReplacing(name)) << copy.ErrorText();
    copy.CompressAs(CompressionForName(name));
    const IdentityMatcher matcher(
        std::vector<std::string_view>(identities.begin(), identities.end()));
    state_.FileLength = static_cast<int64_t>(log.size());
    CopyWithoutCrawlers(state_, input, copy, matcher, format);
    EXPECT_TRUE(input.FinishPass(state_.FileLength)) << input.FailureText();
    EXPECT_TRUE(copy.Close()) << copy.ErrorText();
  }

  // Copies `log`, written as access.log, and expects the naive clean.
  void ExpectTheNaiveClean(const std::string& log,
                           const std::vector<std::string>& identities);

  TempDir dir_;
  ScreenModel screen_;
  ProgramState state_;
};

TEST_F(CrawlerCopyTest, LastLineWithoutLineFeedIsNeverCopied) {
  for (const std::string last_token : {"192.0.2.10", "pc7.bot.example"}) {
    SCOPED_TRACE(last_token);
    const std::string log =
        LogLine("pc7.bot.example", "03", "/robots.txt") +
        LogLine("192.0.2.11", "03", "/") +
        LogLine(last_token, "03", "/a.html", {.ending = ""});
    dir_.Write("access.log", log);
    Copy(log, {"pc7.bot.example"});
    EXPECT_EQ(dir_.Read("clean.log"), LogLine("192.0.2.11", "03", "/"));
  }
}

TEST_F(CrawlerCopyTest, MarksLinesWhoseLineFeedIsAtAMultipleOf1000) {
  // 12 lines of 125 bytes: the 8th ends at byte 1000, the 12th at 1500.
  for (const std::string eighth : {"192.0.2.10", "pc7.bot.example"}) {
    SCOPED_TRACE("8th line of " + eighth);
    std::string log =
        LogLineOfLength("pc7.bot.example", "03", "/robots.txt", 125);
    for (int line = 2; line <= 12; ++line) {
      log += LogLineOfLength(line == 8 ? eighth : "192.0.2.10", "03", "/", 125);
    }
    ASSERT_EQ(log.size(), 1500u);
    dir_.Write("access.log", log);
    screen_.Clear();
    Copy(log, {"pc7.bot.example"});
    EXPECT_EQ(screen_.Transcript(), ">");
  }
}

// The naive clean: every complete line tried against every identity.
std::string NaiveClean(const std::string& log,
                       const std::vector<std::string>& identities) {
  return LinesWhere(log, [&](std::string_view line) {
    for (const std::string& id : identities) {
      if (ContainsWord(line, id)) return false;
    }
    return true;
  });
}

void CrawlerCopyTest::ExpectTheNaiveClean(
    const std::string& log, const std::vector<std::string>& identities) {
  dir_.Write("access.log", log);
  Copy(log, identities);
  const std::string copy = dir_.Read("clean.log");
  const std::string expected = NaiveClean(log, identities);
  EXPECT_EQ(copy.size(), expected.size());  // the short message on a failure
  EXPECT_TRUE(copy == expected);
}

TEST_F(CrawlerCopyTest, LinesLongerThanTheReadBufferAreCopiedOrLeftOutWhole) {
  // Lines of up to 3 MiB, some with an identity at their very end or at a
  // random place, so identities cross the copy's reads at many offsets.
  std::mt19937 random(7);
  const std::vector<std::string> crawlers = {"pc7.bot.example", "192.0.2.1"};
  std::string log;
  for (const std::string& crawler : crawlers) {
    log += LogLine(crawler, "03", "/robots.txt");
  }
  std::uniform_int_distribution<size_t> length(0, 3 << 20);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int line = 0; line < 12; ++line) {
    std::string filler(length(random), 'a');
    for (size_t i = 7; i < filler.size(); i += 97) filler[i] = '.';
    const int k = kind(random);
    std::string text;
    if (k == 0) {
      text = filler + " pc7.bot.example";  // at the very end
    } else if (k == 1) {
      const size_t at =
          std::uniform_int_distribution<size_t>(0, filler.size())(random);
      text = filler.substr(0, at) + "/192.0.2.1/" + filler.substr(at);
    } else if (k == 2) {
      text = filler + ".192.0.2.10";  // no whole word: kept
    } else {
      text = filler;
    }
    log += LogLine("192.0.2.10", "03", "/", {.referrer = text});
  }
  // Near-misses packed so tightly that some cross every read: the byte
  // before or after each one joins it to a word.
  std::string near_misses;
  for (int i = 0; i < 300000; ++i) near_misses += "a192.0.2.1";
  log += LogLine("192.0.2.10", "03", "/", {.referrer = near_misses});
  log += LogLine("192.0.2.10", "03", "/",
                 {.referrer = near_misses + " 192.0.2.1"});
  near_misses.clear();
  for (int i = 0; i < 300000; ++i) near_misses += "192.0.2.1b";
  log += LogLine("192.0.2.10", "03", "/", {.referrer = near_misses});
  log += std::string(2 << 20, 'b');  // a long last line without line feed
  ExpectTheNaiveClean(log, crawlers);
}

TEST_F(CrawlerCopyTest, IdentityAcrossTwoReadsOfALongLineIsFoundWhole) {
  // A line too long to carry over whole into the second read, with an
  // identity (or its bytes joined to a word) at every offset across the end
  // of the first read: the matcher must see the bytes before the read's end.
  const std::string id = "192.0.2.1";
  const std::string kept = LogLine("192.0.2.11", "03", "/");
  const std::string marked =
      LogLine("192.0.2.10", "03", "/", {.referrer = "@"});
  const size_t marker = marked.find('@');
  for (size_t start = kPieceBytes - id.size() - 2; start <= kPieceBytes + 1;
       ++start) {
    for (const std::string before : {" ", "a"}) {
      SCOPED_TRACE(std::to_string(start) + " after \"" + before + "\"");
      std::string line = marked;
      const std::string filler(start - marker - before.size(), 'f');
      line.replace(marker, 1, filler + before + id + "/");
      ASSERT_EQ(line.find(id, marker), start);
      const std::string log = line + kept;
      dir_.Write("access.log", log);
      Copy(log, {id});
      EXPECT_TRUE(dir_.Read("clean.log") == (before == " " ? kept : log));
    }
  }
}

TEST_F(CrawlerCopyTest, ManyShortLinesAreDecidedAlikeWhereverTheyFall) {
  // Several pieces of the copy's reads, with lines of all lengths from a lone
  // line feed to well past the carry-over, so that crawler lines and kept
  // lines fall on every kind of boundary inside and between the reads.
  std::mt19937 random(11);
  const std::vector<std::string> crawlers = {"pc7.bot.example", "192.0.2.1"};
  std::string log;
  for (const std::string& crawler : crawlers) {
    log += LogLine(crawler, "03", "/robots.txt");
  }
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<size_t> filler(0, 400);
  while (log.size() < (size_t{7} << 20)) {
    const int k = kind(random);
    if (k == 0) {
      log += "\n";
    } else if (k == 1) {
      log += LogLine("192.0.2.1", "03", "/a.html");
    } else if (k == 2) {
      log += LogLine(
          "192.0.2.10", "03", "/",
          {.referrer = std::string(filler(random), 'r') + " pc7.bot.example"});
    } else if (k == 3 && random() % 50 == 0) {
      log += LogLine("192.0.2.10", "03", "/",
                     {.referrer = std::string(200 << 10, 'q') +
                                  (random() % 2 == 0 ? " 192.0.2.1" : "")});
    } else {
      log += LogLine("192.0.2.10", "03", "/b.html",
                     {.referrer = std::string(filler(random), 'k')});
    }
  }
  log += LogLine("192.0.2.1", "03", "/", {.ending = ""});
  ExpectTheNaiveClean(log, crawlers);
}

TEST_F(CrawlerCopyTest, ALongLineOfACompressedCopyIsLeftOutOrKeptWhole) {
  // Lines several times longer than a compressed copy holds back, one with
  // an identity near its end and one without, in a gzip log and a gzip copy.
  const std::vector<std::string> crawlers = {"pc7.bot.example"};
  const std::string filler(5 * OutputFile::kHeldLineBytes, 'a');
  const std::string log =
      LogLine("pc7.bot.example", "03", "/robots.txt") +
      LogLine("192.0.2.10", "03", "/a.html") +
      LogLine("192.0.2.10", "03", "/",
              {.referrer = filler + " pc7.bot.example " + filler}) +
      LogLine("192.0.2.10", "03", "/",
              {.referrer = filler + filler + " pc7.bot.example"}) +
      LogLine("192.0.2.11", "03", "/b.html") +
      LogLine("192.0.2.12", "03", "/", {.referrer = filler + filler}) +
      LogLine("192.0.2.13", "03", "/c.html");
  std::string compressed;
  Encoder::Make(Compression::kGzip)->Encode(log, true, &compressed);
  dir_.Write("access.log", compressed);
  Copy(log, crawlers, "clean.log.gz");

  InputFile copy;
  std::string error;
  ASSERT_TRUE(copy.Open("clean.log.gz", &error)) << error;
  EXPECT_EQ(copy.GetCompression(), Compression::kGzip);
  std::string text(log.size() + 1, '\0');
  text.resize(copy.ReadFully(text.data(), text.size()));
  EXPECT_FALSE(copy.Failed()) << copy.FailureText();
  const std::string expected = NaiveClean(log, crawlers);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

TEST_F(CrawlerCopyTest,
       CaddyLinesOfACrawlerAreLeftOutHoweverTheClientIsWritten) {
  // Caddy lines of every length, from short ones that fall on every kind of
  // boundary of the copy's reads to lines too long to carry over whole and
  // one longer than a line is read, whose clients are written as they are
  // or with JSON escapes. Each is a crawler's when its decoded client is.
  std::mt19937 random(13);
  const std::string crawler = "198.51.100.7";
  const std::string written[] = {
      "198.51.100.7", "198.51.100.\\u0037", "\\u0031\\u0039\\u0038.51.100.7",
      "192.0.2.1",    "192.0.2.\\u0031",    "198.51.100.\\u00370"};
  const bool crawlers[] = {true, true, true, false, false, false};
  const auto line_of = [](const std::string& client, const std::string& pad) {
    return "{\"ts\":1696932000,\"logger\":\"http.log.access\",\"pad\":\"" +
           pad + "\",\"request\":{\"client_ip\":\"" + client +
           "\",\"uri\":\"/a.htm\"}}\n";
  };
  std::string log;
  std::string expected;
  const auto add = [&](size_t kind, const std::string& pad) {
    const std::string line = line_of(written[kind], pad);
    log += line;
    if (!crawlers[kind]) expected += line;
  };
  std::uniform_int_distribution<size_t> kind(0, std::size(written) - 1);
  std::uniform_int_distribution<size_t> pad(0, 300);
  while (log.size() < (size_t{3} << 20))
    add(kind(random), std::string(pad(random), 'p'));
  // An escaped crawler's line across a read's end, carried into the next.
  const size_t before = line_of(written[3], "").size() + 20;
  const size_t boundary =
      (log.size() + before) / kPieceBytes * kPieceBytes + kPieceBytes;
  add(3, std::string(
             boundary - 20 - log.size() - line_of(written[3], "").size(), 'p'));
  add(1, "");
  // Lines too long to carry over whole: many of them cross a read's end.
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < std::size(written); ++k) {
      add(k, std::string(600000 + 1000 * k + 77 * round, 'q'));
    }
  }
  // Longer than a line is read: a cut object, no record, so its bytes alone
  // decide.
  log += line_of(written[1], std::string(formats::kMaxLineBytes, 'r'));
  expected += line_of(written[1], std::string(formats::kMaxLineBytes, 'r'));
  log += line_of(written[0], std::string(formats::kMaxLineBytes, 'r'));
  add(4, "");
  dir_.Write("access.log", log);
  Copy(log, {crawler}, "clean.log", formats::LogFormat::kCaddy);
  const std::string copy = dir_.Read("clean.log");
  EXPECT_EQ(copy.size(), expected.size());  // the short message on a failure
  EXPECT_TRUE(copy == expected);
}

}  // namespace
}  // namespace la
