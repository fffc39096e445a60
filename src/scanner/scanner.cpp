#include "scanner/scanner.h"

#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "state/text.h"

namespace la {
namespace {

// Appends one byte to a record field, keeping at most kMaxFieldBytes.
inline void AppendByte(std::string& field, unsigned char c) {
  if (field.size() < kMaxFieldBytes) field.push_back(static_cast<char>(c));
}

// A byte counts as "above 9" when its value is greater than that of '9':
// letters, ':', '_' and every byte from 128 up.
bool HasByteAboveNine(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) > '9';
  });
}

void ClearRecordFields(ProgramState& state) {
  state.RecordAddress.clear();
  state.RecordHost.clear();
  state.RecordTime.clear();
  state.RecordPath.clear();
}

// State 3, plain format: a token without a byte above '9' is a numeric
// address (with '-' read as '.'); any other token is a host name.
void DecideFirstTokenPlain(ProgramState& state) {
  if (!HasByteAboveNine(state.RecordHost)) {
    state.RecordAddress = ReplaceAll(state.RecordHost, "-", ".");
    state.RecordHost.clear();
  }
}

// State 3, anonymised format: the address part with '-' read as '.'; when it
// holds a byte above '9' it replaces the host part and the address is empty.
void DecideFirstTokenAnonymised(ProgramState& state) {
  state.RecordAddress = ReplaceAll(state.RecordAddress, "-", ".");
  if (HasByteAboveNine(state.RecordAddress)) {
    state.RecordHost = std::move(state.RecordAddress);
    state.RecordAddress.clear();
  }
}

}  // namespace

bool OpenLogFile(ProgramState& state) {
  std::string error;
  if (state.LogFile.Open(state.CurrentFile, &error)) return true;
  ShowStatusLine(*state.console,
                 "Cannot open " + state.CurrentFile + ": " + error, 3000);
  return false;
}

void ScanLogFile(ProgramState& state) {
  state.FileLength = state.LogFile.Length();
  state.BlockSize = std::min<int64_t>(state.FileLength, kBlockBytes);
  int64_t remaining = state.FileLength;
  for (state.BlockStart = 1; remaining > 0; state.BlockStart += kBlockBytes) {
    size_t want = static_cast<size_t>(std::min(remaining, state.BlockSize));
    state.BlockText.resize(want);
    size_t got = 0;
    while (got < want) {
      size_t n = state.LogFile.Read(state.BlockText.data() + got, want - got);
      if (n == 0) break;
      got += n;
    }
    state.BlockText.resize(got);
    FeedBlock(state);
    if (got < want) break;  // the file shrank: end at the bytes read
    remaining -= static_cast<int64_t>(got);
  }
}

void FeedBlock(ProgramState& state) {
  if (std::string_view(state.BlockText).substr(0, 5) == "anon-") {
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
      if (state.AnonymisedFormat) {
        DecideFirstTokenAnonymised(state);
        state.ParseState = 4;  // the byte is dropped unexamined
        return;
      }
      DecideFirstTokenPlain(state);
      state.ParseState = 4;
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
        state.RecordPath = "/";
        state.ParseState = 7;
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
      ClassifyRequest(state);
      state.ParseState = 9;
      [[fallthrough]];  // the byte is handled again by state 9
    case 9:
      if (c == '\n') {
        state.ParseState = 100;
        DispatchRecord(state);  // state 100: dispatch, then back to 0
      }
      return;
    default:
      state.ParseState = 0;
      return;
  }
}

void ClassifyRequest(ProgramState& state) {
  std::string& path = state.RecordPath;
  if (!path.empty() && path.back() == '/') path += "index.html";
  const std::string_view p = path;
  state.HtmFlag = p.find(".htm") != std::string_view::npos;
  state.TxtFlag = p.find(".txt") != std::string_view::npos;
  state.MediaFlag = p.find(".zip") != std::string_view::npos ||
                    p.find(".avi") != std::string_view::npos ||
                    p.find(".wmv") != std::string_view::npos ||
                    p.find(".mp3") != std::string_view::npos ||
                    p.find(".pdf") != std::string_view::npos;
  state.RobotsFlag = p.find("robots") != std::string_view::npos;
}

void DispatchRecord(ProgramState& state) {
  if (state.Action != nullptr) state.Action(state);
  state.ParseState = 0;
}

}  // namespace la
