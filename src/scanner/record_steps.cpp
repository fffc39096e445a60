#include "scanner/record_steps.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/record_rest.h"

namespace la {
namespace {

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
constexpr uint64_t kTop = 0x8080808080808080ULL;

// Whether `word` has a byte "above 9", a value greater than that of '9':
// letters, ':', '_' and every byte from 128 up. Adding 0x46 to a byte below
// 0x80 sets its top bit exactly when the byte is 0x3A (':', the byte after
// '9') or more, without a carry into the next byte; bytes from 0x80 up have
// the top bit already.
inline bool AboveNine(uint64_t word) {
  constexpr uint64_t kAdd = 0x4646464646464646ULL;
  return ((((word & kLow7) + kAdd) | word) & kTop) != 0;
}

// `word` with every '-' byte replaced by '.', the byte after it: the top bit
// of each '-' byte is found exactly (no carry crosses from one byte to the
// next), and adding 1 to a '-' byte cannot carry either.
inline uint64_t DashesToDots(uint64_t word) {
  constexpr uint64_t kDashes = 0x2d2d2d2d2d2d2d2dULL;
  const uint64_t x = word ^ kDashes;  // 0 exactly where the byte is '-'
  const uint64_t dash_bits = ~(((x & kLow7) + kLow7) | x) & kTop;
  return word + (dash_bits >> 7);
}

}  // namespace

namespace scanner_internal {

// Eight bytes at a time; the last word overlaps the one before, which does
// not change the answer.
bool HasByteAboveNine(std::string_view text) {
  const size_t size = text.size();
  if (size < 8) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) > '9') return true;
    }
    return false;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (AboveNine(word)) return true;
  }
  std::memcpy(&word, text.data() + size - 8, 8);
  return AboveNine(word);
}

// Eight bytes at a time; the last word overlaps the one before, whose dashes
// are dots already.
void ReplaceDashesWithDots(std::string& text) {
  char* const p = text.data();
  const size_t size = text.size();
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) p[i] = p[i] == '-' ? '.' : p[i];
    return;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, p + i, 8);
    word = DashesToDots(word);
    std::memcpy(p + i, &word, 8);
  }
  std::memcpy(&word, p + size - 8, 8);
  word = DashesToDots(word);
  std::memcpy(p + size - 8, &word, 8);
}

void ClearRecordFields(ProgramState& state) {
  state.RecordAddress.clear();
  state.RecordHost.clear();
  state.RecordTime.clear();
  state.RecordPath.clear();
}

// Plain format: a token without a byte above '9' is a numeric address (with
// '-' read as '.'); any other token is a host name. Anonymised format: the
// address part with '-' read as '.'; when it holds a byte above '9' it
// replaces the host part and the address is empty. The whole token is
// examined however long it is.
void DecideFirstToken(ProgramState& state) {
  std::string& address = state.RecordAddress;
  std::string& host = state.RecordHost;
  state.FirstTokenAnonymised = state.AnonymisedFormat != 0;
  if (state.AnonymisedFormat) {
    ReplaceDashesWithDots(address);
    if (HasByteAboveNine(address)) {
      host.assign(address);
      address.clear();
    }
  } else if (!HasByteAboveNine(host)) {
    address.assign(host);
    host.clear();
    ReplaceDashesWithDots(address);
  }
}

void DecidePlainToken(ProgramState& state, std::string_view token) {
  state.FirstTokenAnonymised = false;
  if (HasByteAboveNine(token)) {
    state.RecordHost.assign(token);
  } else {
    state.RecordAddress.assign(token);
    if (token.find('-') != std::string_view::npos) {
      ReplaceDashesWithDots(state.RecordAddress);
    }
  }
}

void ClearRecordDetails(ProgramState& state) {
  RecordDetails& fields = state.RecordFields;
  fields.target.clear();
  fields.method.clear();
  fields.protocol.clear();
  fields.status = 0;
  fields.size = 0;
  fields.referrer.clear();
  fields.agent.clear();
  fields.vhost.clear();
  state.RecordRest.clear();
}

void TakeMethod(ProgramState& state) {
  state.RecordFields.method.assign(formats::MethodOf(state.RecordRest));
  state.RecordRest.clear();
}

void TakeRest(ProgramState& state) { TakeRestOf(state, state.RecordRest); }

void TakeRestOf(ProgramState& state, std::string_view bytes) {
  const formats::RecordRest rest = formats::ReadRecordRest(bytes);
  RecordDetails& fields = state.RecordFields;
  fields.protocol.assign(rest.protocol);
  fields.status = rest.status;
  fields.size = rest.size;
  fields.referrer.clear();
  formats::AppendUnescaped(rest.referrer, fields.referrer);
  fields.agent.clear();
  formats::AppendUnescaped(rest.agent, fields.agent);
}

}  // namespace scanner_internal

}  // namespace la
