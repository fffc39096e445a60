// The texts of record fields as the readers of other servers' formats give
// them: a virtual host without its port in lower case, and the URL escapes
// W3C extended logs write texts with.
#pragma once

#include <string>
#include <string_view>

namespace la::formats {

// Appends the host of `host_port` ("Example.COM:8080", "[::1]:443" or a
// host alone) in lower case (ASCII letters), without the port.
void AppendLowerHost(std::string_view host_port, std::string& out);

// Appends `text` with '+' read as a space and "%XX" (two hexadecimal
// digits) as the byte it stands for; a '%' not followed by two such digits
// is kept as it stands.
void AppendUrlDecoded(std::string_view text, std::string& out);

}  // namespace la::formats
