/*
 * Finds the log format a web server's configuration defines and compiles it with
 * CompileFormatString. ReadConfigFormat splits its argument into a file and an optional format
 * name and passes the file's text to ReadConfigText. That splits the text into directives under
 * nginx's rules first, and under Apache's only when no usable nginx log directive turned up. The
 * definitions and log lines gathered from either syntax then go through one lookup, by the given
 * name or by that of the file's single log line. Failures return nullopt with a message in *error.
 */
#include "logformat/config_file.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace la::logformat {
namespace {

// nginx's predefined format, which access_log names when it names none.
constexpr std::string_view kNginxCombined =
    "$remote_addr - $remote_user [$time_local] \"$request\" $status "
    "$body_bytes_sent \"$http_referer\" \"$http_user_agent\"";

// One word of a configuration: its text with quotes and escapes resolved,
// whether it was quoted, and its line.
struct Word {
  std::string text;
  bool quoted = false;
  int line = 0;
};

// A directive: its words, the name first.
using Directive = std::vector<Word>;

// Setting bit 0x20 turns 'L' (0x4C) into 'l' (0x6C), so "logformat" matches "LogFormat". Apache's
// directive names ignore case, while nginx's are compared exactly.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// nginx's directives: words up to ';', '{' or '}'; "#" comments; strings in
// single or double quotes, their backslash escapes resolved.
std::vector<Directive> NginxDirectives(std::string_view text) {
  std::vector<Directive> directives;
  Directive current;
  int line = 1;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n') ++line;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (c == '#') {
      while (at < text.size() && text[at] != '\n') ++at;
    } else if (c == ';' || c == '{' || c == '}') {
      // Braces end a directive just as ';' does, so blocks are flattened: in "server { access_log
      // a.log; }" the access_log stands as a directive of its own. Empty ones are dropped, which
      // lets callers read d[0] without a check.
      if (!current.empty()) directives.push_back(std::move(current));
      // A moved-from vector has no specified content; clearing it makes it surely empty for the
      // next directive.
      current.clear();
      ++at;
    } else if (c == '\'' || c == '"') {
      Word word{"", true, line};
      for (++at; at < text.size() && text[at] != c; ++at) {
        if (text[at] == '\n') ++line;
        // Only an escaped quote of the same kind or an escaped backslash loses its backslash.
        // Other pairs, such as \t, keep both bytes.
        if (text[at] == '\\' && at + 1 < text.size() &&
            (text[at + 1] == c || text[at + 1] == '\\')) {
          ++at;
        }
        word.text.push_back(text[at]);
      }
      // Steps over the closing quote. With an unclosed string this goes one past the end, which
      // the loops' "at < size" tests allow for.
      ++at;
      current.push_back(std::move(word));
    } else {
      Word word{"", false, line};
      // Quotes and '#' don't end a word that has begun: a#b is one word.
      while (at < text.size() &&
             std::string_view(" \t\r\n;{}").find(text[at]) ==
                 std::string_view::npos) {
        word.text.push_back(text[at++]);
      }
      current.push_back(std::move(word));
    }
  }
  if (!current.empty()) directives.push_back(std::move(current));
  return directives;
}

// Apache's directives: one a line (a backslash at its end joins the next),
// "#" comments; double-quoted words keep their escapes for the compiler.
std::vector<Directive> ApacheDirectives(std::string_view text) {
  std::vector<Directive> directives;
  int line = 0;
  size_t at = 0;
  while (at < text.size()) {
    ++line;
    std::string joined;
    // A directive joined from several lines reports the first of them, while line goes on
    // counting.
    const int first_line = line;
    for (;;) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view part = text.substr(at, end - at);
      at = end + 1;
      // The carriage return must go before the backslash test, or a continued line ending in CRLF
      // would not be joined.
      if (part.ends_with('\r')) part.remove_suffix(1);
      // A backslash at the very end of the text has nothing to join and stays in the word. The
      // test also keeps at within the text for the next substr.
      if (part.ends_with('\\') && at < text.size()) {
        joined.append(part.substr(0, part.size() - 1));
        ++line;
        continue;
      }
      joined.append(part);
      break;
    }
    Directive directive;
    size_t p = 0;
    while (p < joined.size()) {
      const char c = joined[p];
      if (c == ' ' || c == '\t') {
        ++p;
      } else if (c == '#' && directive.empty()) {
        break;
      } else if (c == '"') {
        Word word{"", true, first_line};
        for (++p; p < joined.size() && joined[p] != '"'; ++p) {
          // Copies the backslash here and the byte after it below, so \" neither ends the word nor
          // loses its backslash.
          if (joined[p] == '\\' && p + 1 < joined.size()) {
            word.text.push_back(joined[p++]);
          }
          word.text.push_back(joined[p]);
        }
        ++p;
        directive.push_back(std::move(word));
      } else {
        Word word{"", false, first_line};
        while (p < joined.size() && joined[p] != ' ' && joined[p] != '\t') {
          word.text.push_back(joined[p++]);
        }
        directive.push_back(std::move(word));
      }
    }
    if (!directive.empty()) directives.push_back(std::move(directive));
  }
  return directives;
}

// A format the file defines: its name, its string, nginx's escape=.
struct Defined {
  std::string name;
  std::string format;
  std::string escape;
};

// A log line: where it writes, and the format it names or gives.
struct LogLine {
  int line = 0;
  std::string path;
  // For nginx the name is always set; for a CustomLog only one of name and format is filled.
  std::string name;    // the format's name
  std::string format;  // or its string, for Apache's CustomLog
};

