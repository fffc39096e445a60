// Whether a compiled format string describes the native layout, the common
// or combined format: such a log is read by the record parser, as the native
// log it is, instead of line by line by the string's reader.
#pragma once

#include "logformat/format_string.h"

namespace la::logformat {

// Whether the steps of `format` are those of the common or the combined
// format: the client (%h, %a, %{c}a, $remote_addr, $realip_remote_addr)
// first; then the ident and the user read over (" %l %u" or " - $remote_user"),
// the time ("[$time_local]" or %t), the quoted request line, the status, the
// size; and then nothing, or the quoted referrer and agent, followed by
// nothing or by fields read over after a '"' (as nginx's "main" adds
// "$http_x_forwarded_for"). The escaping is nginx's default or Apache's.
bool HasNativeLayout(const CompiledFormat& format);

}  // namespace la::logformat
