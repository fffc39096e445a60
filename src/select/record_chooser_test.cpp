// The options that choose the records: reading WHEN and CLIENTS, and which
// records a chooser chooses.
#include "select/record_chooser.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "select/client_list.h"
#include "select/when.h"
#include "state/program_state.h"
#include "testing/temp_dir.h"

namespace la::select {
namespace {

// 2026-12-01 00:00 UTC.
constexpr int64_t kDecemberFirst = 1796083200;

// Each text goes through ReadWhen with a fixed `now`. A text of ten or more characters with '-' at
// places 4 and 7 is read as a date; anything else is tried as a span, so "01/Dec/2026" fails there
// on its last character.
TEST(ReadWhen, ReadsDatesTimesZonesAndSpans) {
  // Noon rather than midnight, so a span's result differs from the start of a day: "12h" gives
  // 00:00 of the same day, "7d" gives noon a week earlier.
  const int64_t now = kDecemberFirst + 12 * 3600;
  struct Case {
    std::string text;
    std::optional<When> expected;
  };
  // A zone's offset is subtracted to get UTC: 08:00+01:00 is 07:00, and 08:00-05:30 is 13:30, or
  // 13 * 3600 + 1800 seconds into the day. Among the refused, "-7d" parses as a number but is
  // negative, "T08" is shorter than "THH:MM", and "+0100" lacks the colon that makes a zone six
  // characters long.
  const Case cases[] = {
      {"2026-12-01", When{kDecemberFirst, false}},
      {"2026-12-01T08:00", When{kDecemberFirst + 8 * 3600, false}},
      {"2026-12-01T08:00:30", When{kDecemberFirst + 8 * 3600 + 30, false}},
      {"2026-12-01T08:00Z", When{kDecemberFirst + 8 * 3600, true}},
      {"2026-12-01T08:00+01:00", When{kDecemberFirst + 7 * 3600, true}},
      {"2026-12-01T08:00:00-05:30",
       When{kDecemberFirst + 13 * 3600 + 1800, true}},
      {"7d", When{now - 7 * 86400, true}},
      {"12h", When{now - 12 * 3600, true}},
      {"30m", When{now - 1800, true}},
      {"0d", When{now, true}},
      // Not a WHEN.
      {"", std::nullopt},
      {"d", std::nullopt},
      {"7w", std::nullopt},
      {"-7d", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-12-01T24:00", std::nullopt},
      {"2026-12-01T08", std::nullopt},
      {"2026-12-01 08:00", std::nullopt},
      {"2026-12-01Z", std::nullopt},
      {"2026-12-01T08:00+0100", std::nullopt},
      {"2026-12-01T08:00+01:00x", std::nullopt},
      {"01/Dec/2026", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<When> when = ReadWhen(c.text, now);
    // A mismatch ends the test here, so the lines below read `expected` only when it holds a
    // value.
    ASSERT_EQ(when.has_value(), c.expected.has_value());
    if (when) {
      EXPECT_EQ(when->seconds, c.expected->seconds);
      EXPECT_EQ(when->zoned, c.expected->zoned);
    }
  }
}

// Add returns an empty string on success, and calls add up: later entries join those already held.
TEST(ClientList, MatchesAddressesRangesAndHostNames) {
  ClientList list;
  ASSERT_EQ(list.Add("192.0.2.7, 198.51.100.0/24,2001:db8::/32"), "");
  ASSERT_EQ(list.Add("2001:0db8:ffff:0:0::1/128,Office.Example.COM"), "");
  ASSERT_EQ(list.Add("*.crawl.example,10.0.0.0/8"), "");
  // 3 + 2 + 2 entries. The /128 lies inside 2001:db8::/32 and is still counted, so overlapping
  // entries are not merged.
  EXPECT_EQ(list.size(), 7u);
  struct Case {
    std::string address;
    std::string host;
    bool held;
  };
  const Case cases[] = {
      {"192.0.2.7", "", true},
      {"192.0.2.8", "", false},
      {"198.51.100.255", "", true},
      {"198.51.101.0", "", false},
      {"10.255.0.1", "", true},
      // The parser keeps an IPv6 address in the host field; its value
      // counts, however it is written.
      {"", "2001:db8::1", true},
      {"", "2001:DB8:0:0::abcd", true},
      {"", "2001:db9::1", false},
      // IPv4-mapped IPv6 addresses are the IPv4 addresses.
      {"", "::ffff:198.51.100.9", true},
      {"", "::ffff:c000:207", true},
      {"", "::ffff:192.0.2.9", false},
      // Host names, case-insensitively; a domain and its subdomains.
      {"", "office.example.com", true},
      {"", "www.office.example.com", false},
      {"", "crawl.example", true},
      {"", "bot7.eu.CRAWL.example", true},
      {"", "notcrawl.example", false},
      // An anonymised token: its address part, or its host part.
      {"198.51.100.4", "isp.example", true},
      {"203.0.113.0", "office.example.com", true},
      {"203.0.113.0", "isp.example", false},
      // The same token read as a plain line's (a log that mixes plain and
      // anonymised lines): the whole token in the host field.
      {"", "anon-198-51-100-4.isp.example", true},
      {"", "anon-203-0-113-0.office.example.com", true},
      {"", "anon-203-0-113-0.isp.example", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + c.host);
    EXPECT_EQ(list.Holds(c.address, c.host), c.held);
  }
}

// Add is all or nothing: one bad entry, whether typed or in a file named after "@", refuses the
// whole text, and the error quotes that entry.
TEST(ClientList, RefusesWhatIsNoClientAndAddsNothingThen) {
  TempDir dir;
  // Three entries remain once the comments, the empty line, the leading spaces and the carriage
  // return are passed over.
  dir.Write("office.txt",
            "# the office\n192.0.2.1\n\n  2001:db8::/48  # upstairs\r\n"
            "*.office.example\n");
  // The good first line shows that entries read before the bad one are not kept.
  dir.Write("bad.txt", "192.0.2.1\nnot a host\n");
  struct Case {
    std::string text;
    std::string error;  // empty: added
  };
  // A prefix may not be longer than its address: 32 bits for IPv4, 128 for IPv6. In "a,,b" the
  // fault is the empty entry between the commas, hence the empty quotes.
  const Case cases[] = {
      {"@" + dir.File("office.txt"), ""},
      {"192.0.2.0/33",
       "'192.0.2.0/33' is no address, address range or host "
       "name"},
      {"2001:db8::/129",
       "'2001:db8::/129' is no address, address range or "
       "host name"},
      {"192.0.2.0/", "'192.0.2.0/' is no address, address range or host name"},
      {"a,,b", "'' is no address, address range or host name"},
      {"*.", "'*.' is no address, address range or host name"},
      {"host..example",
       "'host..example' is no address, address range or "
       "host name"},
      {"@" + dir.File("bad.txt"),
       "'not a host' is no address, address range or host name"},
      {"@" + dir.File("missing.txt"), "cannot read " + dir.File("missing.txt") +
                                          ": No such file or "
                                          "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new list for each case, so the size below comes from this one Add.
    ClientList list;
    EXPECT_EQ(list.Add(c.text), c.error);
    // The one text that is accepted is office.txt, with its three entries.
    EXPECT_EQ(list.size(), c.error.empty() ? 3u : 0u);
  }
}

// A list of single addresses only is looked up through a filter of their
// texts; it agrees with the same list read the long way (a host name among
// the entries turns the filter off).
TEST(ClientList, SinglesFilterAgreesWithReadingTheAddresses) {
  // A constant seed, so a failure comes back with the same addresses when the test is run again.
  std::mt19937 random(36);
  std::string entries = "::ffff:203.0.113.9,2001:db8::1";
  // Texts where comparing spellings could go wrong: a listed address written another way
  // (2001:db8:0::1), leading zeros, too few or too many parts, and a name shaped like an address.
  // No answer is written down for them; the two lists only have to agree.
  std::vector<std::string> values = {"203.0.113.9",     "::ffff:203.0.113.9",
                                     "2001:db8::1",     "2001:db8:0::1",
                                     "1.2.3.4",         "01.2.3.4",
                                     "1.2.3.4.5",       "1.2.3",
                                     "255.255.255.255", "0.0.0.0",
                                     "1.2.3.04",        "a.b.c.d"};
  // Each round adds one address to the list and to the values, then a second to the values alone.
  // With about 67 million possible addresses the second is very likely not listed, so both answers
  // are tried.
  for (int i = 0; i < 1000; ++i) {
    const std::string address = std::to_string(random() % 256) + "." +
                                std::to_string(random() % 256) + "." +
                                std::to_string(random() % 4) + "." +
                                std::to_string(random() % 256);
    entries += "," + address;
    values.push_back(address);
    values.push_back(std::to_string(random() % 256) + "." +
                     std::to_string(random() % 256) + "." +
                     std::to_string(random() % 4) + "." +
                     std::to_string(random() % 256));
  }
  ClientList filtered;
  ASSERT_EQ(filtered.Add(entries), "");
  ClientList read;
  ASSERT_EQ(read.Add(entries + ",host.invalid"), "");
  int held = 0;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const bool expected = read.Holds(value, "");
    EXPECT_EQ(filtered.Holds(value, ""), expected);
    // The value given as a host must get the same answer as when given as an address.
    EXPECT_EQ(filtered.Holds("", value), expected);
    held += expected;
  }
  // The 1000 listed random addresses must be held, and at least one of the handwritten values too.
  // Without this, two lists that held nothing would also agree.
  EXPECT_GT(held, 1000);
}

// The fields of a record the chooser reads.
struct Fields {
  std::string address;
  std::string host;
  std::string time;
  std::string vhost;
  std::string agent;
};

// `state` holding a record of `fields`.
const ProgramState& Record(ProgramState& state, const Fields& fields) {
  // Overwrites the five fields in place and returns the same object, so a record from an earlier
  // call changes with the next one.
  state.RecordAddress = fields.address;
  state.RecordHost = fields.host;
  state.RecordTime = fields.time;
  state.RecordFields.vhost = fields.vhost;
  state.RecordFields.agent = fields.agent;
  return state;
}

// For options that are meant to be usable: a null chooser is reported with Make's error. Spans in
// the options count back from kDecemberFirst.
std::shared_ptr<RecordChooser> Chooser(const SelectionOptions& options) {
  std::string error;
  std::shared_ptr<RecordChooser> chooser =
      RecordChooser::Make(options, kDecemberFirst, &error);
  EXPECT_NE(chooser, nullptr) << error;
  return chooser;
}

// The range includes `since` and excludes `until`: 08:00:00 is chosen, 08:59:59 too, 09:00:00 is
// not.
TEST(RecordChooser, ChoosesTheRecordsOfTheRangeAtItsExactBounds) {
  SelectionOptions zoned;
  zoned.since = "2026-12-01T08:00:00Z";
  zoned.until = "2026-12-01T09:00:00Z";
  // Without a zone, each record's time counts as it is written: 08:00 in
  // Paris and 08:00 in New York are both chosen.
  SelectionOptions zoneless;
  zoneless.since = "2026-12-01T08:00";
  zoneless.until = "2026-12-01T09:00";
  struct Case {
    std::string time;
    bool zoned_chosen;
    bool zoneless_chosen;
  };
  // 09:00 +0100 is 08:00 UTC, inside the zoned range, but its clock shows 09:00, the excluded end
  // of the zoneless one. 03:30 -0500 is 08:30 UTC, so again only the zoned range takes it; 08:30
  // -0500 is 13:30 UTC and only the zoneless one does.
  const Case cases[] = {
      {"01/Dec/2026:08:00:00 +0000", true, true},
      {"01/Dec/2026:07:59:59 +0000", false, false},
      {"01/Dec/2026:08:59:59 +0000", true, true},
      {"01/Dec/2026:09:00:00 +0000", false, false},
      {"01/Dec/2026:09:00:00 +0100", true, false},
      {"01/Dec/2026:08:00:00 +0100", false, true},
      {"01/Dec/2026:08:30:00 -0500", false, true},
      {"01/Dec/2026:03:30:00 -0500", true, false},
      // A time without a zone is UTC to a zoned bound.
      {"01/Dec/2026:08:30:00", true, true},
      // A time that cannot be read is outside any range.
      {"", false, false},
      {"32/Dec/2026:08:30:00 +0000", false, false},
      {"2026-12-01T08:30:00", false, false},
  };
  const auto zoned_chooser = Chooser(zoned);
  const auto zoneless_chooser = Chooser(zoneless);
  ProgramState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const ProgramState& record =
        Record(state, {"192.0.2.1", "", c.time, "", ""});
    EXPECT_EQ(zoned_chooser->Chooses(record), c.zoned_chosen);
    EXPECT_EQ(zoneless_chooser->Chooses(record), c.zoneless_chosen);
  }
}

TEST(RecordChooser, LeavesOutClientsOtherHostsAndBots) {
  const std::string time = "01/Dec/2026:08:00:00 +0000";
  SelectionOptions options;
  // Each element is a text as ClientList reads it, here an address range and a domain.
  options.exclude = {"192.0.2.0/24", "*.office.example"};
  options.host = "WWW.Example.com:443";
  options.no_bots = true;
  const auto chooser = Chooser(options);
  EXPECT_TRUE(chooser->NeedsFullRecords());
  // The host is kept in lower case and without its port, the form the records' vhosts have below.
  EXPECT_EQ(chooser->Host(), "www.example.com");
  const std::string browser =
      "Mozilla/5.0 (X11; Linux x86_64; rv:116.0) Gecko/20100101 Firefox/116.0";
  const std::string bot =
      "Mozilla/5.0 (compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html)";
  struct Case {
    Fields fields;
    bool chosen;
  };
  // Each refused row fails on one point only, so every option is seen to work by itself. A record
  // without a vhost is not of the wanted host, but one without an agent is not taken for a bot.
  const Case cases[] = {
      {{"198.51.100.1", "", time, "www.example.com", browser}, true},
      // The same client twice running: the answer kept is the right one.
      {{"198.51.100.1", "", time, "www.example.com", browser}, true},
      {{"192.0.2.1", "", time, "www.example.com", browser}, false},
      {{"", "pc1.office.example", time, "www.example.com", browser}, false},
      {{"", "pc1.home.example", time, "www.example.com", browser}, true},
      {{"198.51.100.1", "", time, "blog.example.com", browser}, false},
      {{"198.51.100.1", "", time, "", browser}, false},
      {{"198.51.100.1", "", time, "www.example.com", bot}, false},
      {{"198.51.100.1", "", time, "www.example.com", ""}, true},
  };
  // One chooser and one state serve all rows in turn. The last four rows share a client and differ
  // in vhost or agent, so an answer kept for the client must not decide the whole record.
  ProgramState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields.address + c.fields.host + " " + c.fields.vhost + " " +
                 c.fields.agent);
    EXPECT_EQ(chooser->Chooses(Record(state, c.fields)), c.chosen);
  }
  // The clone must carry the same options: it refuses the bot of row 7 and takes the browser of
  // row 0.
  const auto other_thread = chooser->Clone();
  EXPECT_FALSE(other_thread->Chooses(Record(state, cases[7].fields)));
  EXPECT_TRUE(other_thread->Chooses(Record(state, cases[0].fields)));
}

TEST(RecordChooser, LabelNamesTheChoiceInItsOrder) {
  struct Case {
    SelectionOptions options;
    std::string label;
  };
  // The fields are set in another order than the label shows them, as the label's order is fixed.
  SelectionOptions all;
  all.no_bots = true;
  // Counted by client, not by element: two in the first text and one in the second make 3.
  all.exclude = {"192.0.2.1,192.0.2.2", "office.example"};
  all.host = "Www.Example.com";
  all.until = "2026-12-31";
  // The label shows a span as it was typed, not the moment it stands for.
  all.since = "7d";
  SelectionOptions one_client;
  one_client.exclude = {"192.0.2.1"};
  SelectionOptions since;
  since.since = "2026-12-01";
  const Case cases[] = {
      {all,
       " [since 7d, until 2026-12-31, host www.example.com, 3 clients "
       "excluded, no bots]"},
      {one_client, " [1 client excluded]"},
      {since, " [since 2026-12-01]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chooser(c.options)->Label(), c.label);
  }
}

// Make returns null and its error begins with the option at fault.
TEST(RecordChooser, SaysWhichOptionCannotBeUsed) {
  struct Case {
    SelectionOptions options;
    std::string error;
  };
  Case cases[4];
  // Nine characters, so read as a span, and refused because it ends in neither d, h nor m.
  cases[0].options.since = "yesterday";
  cases[0].error =
      "--since: 'yesterday' is no date (YYYY-MM-DD), date and time "
      "(YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM]) or span (7d, 12h, 30m)";
  // Shaped like a date, so it passes the check of the dashes and fails because December has no day
  // 32.
  cases[1].options.until = "2026-12-32";
  cases[1].error =
      "--until: '2026-12-32' is no date (YYYY-MM-DD), date and time "
      "(YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM]) or span (7d, 12h, 30m)";
  // The good first element does not help, and the error names only the bad one.
  cases[2].options.exclude = {"192.0.2.1", "300.1.1.1"};
  cases[2].error =
      "--exclude: '300.1.1.1' is no address, address range or host name";
  cases[3].options.host = "www.example.com/";
  cases[3].error = "--host: 'www.example.com/' is no host name";
  for (const Case& c : cases) {
    std::string error;
    // No case holds a valid span, so the 0 given as the present time has no effect.
    EXPECT_EQ(RecordChooser::Make(c.options, 0, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace la::select
