/*
 * These tests pin down how log times become moments, how the first record of a head is found in
 * several formats, and how the files of a set are put in reading order. The time and ordering
 * tests work on values in memory, while the ReadLogSet tests write real files to a temporary
 * directory and go through opening, recognition, dropping of repeats and sorting. Most cases sit
 * in tables, with a trace that names the failing row.
 */
#include "logset/log_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/compression.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// The moment is the written time minus its offset: 23:30 on 31 December 1969 at -0030 is 00:00 UTC
// the next day, so 0. The refused rows each break one rule, such as a day the month lacks, a
// lower-case month, hour 24, an offset without a sign or a trailing space.
TEST(LogTimeMoment, AppliesTheZoneOffsetAndRefusesWhatIsNoTime) {
  struct Case {
    std::string_view time;
    std::optional<int64_t> moment;
  };
  const Case cases[] = {
      {"01/Jan/1970:00:00:00 +0000", 0},
      {"01/Jan/1970:01:00:00 +0100", 0},
      {"31/Dec/1969:23:30:00 -0030", 0},
      {"01/Jan/1970:00:00:00", 0},  // no zone: UTC
      {"29/Feb/2024:12:34:56 +0000", 1709210096},
      {"10/Oct/2000:13:55:36 -0700", 971211336},
      {"30/Feb/2024:00:00:00 +0000", std::nullopt},
      {"01/jan/2024:00:00:00 +0000", std::nullopt},
      {"01/Jan/2024:24:00:00 +0000", std::nullopt},
      {"01/Jan/2024:00:00:00 0000", std::nullopt},
      {"01/Jan/2024:00:00:00 +0000 ", std::nullopt},
      {"1/Jan/2024:00:00:00 +0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // The optionals are compared whole, so a moment of 0, the epoch itself, is not mistaken for no
    // time.
    EXPECT_EQ(LogTimeMoment(c.time), c.moment);
  }
}

// A common line of 192.0.2.1 at `time`.
std::string At(std::string_view time) {
  return LogLineAt("192.0.2.1", time, "/");
}

// The heads carry other times as decoys. In the native case the second line is at moment 0,
// earlier than the first at 60, so the expected 60 shows that position decides and not the
// smallest time. In the syslog case the header's own 00:00:00 must give way to the time in the
// wrapped line.
TEST(FirstRecordMoment, IsTheTimeOfTheFirstRecordAsItsFormatReadsIt) {
  const struct {
    std::string what, head;
    std::optional<int64_t> moment;
  } cases[] = {
      {"native", At("01/Jan/1970:00:01:00 +0000") + At("01/Jan/1970:00:00:00"),
       60},
      {"anonymised",
       LogLineAt("anon-192-0-2-0.isp.example", "01/Jan/1970:00:01:00 +0000",
                 "/"),
       60},
      {"zone offset applied", At("01/Jan/1970:01:01:00 +0100"), 60},
      {"native after a line without a common head",
       "a header [01/Jan/1970:00:00:00 +0000]\n" +
           At("01/Jan/1970:00:01:00 +0000"),
       60},
      // The process id in brackets comes before the wrapped line's time.
      {"syslog",
       "Jan  1 00:00:00 web1 nginx[812]: " + At("01/Jan/1970:00:01:00 +0000"),
       60},
      {"vhost_combined",
       "www.example.com:80 " + At("01/Jan/1970:00:01:00 +0000"), 60},
      {"W3C",
       "#Fields: date time c-ip cs-uri-stem\n1970-01-01 00:01:00 192.0.2.1 /\n",
       60},
      {"Caddy",
       R"({"ts":60,"logger":"http.log.access",)"
       R"("request":{"client_ip":"192.0.2.1","uri":"/"}})"
       "\n",
       60},
      {"no record", "a header line\n", std::nullopt},
      {"cut short", "192.0.2.1 - - [01/Jan/1970:00:0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::LogHead head(c.head, false);
    // The format comes from the same head, as in DescribeMember, so a row fails if either
    // recognition or reading goes wrong. When no format is recognised, FirstRecordMoment reads the
    // head as native.
    EXPECT_EQ(FirstRecordMoment(head, formats::RecogniseFormat(head)),
              c.moment);
  }
}

// A member named `name` whose first record is at `time` ("" for none).
LogMember Member(std::string name, std::string_view time) {
  // Only the name and the first moment are filled in, since ReadBefore looks at nothing else.
  LogMember member;
  member.name = std::move(name);
  if (!time.empty()) member.first_moment = LogTimeMoment(time);
  return member;
}

TEST(OrderMembers, OldestFirstByFirstTimeThenByRotationThenByName) {
  struct Case {
    std::string_view what;
    // The members in their reading order, each with its first time.
    std::vector<std::pair<std::string, std::string_view>> ordered;
  };
  // The hour rows include a tie: 20231001 and 2023100100 compare equal because missing digits
  // count as zeros, so the names' bytes decide and the shorter date comes first.
  const Case cases[] = {
      {"first times decide, whatever the names say",
       {{"b.log", "01/Mar/2024:10:00:00 +0000"},
        {"access.log", "01/Mar/2024:11:00:00 +0000"},
        {"access.log.5", "02/Mar/2024:00:00:00 +0000"}}},
      {"zone offsets applied: 12:00 +0200 is before 11:00 +0000",
       {{"x.log", "01/Mar/2024:12:00:00 +0200"},
        {"y.log", "01/Mar/2024:11:00:00 +0000"}}},
      {"rotation numbers past 9 by number, the name without one newest",
       {{"access.log.10.gz", ""},
        {"access.log.9", ""},
        {"access.log.2.gz", ""},
        {"access.log.1", ""},
        {"access.log", ""}}},
      {"dated names by their date",
       {{"access.log-20261130.gz", ""},
        {"access.log-20261201.gz", ""},
        {"access.log-20261202", ""},
        {"access.log", ""}}},
      {"dated names by their date and hour, a day without one at 00",
       {{"access.log-2023093023", ""},
        {"access.log-20231001", ""},
        {"access.log-2023100100.gz", ""},
        {"access.log-2023100112", ""},
        {"access.log-20231005.gz", ""},
        {"access.log-2023100510", ""},
        {"access.log", ""}}},
      {"equal first times go by rotation, then by the names' bytes",
       {{"access.log.3.gz", "01/Mar/2024:10:00:00 +0000"},
        {"access.log.2", "01/Mar/2024:10:00:00 +0000"},
        {"a.log", "01/Mar/2024:10:00:00 +0000"},
        {"b.log", "01/Mar/2024:10:00:00 +0000"}}},
      {"members without a readable time after all others",
       {{"access.log", "01/Mar/2024:10:00:00 +0000"},
        {"access.log.2", ""},
        {"access.log.1", ""},
        {"notes.txt", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LogMember> members;
    for (const auto& [name, time] : c.ordered) {
      members.push_back(Member(name, time));
    }
    // Every order the names may come in gives the same reading order.
    std::vector<size_t> given(members.size());
    // The indices must start in ascending order: next_permutation returns false after the last
    // permutation, so a later start would skip some. The largest row has 7 members, which makes
    // 5040 orders.
    for (size_t i = 0; i < given.size(); ++i) given[i] = i;
    do {
      std::vector<LogMember> shuffled;
      for (size_t i : given) shuffled.push_back(members[i]);
      OrderMembers(shuffled);
      std::vector<std::string> names;
      for (const LogMember& member : shuffled) names.push_back(member.name);
      std::vector<std::string> expected;
      for (const auto& entry : c.ordered) expected.push_back(entry.first);
      // An assertion that stops the test keeps one ordering mistake from being reported for
      // thousands of permutations.
      ASSERT_EQ(names, expected);
    } while (std::next_permutation(given.begin(), given.end()));
  }
}

TEST(ReadLogSet, ReadsCompressedFirstTimesAndKeepsEachFileOnce) {
  TempDir dir;
  const std::string old_log =
      LogLineAt("192.0.2.1", "01/Mar/2024:10:00:00 +0000", "/");
  const std::string new_log =
      LogLineAt("192.0.2.1", "02/Mar/2024:10:00:00 +0000", "/");
  std::string compressed;
  Encoder::Make(Compression::kZstd)->Encode(old_log, true, &compressed);
  // The names would put the compressed one last; its first time first.
  const std::string old_name = dir.Write("z.log.zst", compressed);
  const std::string new_name = dir.Write("a.log", new_log);
  const std::string link = dir.File("link.log");
  // The link is a second name for the newer log, so only the file identity can tell that they are
  // one file.
  ASSERT_EQ(::symlink(new_name.c_str(), link.c_str()), 0);

  std::vector<LogMember> members;
  std::string failure;
  // Five names stand for two files. Repeats are dropped before sorting, so the name given first
  // survives: new_name comes before the link and is the one expected below.
  ASSERT_TRUE(ReadLogSet({new_name, link, old_name, new_name, old_name},
                         &members, &failure));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, old_name);
  EXPECT_EQ(members[1].name, new_name);
  EXPECT_EQ(LogSetName(members), new_name + " (+1 older)");

  EXPECT_FALSE(
      ReadLogSet({new_name, dir.File("missing.log")}, &members, &failure));
  EXPECT_EQ(failure, "Cannot open " + dir.File("missing.log") +
                         ": No such file or directory");
}

// The second and third logs tie: 1696158000 is 11:00:00 UTC on 1 October 2023, the same as the W3C
// line. Their rotation numbers then decide, and 2 is older than 1.
TEST(ReadLogSet, OrdersMembersOfOtherFormatsByTheirFirstRecords) {
  TempDir dir;
  // Oldest first; the names would put them the other way round.
  const std::vector<std::pair<std::string, std::string>> logs = {
      {"b.log.3",
       "Oct  1 10:00:00 web1 nginx[812]: " + At("01/Oct/2023:10:00:00 +0000")},
      {"b.log.2",
       "#Software: IIS\r\n#Fields: date time c-ip cs-uri-stem\r\n"
       "2023-10-01 11:00:00 192.0.2.1 /\r\n"},
      {"b.log.1", R"({"ts":1696158000,"logger":"http.log.access",)"
                  R"("request":{"client_ip":"192.0.2.1","uri":"/"}})"
                  "\n"},
      {"a.log", At("01/Oct/2023:13:00:00 +0000")},
  };
  std::vector<std::string> names;
  for (const auto& [name, text] : logs) names.push_back(dir.Write(name, text));
  std::vector<LogMember> members;
  std::string failure;
  ASSERT_TRUE(ReadLogSet(names, &members, &failure)) << failure;
  ASSERT_EQ(members.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(members[i].name, names[i]);
    // The rotation names alone would give this same order, so this check is what shows that a time
    // was read from each log.
    EXPECT_TRUE(members[i].first_moment.has_value()) << names[i];
    EXPECT_TRUE(members[i].recognition.judged_lines) << names[i];
  }
  EXPECT_EQ(members[0].recognition.format, formats::LogFormat::kSyslog);
  // An absent format would also be read as native, but it fails here: the format must have been
  // recognised.
  EXPECT_EQ(members[3].recognition.format, formats::LogFormat::kNative);
}

}  // namespace
}  // namespace la
