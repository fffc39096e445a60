#include "scanner/scanner.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cores/usable_cores.h"
#include "formats/recognise.h"
#include "logformat/given_format.h"
#include "logformat/native_layout.h"
#include "scanner/fast_feeder.h"
#include "scanner/format_scan.h"
#include "scanner/log_input.h"
#include "scanner/path_rules.h"
#include "scanner/record_steps.h"
#include "scanner/two_thread_scan.h"
#include "select/record_chooser.h"

namespace la {
namespace {

// Bytes asked for by each read of the log: a whole number of 1000-byte blocks,
// large enough that the read calls cost little, small enough to stay in the
// processor's cache.
constexpr size_t kScanReadBytes = 256 * kBlockBytes;

// Appends one byte to a record field, keeping at most kMaxFieldBytes.
inline void AppendByte(std::string& field, unsigned char c) {
  if (field.size() < kMaxFieldBytes) field.push_back(static_cast<char>(c));
}

}  // namespace

using scanner_internal::ClearRecordDetails;
using scanner_internal::ClearRecordFields;
using scanner_internal::DecideFirstToken;
using scanner_internal::TakeMethod;
using scanner_internal::TakeRest;

bool OpenLogFile(ProgramState& state) {
  std::string error;
  if (LogFile(state).Open(state.CurrentFile, &error)) return true;
  state.LogFailure = "Cannot open " + state.CurrentFile + ": " + error;
  return false;
}

bool ScanLogFile(ProgramState& state, ReadAction between_reads,
                 ScanInstructions instructions) {
  // A forced format needs no recognition.
  return ScanRecognisedLog(
      state,
      state.ForcedFormat ? std::nullopt : formats::RecogniseLog(LogFile(state)),
      between_reads, instructions);
}

bool ScanRecognisedLog(ProgramState& state,
                       std::optional<formats::LogFormat> format,
                       ReadAction between_reads,
                       ScanInstructions instructions) {
  if (const logformat::GivenFormat* forced = state.ForcedFormat.get()) {
    // A string of the native layout is read as the native log it is.
    if (forced->compiled != nullptr &&
        !logformat::HasNativeLayout(*forced->compiled)) {
      return scanner_internal::ScanFormattedLog(
          state, forced->Entry(), [forced] { return forced->MakeReader(); },
          between_reads);
    }
    format = forced->table_format;
  }
  // A log of another server's format is read line by line by its reader.
  if (format && *format != formats::LogFormat::kNative) {
    return scanner_internal::ScanFormattedLog(state, *format, between_reads);
  }
  // A compressed log's length is known only at its end: it is read to the
  // end of its data, and FileLength becomes the number of bytes fed.
  const int64_t length = LogFile(state).Length();
  const bool length_known = length != InputFile::kUnknownLength;
  state.FileLength = length_known ? length : 0;
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  state.BytesFed = 0;
  scanner_internal::FastFeeder feeder(state, 0, instructions);
  // A compressed log is decompressed on a thread of its own already, and a
  // small one is over before a second thread would help.
  if (length_known &&
      length >= 3 * static_cast<int64_t>(scanner_internal::kChunkBytes) &&
      cores::UsableCores() > 1) {
    scanner_internal::ScanOnTwoThreads(state, feeder, length, between_reads);
  } else {
    // Large reads into one buffer, fed a run at a time; FastFeeder makes the
    // "anon-" test at every 1000-byte block start as FeedBlock would.
    std::vector<char> buffer(static_cast<size_t>(
        length_known ? std::min<int64_t>(length, kScanReadBytes)
                     : kScanReadBytes));
    int64_t remaining = length_known ? length : INT64_MAX;
    while (remaining > 0) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(remaining, kScanReadBytes));
      const size_t got = LogFile(state).ReadFully(buffer.data(), want);
      feeder.Feed(std::string_view(buffer.data(), got));
      // Only a failure ends a file of known length early: one that shrank
      // has failed too. A compressed log ends here at the end of its data.
      if (got < want) break;
      remaining -= static_cast<int64_t>(got);
      state.BytesFed += static_cast<int64_t>(got);
      if (remaining > 0 && between_reads != nullptr) between_reads(state);
    }
  }
  if (LogFile(state).Failed()) return false;
  feeder.Finish();
  if (!length_known) {
    state.FileLength = feeder.Offset();
    state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  }
  state.BlockStart = feeder.Offset() / kBlockBytes * kBlockBytes + 1;
  return LogFile(state).FinishPass();
}

