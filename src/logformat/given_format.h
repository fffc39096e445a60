// The format the command line gives every log (--log-format FORMAT, or the
// format a server's configuration names with --log-format-from): a format
// string, compiled, or a format of the table by the name --log-format gives
// it. A given format is forced on every log the commands read, instead of the
// one recognition would make of its first lines; its lines that do not fit
// are counted as lines not in the format.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/log_format.h"
#include "formats/recognise.h"
#include "logformat/format_string.h"

namespace la::logformat {

struct GivenFormat {
  // A format of the table, given by its name; or, when `compiled` is set, a
  // format string.
  formats::LogFormat table_format = formats::LogFormat::kNative;
  std::shared_ptr<const CompiledFormat> compiled;

  // Whether the logs are read by the record parser, as native ones.
  bool Native() const {
    return compiled == nullptr && table_format == formats::LogFormat::kNative;
  }
  // The entry the scan reads the logs by: the table's, or for a string one
  // named after its syntax, without state lines or wrapped lines. Valid
  // while this lives.
  formats::FormatEntry Entry() const;
  // A reader of the format. REQUIRES: !Native().
  std::unique_ptr<formats::LineReader> MakeReader() const;
  // As the selection names it: "nginx log_format string".
  std::string Description() const;
  // The time of the first record in `head`, as formats::FirstRecordTime
  // gives it for a format of the table.
  std::optional<std::string> FirstRecordTime(
      const formats::LogHead& head) const;
};

// The format `text` gives: a format string when it holds a '$' or a '%'
// (format_string.h), after "escape=json " or "escape=default " for nginx's
// escaping when it begins so, otherwise one of the names FormatNames() lists.
// Returns nothing with `*error` set to one line when it is neither.
std::optional<GivenFormat> ReadGivenFormat(std::string_view text,
                                           std::string* error);

// The names --log-format takes, as one text: "combined, common, ...".
std::string FormatNames();

}  // namespace la::logformat
