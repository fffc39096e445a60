/*
 * Turns the text of a given log format into either a compiled format string or an entry of the
 * format table, and answers questions about it from whichever it is. ReadGivenFormat decides once
 * and leaves the decision in `compiled`; the methods of GivenFormat branch on that pointer, and
 * `table_format` counts only while it is null.
 */
#include "logformat/given_format.h"

#include "formats/first_record.h"

namespace la::logformat {
namespace {

// The native format's second name, beside the table's "combined".
constexpr std::string_view kCommonName = "common";

}  // namespace

formats::FormatEntry GivenFormat::Entry() const {
  if (compiled == nullptr) return formats::EntryOf(table_format);
  formats::FormatEntry entry{};
  // The format is marked native for a string too, so this field alone does not tell the two apart;
  // Native() does.
  entry.format = formats::LogFormat::kNative;
  entry.name = compiled->name;
  entry.description = compiled->name;
  return entry;
}

std::unique_ptr<formats::LineReader> GivenFormat::MakeReader() const {
  // The reader shares ownership of the compiled format, so it may outlive this object.
  if (compiled != nullptr) return MakeStringReader(compiled);
  return formats::EntryOf(table_format).make_reader();
}

std::string GivenFormat::Description() const {
  if (compiled != nullptr) return compiled->name + " string";
  return std::string(formats::EntryOf(table_format).description);
}

std::optional<std::string> GivenFormat::FirstRecordTime(
    const formats::LogHead& head) const {
  if (compiled == nullptr) {
    return formats::FirstRecordTime(head, table_format);
  }
  const std::unique_ptr<formats::LineReader> reader = MakeReader();
  formats::LineRecord record;
  size_t at = 0;
  std::string_view line;
  while (head.NextLine(at, line)) {
    // The head's padding lies after every line, cut or not.
    line = line.substr(0, formats::kMaxLineBytes);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() &&
        reader->Read(line, record) == formats::LineKind::kRecord) {
      // Copied, because the view points into the line or into the reader, which ends with this
      // call.
      return std::string(record.time);
    }
  }
  return std::nullopt;
}

std::optional<GivenFormat> ReadGivenFormat(std::string_view text,
                                           std::string* error) {
  GivenFormat given;
  if (IsFormatString(text)) {
    // nginx's escape= parameter may come first, as in its log_format.
    std::string_view escape;
    if (text.starts_with("escape=")) {
      const size_t space = text.find(' ');
      // For "escape=json $uri" the space is at 11, so the escape is the 4 bytes from 7, "json",
      // and the format begins at 12.
      escape = text.substr(7, space == std::string_view::npos
                                  ? std::string_view::npos
                                  : space - 7);
      text = space == std::string_view::npos ? std::string_view()
                                             : text.substr(space + 1);
    }
    given.compiled = CompileFormatString(text, error, escape);
    if (given.compiled == nullptr) return std::nullopt;
    return given;
  }
  // The defaults of GivenFormat already mean the native format.
  if (text == kCommonName) return given;
  for (const formats::FormatEntry& entry : formats::Formats()) {
    // Entries without an option name are passed over, so an empty text matches none of them.
    if (!entry.option_name.empty() && entry.option_name == text) {
      given.table_format = entry.format;
      return given;
    }
  }
  *error = "unknown log format '" + std::string(text) +
           "': neither a format string (with $ or %) nor one of " +
           FormatNames();
  return std::nullopt;
}

std::string FormatNames() {
  std::string names;
  for (const formats::FormatEntry& entry : formats::Formats()) {
    if (entry.option_name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += entry.option_name;
    if (entry.format == formats::LogFormat::kNative) {
      names += ", ";
      names += kCommonName;
    }
  }
  return names;
}

}  // namespace la::logformat