std::vector<std::string> SkippedLinesText(const ProgramState& state) {
  std::vector<std::string> lines;
  for (const auto& [format, count] : state.LinesNotInFormat) {
    lines.push_back(std::to_string(count) + (count == 1 ? " line" : " lines") +
                    " not in the " + format + " format " +
                    (count == 1 ? "was" : "were") + " skipped");
  }
  if (state.Chooser != nullptr) {
    const int64_t count = state.RecordsLeftOut;
    std::string line = std::to_string(count) +
                       (count == 1 ? " record was" : " records were") +
                       " left out by the options";
    if (const int64_t files = state.FilesPassedOver; files > 0) {
      line += "; " + std::to_string(files) +
              (files == 1 ? " file of the set was" : " files of the set were") +
              " not read";
    }
    lines.push_back(line);
    if (!state.Chooser->Host().empty() && !state.AnyChosen) {
      lines.push_back("No record names the virtual host " +
                      state.Chooser->Host());
    }
  }
  return lines;
}

void FeedBlock(ProgramState& state) {
  if (std::string_view(state.BlockText)
          .substr(0, scanner_internal::kAnonMarker.size()) ==
      scanner_internal::kAnonMarker) {
    state.AnonymisedFormat = 1;
  }
  const int64_t size = static_cast<int64_t>(state.BlockText.size());
  for (state.CharIndex = 1; state.CharIndex <= size; ++state.CharIndex) {
    state.CurrentChar =
        static_cast<unsigned char>(state.BlockText[state.CharIndex - 1]);
    ParseLogChar(state);
  }
}

void ParseLogChar(ProgramState& state) {
  const unsigned char c = state.CurrentChar;
  switch (state.ParseState) {
    case 0:
      ClearRecordFields(state);
      if (state.FullRecords) ClearRecordDetails(state);
      if (state.AnonymisedFormat) {
        state.ParseState = 10;  // the first byte is dropped unexamined
        return;
      }
      state.ParseState = 2;
      [[fallthrough]];  // the byte is handled again by state 2
    case 2:
      if (c == ' ') {
        state.ParseState = 3;
      } else {
        AppendByte(state.RecordHost, c);
      }
      return;
    case 10:
      if (c == '-') state.ParseState = 1;
      return;
    case 1:
      if (c == '.') {
        state.ParseState = 2;
      } else {
        AppendByte(state.RecordAddress, c);
      }
      return;
    case 3:
      DecideFirstToken(state);
      state.ParseState = 4;
      if (state.AnonymisedFormat) return;  // the byte is dropped unexamined
      [[fallthrough]];  // the byte is handled again by state 4
    case 4:
      if (c == '[') state.ParseState = 5;
      return;
    case 5:
      if (c == ']') {
        state.ParseState = 6;
      } else {
        AppendByte(state.RecordTime, c);
      }
      return;
    case 6:
      if (c == '/') {
        if (state.FullRecords) TakeMethod(state);
        state.RecordPath = "/";
        state.ParseState = 7;
      } else if (state.FullRecords) {
        AppendByte(state.RecordRest, c);
      }
      return;
    case 7:
      if (c == ' ') {
        state.ParseState = 8;
      } else {
        AppendByte(state.RecordPath, c);
      }
      return;
    case 8:
      if (state.FullRecords) state.RecordFields.target = state.RecordPath;
      ClassifyRequest(state);
      state.ParseState = 9;
      [[fallthrough]];  // the byte is handled again by state 9
    case 9:
      if (c == '\n') {
        if (state.FullRecords) TakeRest(state);
        state.ParseState = kRecordComplete;
        DispatchRecord(state);  // dispatch, then back to 0
      } else if (state.FullRecords) {
        AppendByte(state.RecordRest, c);
      }
      return;
    default:
      state.ParseState = 0;
      return;
  }
}

void ClassifyRequest(ProgramState& state) {
  std::string& path = state.RecordPath;
  if (NamesFolder(path)) path += kFolderIndex;
  scanner_internal::SetPathFlags(state, SearchedTextBits(path));
}

void DispatchRecord(ProgramState& state) {
  if (state.Chooser != nullptr && !ChooseRecord(state)) {
    state.ParseState = 0;
    return;
  }
  if (state.Action != nullptr) state.Action(state);
  state.ParseState = 0;
}

bool ChooseRecord(ProgramState& state) {
  if (!state.Chooser->Chooses(state)) {
    ++state.RecordsLeftOut;
    return false;
  }
  state.AnyChosen = true;
  return true;
}

void DispatchChosenRecord(ProgramState& state) {
  if (state.Chooser != nullptr) state.AnyChosen = true;
  if (state.Action != nullptr) state.Action(state);
  state.ParseState = 0;
}

}  // namespace la
