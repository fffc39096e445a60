#include "scanner/log_input.h"

#include <gtest/gtest.h>

#include "scanner/log_set_scan.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A state that never read a log, as a test or a second thread builds it:
// its log reads as closed and without files, and the first use makes the
// one log input that later uses find again.
TEST(LogInput, AStateThatNeverReadALogHasItClosedAndEmpty) {
  TempDir dir;
  const std::string path = dir.Write("access.log", "");
  ProgramState state;
  EXPECT_FALSE(NamesSelectedLog(state, path));
  EXPECT_EQ(state.Log, nullptr);

  EXPECT_FALSE(LogFile(state).IsOpen());
  EXPECT_TRUE(LogMembers(state).empty());
  EXPECT_EQ(&LogInputOf(state), state.Log.get());
  EXPECT_EQ(&LogFile(state), &state.Log->file);
  EXPECT_FALSE(NamesSelectedLog(state, path));
}

}  // namespace
}  // namespace la
