// The program's one long-lived state. Every operation of the shell, the
// scanner and the commands takes it by reference and talks to the others only
// through its fields; there are no globals.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "state/huge_page_resource.h"
#include "state/program_version.h"

namespace la {

class Console;
class OutputFile;
struct LogInput;
struct PageTally;
namespace scanner_internal {
class HandedRecords;
}
struct ProgramState;

// Takes a chunk's records parsed ahead all at once, in log order, in place
// of the record action for each (see ProgramState::TakeChunk). The records
// stay as they are until `readers` has been counted down to 0.
using ChunkAction = void (*)(ProgramState&,
                             const scanner_internal::HandedRecords& records,
                             std::atomic<int>& readers);
struct ProgramState;
namespace logformat {
struct GivenFormat;
}  // namespace logformat
namespace select {
class RecordChooser;
}

// One visitor entry of the report, kept compactly: the visitor's host and
// address lie one after the other in ProgramState::VisitorTexts from byte
// `text_start` (chunk text_start / kVisitorTextChunk, offset within it the
// rest), and are joined into the visitor line only when written.
struct VisitorEntry {
  int64_t pages = 0;
  int64_t text_start = 0;
  uint32_t host_size = 0;
  uint32_t address_size = 0;
};

// Bytes of each chunk of ProgramState::VisitorTexts: a huge page. A
// visitor's host and address (each at most kMaxFieldBytes) never straddle two
// chunks.
inline constexpr int64_t kVisitorTextChunk = 2 << 20;

// One chunk of visitor texts: kVisitorTextChunk bytes allocated at once, in
// a huge page where the system grants one (the first touch of each small
// page would cost more than the bytes stored in it), filled from the start.
class VisitorTextChunk {
 public:
  VisitorTextChunk();
  // Appends `bytes`. REQUIRES: they fit.
  void Append(std::string_view bytes) {
    std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  size_t size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes_;
  size_t size_ = 0;
};

// The fields of a record besides its client, time and path, read only when
// a command asks for them (ProgramState::FullRecords).
struct RecordDetails {
  // The path as requested, its query included, before ClassifyRequest
  // completes a folder's path with an index name.
  std::string target;
  std::string method;    // "GET"; empty when the log has none
  std::string protocol;  // "HTTP/1.1"; empty when the log has none
  int status = 0;        // 0 when missing or not a number
  int64_t size = 0;      // bytes sent; 0 when missing or not a number
  std::string referrer;  // as written, escapes decoded; empty when none
  std::string agent;     // the user agent, escapes decoded; empty when none
  std::string vhost;     // lower case, without port; empty when none
};

// The action a scan hands every complete record to.
using RecordAction = void (*)(ProgramState&);

// Whether a record can matter to the running command's record action: it
// reads the record's fields and flags from `record`, and from `command` only
// what stays the same during the scan (the query). See ProgramState::Filter.
using RecordFilter = bool (*)(const ProgramState& command,
                              const ProgramState& record);

// The longest a record field grows: a field that would grow beyond it keeps
// its first kMaxFieldBytes bytes. No real log field comes near it; it bounds
// memory when a file without spaces or line feeds is scanned.
inline constexpr size_t kMaxFieldBytes = 64 * 1024;
static_assert(2 * kMaxFieldBytes <= kVisitorTextChunk);

// Bytes in a block of the log: the anonymised format is recognised by
// "anon-" at the start of every block.
inline constexpr int64_t kBlockBytes = 1000;

struct ProgramState {
  // A state for work that shows nothing, such as a scan's second thread or
  // a batch output: its console is null.
  ProgramState() {
    TextTable.resize(1);
    PageCounts.resize(1);
  }
  explicit ProgramState(Console& console_in) : ProgramState() {
    console = &console_in;
  }

  // --- Platform -----------------------------------------------------------
  Console* console = nullptr;

