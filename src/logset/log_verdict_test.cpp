/*
 * Checks how single names and sets of names are judged, and how a judged set is brought up to
 * date, against real files written to a temporary folder that each test makes for itself. The
 * first two tests look at one name at a time: why it is refused, or which format marks its text
 * shows. The third judges several names together and checks order, repeated files and the shown
 * name. The last takes its starting members from JudgeLogs and then changes the files under their
 * names.
 */
#include "logset/log_verdict.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/compression.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A log line of `time` with the access-log marker where logs have it.
std::string Line(std::string_view time) {
  // Client and path are fixed, so two of these lines differ only in their time, the value a set is
  // put in order by.
  return LogLineAt("192.0.2.1", time, "/");
}

TEST(JudgeLogName, RefusesWhatIsNoUsableLog) {
  TempDir dir;
  std::string empty_gzip;
  // A gzip stream of no data still has a header and a trailer, so this file holds bytes on disk
  // while its text has none. It is refused as empty because JudgeLogName measures the decompressed
  // text.
  Encoder::Make(Compression::kGzip)->Encode("", true, &empty_gzip);
  struct Case {
    std::string name;
    Refusal refusal;
  };
  // The empty name and the two patterns are refused before a file is opened, so no such file has
  // to exist. The missing file and the folder get as far as Open and fail there.
  const Case cases[] = {
      {"", Refusal::kNoName},
      {dir.File("access*.log"), Refusal::kNoName},
      {dir.File("access?.log"), Refusal::kNoName},
      {dir.File("missing.log"), Refusal::kCannotOpen},
      {dir.File(""), Refusal::kCannotOpen},  // the folder
      {dir.Write("empty.log", ""), Refusal::kEmpty},
      {dir.Write("empty.log.gz", empty_gzip), Refusal::kEmpty},
      {dir.Write("one.log", Line("01/Oct/2023:10:00:00 +0000")),
       Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeLogName(c.name).refusal, c.refusal);
  }
  EXPECT_EQ(JudgeLogName(dir.File("missing.log")).error,
            "No such file or directory");
}

