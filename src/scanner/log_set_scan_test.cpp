/*
 * Runs log files in a temporary folder through OpenSelectedLog and then ScanSelectedLog, and
 * compares the records handed on with those expected. The record action appends each record to
 * TextTable as text, and Kept reads them back. Some tests alter a file between the two calls,
 * because opening notes each member's identity and length, and the scan checks a later member
 * against them when its turn comes.
 */
#include "scanner/log_set_scan.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "scanner/log_input.h"
#include "testing/log_lines.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// Keeps every dispatched record's host, address and path in TextTable.
void KeepRecord(ProgramState& state) {
  // A field the record lacks leaves its place empty, as in "pc2.isp.example||/b.html" for a host
  // without an address.
  state.TextTable.push_back(state.RecordHost + "|" + state.RecordAddress + "|" +
                            state.RecordPath);
}

// A set of two logs in a temporary current folder: access.log.1 of March 1,
// access.log of March 2.
class LogSetScan : public testing::Test {
 protected:
  LogSetScan() : state_(screen_) {
    dir_.ChangeInto();
    dir_.Write("access.log.1", LogLine("pc1.isp.example", "01", "/a.html"));
    dir_.Write("access.log", LogLine("pc2.isp.example", "02", "/b.html") +
                                 LogLine("pc3.isp.example", "02", "/c.html"));
    // The newer name stands first, so reading the older file first depends on OpenSelectedLog
    // ordering the set.
    state_.LogSetNames = {"access.log", "access.log.1"};
    state_.CurrentFile = "access.log (+1 older)";
    state_.FileSelected = true;
    state_.Action = KeepRecord;
    // Entry 0 is a filler that Kept skips; records begin at entry 1.
    state_.TextTable.resize(1);
  }

  std::vector<std::string> Kept() const {
    return {state_.TextTable.begin() + 1, state_.TextTable.end()};
  }

  TempDir dir_;
  // Must be declared before state_, which is constructed from it.
  ScreenModel screen_;
  ProgramState state_;
};

TEST_F(LogSetScan, ReadsTheFilesOldestFirstEachFromARecordStart) {
  // The older file is anonymised and ends in the middle of a line: neither
  // the line nor the format goes on into the newer, plain file.
  dir_.Write("access.log.1",
             LogLine("anon-203-0-113-9.isp.example", "01", "/a.html") +
                 "anon-198-51-100-7.isp.example - - [01/Mar");
  dir_.Write("access.log", LogLine("pc2.isp.example", "02", "/b.html") +
                               LogLine("192.0.2.10", "02", "/c.html"));
  ASSERT_TRUE(OpenSelectedLog(state_));
  ASSERT_TRUE(ScanSelectedLog(state_));
  EXPECT_EQ(Kept(), (std::vector<std::string>{
                        "isp.example|203.0.113.9|/a.html",
                        "pc2.isp.example||/b.html",
                        "|192.0.2.10|/c.html",
                    }));
}

TEST_F(LogSetScan, GrowingFileIsReadToItsLengthWhenTheCommandBegan) {
  ASSERT_TRUE(OpenSelectedLog(state_));
  // Taken before the append, so its size is the length at which the scan must stop.
  const std::string newest = dir_.Read("access.log");
  // The temporary stream closes at the end of this statement, so the added line is in the file
  // before the scan.
  std::ofstream(dir_.File("access.log"), std::ios::app)
      << LogLine("pc9.isp.example", "02", "/late.html");
  ASSERT_TRUE(ScanSelectedLog(state_));
  EXPECT_EQ(Kept(), (std::vector<std::string>{"pc1.isp.example||/a.html",
                                              "pc2.isp.example||/b.html",
                                              "pc3.isp.example||/c.html"}));
  EXPECT_EQ(LogMembers(state_).back().scanned_length,
            static_cast<int64_t>(newest.size()));
}

TEST_F(LogSetScan, FileThatChangesBeforeItsTurnStopsTheScanNamingIt) {
  struct Case {
    const char* what;
    void (*change)(const TempDir& dir);
    std::string failure;
  };
  const Case cases[] = {
      {"shrunk",
       [](const TempDir& dir) {
         // Truncating keeps the same file, so only the length comparison in OpenMember can notice
         // it.
         ASSERT_EQ(::truncate(dir.File("access.log").c_str(), 10), 0);
       },
       "access.log changed while it was read"},
      {"replaced",
       [](const TempDir& dir) {
         // The copy has the same bytes and length, so only the identity tells the two files apart.
         dir.Write("new.log", dir.Read("access.log"));
         ASSERT_EQ(::rename(dir.File("new.log").c_str(),
                            dir.File("access.log").c_str()),
                   0);
       },
       "access.log changed while it was read"},
      {"removed",
       [](const TempDir& dir) {
         ASSERT_EQ(::unlink(dir.File("access.log").c_str()), 0);
       },
       "Cannot open access.log: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back the file that the case before shortened, replaced or removed.
    dir_.Write("access.log", LogLine("pc2.isp.example", "02", "/b.html"));
    state_.TextTable.resize(1);
    // ScanSelectedLog resets the parse only from the second file on, so the first needs it at 0
    // beforehand.
    state_.ParseState = 0;
    ASSERT_TRUE(OpenSelectedLog(state_));
    c.change(dir_);
    EXPECT_FALSE(ScanSelectedLog(state_));
    EXPECT_EQ(state_.LogFailure, c.failure);
    // The older file's records were handed on.
    EXPECT_EQ(Kept(), std::vector<std::string>{"pc1.isp.example||/a.html"});
    LogFile(state_).Close();
  }
}

TEST_F(LogSetScan, MissingFileStopsTheCommandBeforeItReadsAnything) {
  ASSERT_EQ(::unlink("access.log.1"), 0);
  EXPECT_FALSE(OpenSelectedLog(state_));
  EXPECT_EQ(state_.LogFailure,
            "Cannot open access.log.1: No such file or directory");
  // Refreshing the set fails before OpenMember is reached, so not even the file that exists is
  // opened.
  EXPECT_FALSE(LogFile(state_).IsOpen());
}

TEST_F(LogSetScan, NamesSelectedLogKnowsEveryFileByAnyName) {
  ASSERT_TRUE(OpenSelectedLog(state_));
  ASSERT_EQ(::symlink("access.log.1", "link.log"), 0);
  EXPECT_TRUE(NamesSelectedLog(state_, "./access.log.1"));
  EXPECT_TRUE(NamesSelectedLog(state_, "link.log"));
  EXPECT_TRUE(NamesSelectedLog(state_, "access.log"));
  EXPECT_FALSE(NamesSelectedLog(state_, "stout.txt"));
  LogFile(state_).Close();
}

}  // namespace
}  // namespace la