  // --- Shell: the selected log and the command typed ----------------------
  // Name of the selected log as typed; "None" while no file is selected.
  std::string CurrentFile = "None";
  // Whether a log is selected. Kept apart from the name, so that a log whose
  // name happens to be "None" can be selected like any other.
  bool FileSelected = false;
  // The files of a log set selected together, each once; empty when the
  // selected log is the one file CurrentFile, which then names it. A set's
  // CurrentFile is the name it shows (LogSetName).
  std::vector<std::string> LogSetNames;
  std::string QueryText;
  std::string VersionText = kProgramVersion;

  // --- Scanner: the log as it is read -------------------------------------
  // The log a command reads: the file open now and the log's files in
  // reading order. Made by the scanner on first use (see
  // scanner/log_input.h); null in a state that never read a log.
  std::shared_ptr<LogInput> Log;
  // Why reading the log stopped, for the command's status line.
  std::string LogFailure;
  int64_t FileLength = 0;
  int64_t BlockSize = 0;
  int64_t BlockStart = 0;
  std::string BlockText;
  int64_t CharIndex = 0;
  unsigned char CurrentChar = 0;
  // The parse of the record and the format of the log; the shell sets both
  // to 0 before every command.
  int ParseState = 0;
  int AnonymisedFormat = 0;
  RecordAction Action = nullptr;  // set by the driver before a scan
  // Set with Action by a command whose action does the same for every
  // record this turns away, and nothing at all for one that follows another
  // turned-away record (apart from looking for a key that the scan's
  // between-reads action looks for too). A scan that parses records ahead on a
  // second thread then hands on only the first of such a run, so that a
  // search's records that cannot match are not copied from one thread to the
  // other. It may run on any thread, while Action runs. The shell clears it
  // before every command.
  RecordFilter Filter = nullptr;
  // Bytes of the log fed to the parser so far (decompressed bytes for a
  // compressed log), brought up to date before the scan calls its
  // between-reads action.
  int64_t BytesFed = 0;
  // Lines of logs in another server's format that were not in that format,
  // by the format's name, counted by the scans of the running command; the
  // shell empties it before every command.
  std::map<std::string, int64_t> LinesNotInFormat;
  // The format --log-format or --log-format-from gives: every log is read
  // in it instead of the one recognition makes of its head (see
  // logformat/given_format.h). Null when neither option is given.
  std::shared_ptr<const logformat::GivenFormat> ForcedFormat;

  // --- Selection: which records count -------------------------------------
  // The options that choose the records every command reads (see
  // select/record_chooser.h); null when none was given, and every record
  // counts. The scan hands on only the records it chooses.
  std::shared_ptr<select::RecordChooser> Chooser;
  // Its label after the log's name on every screen and file that names the
  // log (" [since 2026-12-01, no bots]"); empty without a Chooser.
  std::string SelectionLabel;
  // While a Chooser is set: the records the running command's scans left
  // out, and whether they chose any; the shell resets both before every
  // command.
  int64_t RecordsLeftOut = 0;
  bool AnyChosen = false;
  // The files of a log set that no record of the range could be in, and
  // that the running command's scans therefore did not read.
  int64_t FilesPassedOver = 0;

  // --- Scanner: the record handed to the action ----------------------------
  // Record fields, cleared at the start of every record.
  std::string RecordAddress;
  std::string RecordHost;
  std::string RecordTime;
  std::string RecordPath;
  // Set by a command that reads every field of a record (the page): the
  // scan then fills RecordFields for each record before Action. Clear, the
  // scan leaves RecordFields alone and keeps its fastest paths.
  bool FullRecords = false;
  RecordDetails RecordFields;
  // Set with Action by a command whose records are counted on threads of
  // its own (the page): a scan that parses a chunk ahead on another thread
  // hands this the chunk's records at once, where they lie, instead of
  // copying each into this state for Action, and keeps them until the
  // command's threads have read them. Records the scan parses itself still
  // go to Action, in their places among the others.
  ChunkAction TakeChunk = nullptr;
  // While FullRecords: the bytes of the record being parsed that
  // RecordFields is read from, those between the time and the path (the
  // method's), then those of the rest of the line after the path.
  std::string RecordRest;
  // Whether the record's first token was decided as an anonymised one
  // (address part and host part); set with that decision.
  bool FirstTokenAnonymised = false;
  // Classification: whether the normalised path holds ".htm", ".txt", one of
  // the media extensions, or "robots".
  bool HtmFlag = false;
  bool TxtFlag = false;
  bool MediaFlag = false;
  bool RobotsFlag = false;