TEST(JudgeLogName, TellsTheFormatAndItsMarks) {
  TempDir dir;
  struct Case {
    std::string_view text;
    bool marked;
    // Independent of `marked`: the second case has the shape of a log although its marker comes
    // too late.
    bool log_shaped;
  };
  // The host name of the second case is 77 bytes long, so the rest of its line starts at offset
  // 77, against 9 in the first case.
  const Case cases[] = {
      {"192.0.2.1 - - [01/Oct/2023:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n",
       true, true},
      // The marker only after the bytes it is looked for in.
      {"some-very-long-host-name-of-a-visitor-that-goes-on-and-on.example.org"
       ".invalid - - [01/Oct/2023:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1\n",
       false, true},
      {"hello world\nthis is no log\n", false, false},
      // Another server's format needs no marker.
      {"#Software: IIS\r\n#Fields: date time c-ip cs-uri-stem\r\n"
       "2023-10-01 11:00:00 192.0.2.1 /\r\n",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const NamedLog named = JudgeLogName(dir.Write("a.log", c.text));
    // Text that is no log at all is still accepted here; lacking marks only clears format_marked.
    // The member is filled only for an accepted name, so the checks below would mean nothing after
    // a refusal.
    ASSERT_EQ(named.refusal, Refusal::kNone);
    EXPECT_EQ(named.member.format_marked, c.marked);
    EXPECT_EQ(named.member.recognition.log_shaped, c.log_shaped);
  }
}

TEST(JudgeLogs, GivesTheSetInReadingOrderWithItsNameAndUnmarkedMembers) {
  TempDir dir;
  std::string compressed;
  Encoder::Make(Compression::kGzip)
      ->Encode(Line("01/Oct/2023:10:00:00 +0000"), true, &compressed);
  const std::string oldest = dir.Write("access.log.2.gz", compressed);
  const std::string unmarked = dir.Write("access.log.1", "no log at all\n");
  const std::string newest =
      dir.Write("access.log", Line("02/Oct/2023:10:00:00 +0000"));
  const std::string link = dir.File("link.log");
  // The link gives one file a second name. Without it that name would be refused and the verdict
  // would have no members.
  ASSERT_EQ(::symlink(newest.c_str(), link.c_str()), 0);

  // Four names for three files, given out of reading order.
  const LogVerdict verdict = JudgeLogs({newest, unmarked, link, oldest});
  EXPECT_EQ(verdict.FirstRefused(), nullptr);
  // `names` keeps an entry for the link too, while `members` has lost it.
  ASSERT_EQ(verdict.names.size(), 4u);
  ASSERT_EQ(verdict.members.size(), 3u);
  EXPECT_EQ(verdict.members[0].name, oldest);
  EXPECT_EQ(verdict.members[1].name, newest);
  EXPECT_EQ(verdict.members[2].name, unmarked);  // no time: last
  // The set is named after its last member in reading order; the other 3 - 1 = 2 members make the
  // "+2".
  EXPECT_EQ(verdict.shown_name, unmarked + " (+2 older)");
  EXPECT_EQ(verdict.unmarked, std::vector<std::string>{unmarked});

  // Once the link is dropped a single member is left, so the shown name is that file's own, with
  // no count after it.
  const LogVerdict one = JudgeLogs({newest, link});
  ASSERT_EQ(one.members.size(), 1u);
  EXPECT_EQ(one.shown_name, newest);

  // Two of the three names are refused. The earlier one is reported, the later one is judged all
  // the same, and the usable log yields no member.
  const LogVerdict refused =
      JudgeLogs({newest, dir.File("missing.log"), dir.File("*.log")});
  ASSERT_NE(refused.FirstRefused(), nullptr);
  EXPECT_EQ(refused.FirstRefused()->name, dir.File("missing.log"));
  EXPECT_TRUE(refused.members.empty());
  EXPECT_EQ(refused.names[2].refusal, Refusal::kNoName);
}

TEST(RefreshLogSet, KeepsUnchangedMembersAndReadsChangedOnesAnew) {
  TempDir dir;
  const std::string older =
      dir.Write("access.log.1", Line("01/Oct/2023:10:00:00 +0000"));
  const std::string newer =
      dir.Write("access.log", Line("02/Oct/2023:10:00:00 +0000"));
  std::vector<LogMember> members = JudgeLogs({older, newer}).members;
  ASSERT_EQ(members.size(), 2u);
  // Marks that only a member kept, not one read anew, carries.
  for (LogMember& member : members) member.recognition.log_shaped = false;

  std::string failure;
  ASSERT_TRUE(RefreshLogSet({older, newer}, &members, &failure)) << failure;
  ASSERT_EQ(members.size(), 2u);
  // A fresh reading of these lines would set this to true, so false proves that the member was
  // kept.
  EXPECT_FALSE(members[0].recognition.log_shaped);
  EXPECT_FALSE(members[1].recognition.log_shaped);

  // A rotation: the names now denote other files, the newer one now older.
  ASSERT_EQ(::unlink(older.c_str()), 0);
  // A rename moves the same file, contents and all, to the older name, so a member kept by its
  // name alone would now describe the wrong file.
  ASSERT_EQ(::rename(newer.c_str(), older.c_str()), 0);
  dir.Write("access.log", Line("03/Oct/2023:10:00:00 +0000"));
  ASSERT_TRUE(RefreshLogSet({older, newer}, &members, &failure)) << failure;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, older);
  EXPECT_TRUE(members[0].recognition.log_shaped);
  // The time is that of the file that was the newer one before the rename.
  EXPECT_EQ(members[0].first_moment,
            LogTimeMoment("02/Oct/2023:10:00:00 +0000"));
  EXPECT_TRUE(members[1].recognition.log_shaped);

  // One name that no longer opens fails the whole refresh, and the message says which.
  ASSERT_EQ(::unlink(newer.c_str()), 0);
  EXPECT_FALSE(RefreshLogSet({older, newer}, &members, &failure));
  EXPECT_EQ(failure, "Cannot open " + newer + ": No such file or directory");
}

}  // namespace
}  // namespace la