std::optional<GivenFormat> Compiled(const std::string& format,
                                    std::string_view escape,
                                    std::string_view where,
                                    std::string* error) {
  GivenFormat given;
  std::string why;
  given.compiled = CompileFormatString(format, &why, escape);
  if (given.compiled == nullptr) {
    *error = std::string(where) + ": " + why;
    return std::nullopt;
  }
  return given;
}

}  // namespace

std::optional<GivenFormat> ReadConfigText(std::string_view config,
                                          std::string_view file_name,
                                          std::string_view name,
                                          std::string* error) {
  std::vector<Defined> defined;
  std::vector<LogLine> logs;
  bool nginx = false;
  for (const Directive& d : NginxDirectives(config)) {
    if (d[0].text == "log_format" && d.size() >= 3) {
      nginx = true;
      Defined format{d[1].text, "", ""};
      for (size_t i = 2; i < d.size(); ++i) {
        // Only an unquoted escape= is the parameter; a quoted piece that begins so is format text.
        // The 7 is the length of "escape=".
        if (!d[i].quoted && d[i].text.starts_with("escape=")) {
          format.escape = d[i].text.substr(7);
        } else {
          // The pieces are joined with nothing between them: 'a ' 'b' gives "a b".
          format.format += d[i].text;
        }
      }
      defined.push_back(std::move(format));
    } else if (d[0].text == "access_log" && d.size() >= 2) {
      nginx = true;
      if (d[1].text == "off") continue;
      LogLine log{d[0].line, d[1].text, "combined", ""};
      // A word with '=' in third place, such as buffer=32k, is a parameter and not a name, so the
      // log keeps "combined".
      if (d.size() >= 3 && d[2].text.find('=') == std::string::npos) {
        log.name = d[2].text;
      }
      logs.push_back(std::move(log));
    }
  }
  if (!nginx) {
    for (const Directive& d : ApacheDirectives(config)) {
      if (SameLetters(d[0].text, "LogFormat") && d.size() >= 2) {
        defined.push_back({d.size() >= 3 ? d[2].text : "", d[1].text, ""});
      } else if (SameLetters(d[0].text, "CustomLog") && d.size() >= 3) {
        LogLine log{d[0].line, d[1].text, "", ""};
        if (d[2].quoted || IsFormatString(d[2].text)) {
          log.format = d[2].text;
        } else {
          log.name = d[2].text;
        }
        logs.push_back(std::move(log));
      }
    }
  }
  const std::string file(file_name);
  // The format named, the last definition counting.
  const auto named = [&](const std::string& wanted) -> const Defined* {
    const Defined* found = nullptr;
    for (const Defined& d : defined) {
      if (d.name == wanted) found = &d;
    }
    return found;
  };
  std::string wanted(name);
  if (wanted.empty()) {
    if (logs.empty()) {
      *error = file + " has no access_log or CustomLog line";
      return std::nullopt;
    }
    // Several log lines are refused even when they share a format; the message lists each one's
    // line, path and format name so that the caller can choose.
    if (logs.size() > 1) {
      std::string list;
      for (const LogLine& log : logs) {
        list += list.empty() ? "" : ", ";
        list += "line " + std::to_string(log.line) + " " + log.path + " (" +
                (log.name.empty() ? "its own format" : log.name) + ")";
      }
      *error = file + " has " + std::to_string(logs.size()) +
               " log lines, name the format as " + file + ":NAME: " + list;
      return std::nullopt;
    }
    const LogLine& log = logs.front();
    const std::string where = file + ":" + std::to_string(log.line);
    if (!log.format.empty()) return Compiled(log.format, "", where, error);
    wanted = log.name;
    // A definition of "combined" in the file goes before the built-in one. Returning here lets an
    // error name the log's line.
    if (nginx && wanted == "combined" && named(wanted) == nullptr) {
      return Compiled(std::string(kNginxCombined), "", where, error);
    }
  }
  if (const Defined* d = named(wanted)) {
    return Compiled(d->format, d->escape, file + ": format " + wanted, error);
  }
  // Reached when the caller asked for "combined" by name and the file doesn't define it.
  if (nginx && wanted == "combined") {
    return Compiled(std::string(kNginxCombined), "", file, error);
  }
  std::string names;
  for (const Defined& d : defined) {
    if (d.name.empty()) continue;
    names += names.empty() ? "" : ", ";
    names += d.name;
  }
  *error = file + " has no " + (nginx ? "log_format" : "LogFormat") +
           " named '" + wanted + "'" +
           (names.empty() ? "" : " (it names: " + names + ")");
  return std::nullopt;
}

std::optional<GivenFormat> ReadConfigFormat(std::string_view argument,
                                            std::string* error) {
  std::string file(argument);
  std::string name;
  // The whole argument is tried as a path first, so a file with a colon in its name opens as it
  // is. Otherwise the last colon splits it: "conf/nginx.conf:main" gives the file
  // "conf/nginx.conf" and the name "main".
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const size_t colon = argument.rfind(':');
    if (colon != std::string_view::npos) {
      file = std::string(argument.substr(0, colon));
      name = std::string(argument.substr(colon + 1));
      // A successful open clears the stream's failed state, so the test below judges this second
      // try.
      in.open(file, std::ios::binary);
    }
  }
  if (!in) {
    *error = "cannot read " + file;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ReadConfigText(text.str(), file, name, error);
}

}  // namespace la::logformat
