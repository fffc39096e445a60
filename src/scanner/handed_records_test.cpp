/*
 * Checks that records put in through Keep come back unchanged by each way of reading them. The
 * first test replays them with Dispatch and compares the copies with what Read, TextsOf and
 * ClientHashOf give, then rolls back to a mark and keeps another record. The second compares
 * ReadFields with Read in both layouts. Both draw on the same small table of records, loaded into
 * a ProgramState by SetState.
 */
#include "scanner/handed_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "figures/text_ids.h"

namespace la::scanner_internal {
namespace {

struct Kept {
  std::string address, host, time, path, target, agent;
  int status;
  bool htm;
};

// The records below: a page view, a record of a client of two parts, and a
// page view with empty texts.
const std::vector<Kept> kRecords = {
    {"192.0.2.1", "", "17/May/2015:10:05:03 +0000", "/a/index.html", "/a/",
     "Mozilla/5.0", 200, true},
    {"192.0.2.2", "anon-host", "17/May/2015:10:05:04 +0000", "/b.png",
     "/b.png?x=1", "bot/1.0", 404, false},
    {"", "", "", "", "", "", 0, true},
};

// Protocol, referrer and vhost are left alone, so they add nothing to the texts expected from
// TextsOf. One state serves for several records, so each field that differs between them must be
// set here.
void SetState(ProgramState& state, const Kept& kept) {
  state.FullRecords = true;
  state.RecordAddress = kept.address;
  state.RecordHost = kept.host;
  state.RecordTime = kept.time;
  state.RecordPath = kept.path;
  state.RecordFields.target = kept.target;
  state.RecordFields.agent = kept.agent;
  state.RecordFields.method = "GET";
  state.RecordFields.status = kept.status;
  state.HtmFlag = kept.htm;
}

// What Dispatch handed on of a record.
struct Copied {
  // Owns its strings, because Dispatch overwrites the state's fields with the next record.
  std::string address, host, time, path, target, agent;
  int status;
  bool htm;
};

// Read gives each record where it lies as Dispatch copies it; the page
// views are listed, the client hashes are those of the joined client; a
// record dropped by BackTo leaves the list too.
TEST(HandedRecords, ReadGivesWhatDispatchCopies) {
  HandedRecords records;
  HandedRecords::Mark after_first;
  ProgramState kept;
  for (size_t i = 0; i < kRecords.size(); ++i) {
    SetState(kept, kRecords[i]);
    records.Keep(kept);
    // The mark holds 1 record and its 65 bytes of text: 9 + 0 + 26 + 13 + 3 + 3 + 11, the second 3
    // being "GET".
    if (i == 0) after_first = records.Here();
  }
  ASSERT_EQ(records.size(), kRecords.size());
  EXPECT_EQ(records.PageViews(), (std::vector<uint32_t>{0, 2}));

  // Static, so that the lambda below can use it without a capture; it therefore outlives the test
  // and is cleared before use.
  static std::vector<Copied> dispatched;
  dispatched.clear();
  ProgramState state;
  state.Action = [](ProgramState& s) {
    dispatched.push_back({s.RecordAddress, s.RecordHost, s.RecordTime,
                          s.RecordPath, s.RecordFields.target,
                          s.RecordFields.agent, s.RecordFields.status,
                          s.HtmFlag});
  };
  records.Dispatch(state);
  // An ASSERT, as the loop below indexes `dispatched` by record number.
  ASSERT_EQ(dispatched.size(), kRecords.size());

  for (size_t i = 0; i < kRecords.size(); ++i) {
    SCOPED_TRACE(i);
    HandedRecords::View view;
    records.Read(i, view);
    const Copied& copy = dispatched[i];
    EXPECT_EQ(view.address, copy.address);
    EXPECT_EQ(view.host, copy.host);
    EXPECT_EQ(view.time, copy.time);
    EXPECT_EQ(view.path, copy.path);
    EXPECT_EQ(view.target, copy.target);
    EXPECT_EQ(view.method, "GET");
    EXPECT_EQ(view.agent, copy.agent);
    EXPECT_EQ(view.status, copy.status);
    EXPECT_EQ(view.htm, copy.htm);
    // The texts lie joined in the order of View, with the method between target and agent. For the
    // record with empty texts only "GET" is left.
    EXPECT_EQ(std::string(records.TextsOf(i)),
              kRecords[i].address + kRecords[i].host + kRecords[i].time +
                  kRecords[i].path + kRecords[i].target + "GET" +
                  kRecords[i].agent);
    // Builds the client apart from ClientHash, covering its cases: address alone, both parts
    // joined by a space, and both empty.
    const std::string client =
        kRecords[i].host.empty() ? kRecords[i].address
        : kRecords[i].address.empty()
            ? kRecords[i].host
            : kRecords[i].address + " " + kRecords[i].host;
    EXPECT_EQ(view.client_hash, figures::HashText(client));
    EXPECT_EQ(records.ClientHashOf(i), view.client_hash);
  }

  records.BackTo(after_first);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(records.PageViews(), (std::vector<uint32_t>{0}));
  SetState(kept, kRecords[2]);
  records.Keep(kept);
  // The new record takes number 1, which the dropped one had, and its page view is listed under
  // that number.
  EXPECT_EQ(records.PageViews(), (std::vector<uint32_t>{0, 1}));
  HandedRecords::View view;
  records.Read(1, view);
  EXPECT_TRUE(view.address.empty());
  EXPECT_TRUE(view.htm);
}

// ReadFields gives the four fields Read gives, for records kept with their
// RecordFields and without.
TEST(HandedRecords, ReadFieldsGivesReadsFirstFour) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full);
    // A new store for each pass, since records with and without details can't share one.
    HandedRecords records;
    ProgramState kept;
    for (const Kept& record : kRecords) {
      SetState(kept, record);
      // Has to follow SetState, which turns FullRecords on.
      kept.FullRecords = full;
      records.Keep(kept);
    }
    for (size_t i = 0; i < kRecords.size(); ++i) {
      SCOPED_TRACE(i);
      HandedRecords::View view;
      records.Read(i, view);
      HandedRecords::Fields fields;
      records.ReadFields(i, fields);
      EXPECT_EQ(fields.address, kRecords[i].address);
      EXPECT_EQ(fields.host, kRecords[i].host);
      EXPECT_EQ(fields.time, kRecords[i].time);
      EXPECT_EQ(fields.path, kRecords[i].path);
      // Equal pointers show that both calls point at the same stored bytes, not merely at equal
      // text.
      EXPECT_EQ(fields.address.data(), view.address.data());
      EXPECT_EQ(fields.path.data(), view.path.data());
    }
  }
}

}  // namespace
}  // namespace la::scanner_internal