  // --- Search and report: the visitor or visit last counted ----------------
  // Visits or visitors counted by the running command.
  int64_t VisitCount = 0;
  std::string LastHost;
  std::string LastAddress;
  std::string LastPath;

  // --- Report and clean: the working table ---------------------------------
  // Working table of the report (visitor entries) and of the clean command
  // (crawler identities). Entry 0 is never used; the table grows as needed.
  std::vector<std::string> TextTable;
  // Page counts parallel to TextTable.
  std::vector<int64_t> PageCounts;
  int64_t TextTableCount = 0;

  // --- Search ---------------------------------------------------------------
  // "stout.txt" during a search; made by the search on first use (see
  // ResultsFile in search/search.h).
  std::shared_ptr<OutputFile> Results;
  // 1 while a visit of an address search is open; the shell also sets it to
  // 0 before every command.
  int VisitOpen = 0;
  std::string ItemText;
  std::string PauseKey;
  // The console foreground the search set last (-1 before it set any), so
  // that the per-record colour set costs no console call when unchanged.
  int SearchColour = -1;

  // --- Report ---------------------------------------------------------------
  int64_t VisitorPages = -1;
  std::string VisitorLine;
  // The console text of the visitor line being written, kept to reuse its
  // memory.
  std::string VisitorConsoleText;
  int64_t RecordDay = 0;
  // Visitors per day of the month, entries 1 to 31.
  std::array<int64_t, 32> DayCounts{};
  // The visitor entries in the order the visitors began (sorted by pages
  // after the scan), and the bytes of their hosts and addresses in chunks of
  // kVisitorTextChunk. A log can have millions of visitors: one string per
  // entry would cost several times the bytes, and chunks grow without
  // copying what is stored. The entries' blocks come from a pool of their
  // own, in huge pages: a block of small pages costs a fault per page.
  PooledDeque<VisitorEntry> VisitorEntryPool;
  std::pmr::deque<VisitorEntry>& VisitorEntries = VisitorEntryPool.Deque();
  std::vector<VisitorTextChunk> VisitorTexts;

  // --- HTML page: what the page's record action counts --------------------
  std::shared_ptr<PageTally> Page;

  // --- Clean ----------------------------------------------------------------
  std::string NewFileName;
  int64_t CopyPosition = 0;
  std::string CopyLine;
  // The crawler identities of TextTable as a hash set, for the test whether
  // a stored one occurs in a new one: open addressing, each slot the 32 bits
  // of an identity's hash that also place it, then its TextTable index (0 in
  // an empty slot). Filled during the clean's scan only.
  std::vector<uint64_t> CrawlerSlots;
  // The lengths of the identities stored: sorted, each once, and as marks
  // by length.
  std::vector<uint32_t> CrawlerLengths;
  std::vector<bool> CrawlerLengthUsed;
};

// Empties TextTable entries 1 onwards (entry 0 is left alone); PageCounts and
// DayCounts are not touched.
void ClearTextTable(ProgramState& state);

// Stores `text` and `count` at `index` of TextTable and PageCounts, growing
// both tables as needed.
void SetTableEntry(ProgramState& state, int64_t index, std::string text,
                   int64_t count = 0);

}  // namespace la
