// The format of the access log a server's configuration file describes
// (--log-format-from CONFIG[:NAME]): nginx's "log_format NAME [escape=...]
// '...' '...';" (its strings joined) and "access_log PATH NAME;", or
// Apache's 'LogFormat "..." NAME' and 'CustomLog PATH "..."|NAME'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logformat/given_format.h"

namespace la::logformat {

// The format `argument` names: "CONFIG:NAME", the format NAME of the file
// CONFIG, or "CONFIG" alone (the whole argument, when a file has that name),
// the format of CONFIG's one access_log or CustomLog line. Returns nothing
// with `*error` set to one line when the file cannot be read, has no format
// of that name, has no such line or more than one (they are listed), or its
// format string cannot be compiled.
std::optional<GivenFormat> ReadConfigFormat(std::string_view argument,
                                            std::string* error);

// As ReadConfigFormat, for the text `config` of a file named `file_name`.
std::optional<GivenFormat> ReadConfigText(std::string_view config,
                                          std::string_view file_name,
                                          std::string_view name,
                                          std::string* error);

}  // namespace la::logformat
