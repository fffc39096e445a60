// The compilers of nginx's and Apache's format strings into steps.
#include "logformat/format_string.h"

#include <array>
#include <optional>

namespace la::logformat {
namespace {

// The record's parts several fields may give, and how a field ranks among
// the fields of its part: the lowest rank wins, and among equal ranks the
// first in the string.
enum class Part : uint8_t {
  // A directive of this part never fills the record; Finish turns its step into one that is read
  // over.
  kNone,
  kClient,
  kTime,
  kRequest,  // the request line and its parts, decided together
  kStatus,
  kSize,
  kReferrer,
  kAgent,
  kHost,
  // Not a part but their number, which sizes the arrays in Finish; new parts go before it.
  kParts
};

// One directive as the string names it.
struct Directive {
  Field field = Field::kSkip;
  Part part = Part::kNone;
  int rank = 0;
  std::string time_form;
  int epoch_digits = 0;
  bool epoch_dotted = false;
};

// The whole request line beats its parts: in "$request $request_uri" only $request is used, and
// $request_uri is read over.
constexpr int kRequestLineRank = 0;
constexpr int kRequestPartRank = 1;
// The time: one field of a whole time, then a time made of parts, then
// nginx's $msec.
constexpr int kWholeTimeRank = 0;
// Directives of this rank work together: when it wins, each of them is used, not only the first.
constexpr int kSplitTimeRank = 1;
constexpr int kMsecRank = 2;

Directive Of(Field field, Part part, int rank = 0) {
  Directive directive;
  directive.field = field;
  directive.part = part;
  directive.rank = rank;
  return directive;
}

// The column, counted from 1, of `at` in the string.
std::string Where(size_t at) { return " at column " + std::to_string(at + 1); }

// These bytes make up a variable name without braces, so "$status-" ends the name at the '-'.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Only ASCII letters are folded, which is enough for header names: "user-agent" equals
// "User-Agent".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The byte a backslash escape in the format string stands for, or 0 when
// the backslash stands for itself.
char EscapedByte(char next) {
  switch (next) {
    case '"':
    case '\'':
    case '\\':
      return next;
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    default:
      return 0;
  }
}

// The field of an nginx variable; read over when it gives the record none.
Directive NginxVariable(std::string_view name) {
  struct Named {
    std::string_view name;
    Field field;
    Part part;
    int rank;
  };
  // Equal ranks leave the choice to the order in the string, as with remote_addr and
  // realip_remote_addr. A higher number is a fallback: http_x_forwarded_for gives the client only
  // when neither of those two is present.
  static constexpr Named kNamed[] = {
      {"remote_addr", Field::kClient, Part::kClient, 0},
      {"realip_remote_addr", Field::kClient, Part::kClient, 0},
      {"http_x_forwarded_for", Field::kForwardedFor, Part::kClient, 1},
      {"time_local", Field::kCommonTime, Part::kTime, kWholeTimeRank},
      {"time_iso8601", Field::kIsoTime, Part::kTime, kWholeTimeRank},
      {"request", Field::kRequest, Part::kRequest, kRequestLineRank},
      {"request_method", Field::kMethod, Part::kRequest, kRequestPartRank},
      {"request_uri", Field::kTarget, Part::kRequest, kRequestPartRank},
      {"uri", Field::kUrlPath, Part::kRequest, kRequestPartRank},
      {"args", Field::kQuery, Part::kRequest, kRequestPartRank},
      {"query_string", Field::kQuery, Part::kRequest, kRequestPartRank},
      {"server_protocol", Field::kProtocol, Part::kRequest, kRequestPartRank},
      {"status", Field::kStatus, Part::kStatus, 0},
      {"body_bytes_sent", Field::kSize, Part::kSize, 0},
      {"bytes_sent", Field::kSize, Part::kSize, 1},
      {"http_referer", Field::kReferrer, Part::kReferrer, 0},
      {"http_user_agent", Field::kAgent, Part::kAgent, 0},
      {"host", Field::kHost, Part::kHost, 0},
      {"server_name", Field::kHost, Part::kHost, 1},
  };
  for (const Named& named : kNamed) {
    if (named.name == name) return Of(named.field, named.part, named.rank);
  }
  // Kept out of the table because it also needs the shape of its number: seconds, a dot and three
  // digits, as in 1700000000.123.
  if (name == "msec") {
    Directive directive = Of(Field::kEpochTime, Part::kTime, kMsecRank);
    directive.epoch_digits = 3;
    directive.epoch_dotted = true;
    return directive;
  }
  // An unknown variable is no error, since a configuration may define its own; the default
  // Directive has it read over.
  return {};
}

// Whether `form`, the FORMAT of an Apache %{FORMAT}t, holds only the
// strftime conversions a time part is read with; sets `*bad` to the first
// other one.
bool KnownTimeForm(std::string_view form, std::string* bad) {
  static constexpr std::string_view kKnown = "dembhBYyHMSTDFRzZaAjIpsnt%";
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '%') continue;
    // A '%' at the very end has no conversion letter and is refused too; substr then yields the
    // lone "%" for the message.
    if (i + 1 == form.size() ||
        kKnown.find(form[i + 1]) == std::string_view::npos) {
      *bad = std::string(form.substr(i, 2));
      return false;
    }
    // Steps over the conversion letter, so that in "%%d" the second '%' is not taken for the start
    // of another conversion.
    ++i;
  }
  return true;
}

// The field of Apache's %{param}t.
std::optional<Directive> ApacheTime(std::string_view param, bool has_param,
                                    size_t at, std::string* error) {
  if (!has_param) return Of(Field::kBracketedTime, Part::kTime, kWholeTimeRank);
  // The prefix says which moment of the request is meant and does not change the shape, so
  // "end:sec" is read just as "sec".
  if (param.starts_with("begin:")) {
    param.remove_prefix(6);
  } else if (param.starts_with("end:")) {
    param.remove_prefix(4);
  }
  // Everything from here on is a piece of a split time; a plain %t elsewhere in the string
  // outranks it.
  Directive directive = Of(Field::kEpochTime, Part::kTime, kSplitTimeRank);
  if (param == "sec") return directive;
  if (param == "msec" || param == "usec") {
    directive.epoch_digits = param == "msec" ? 3 : 6;
    return directive;
  }
  // The fraction keeps a field of its own so that its digits are matched as digits, though they
  // add nothing to the time.
  if (param == "msec_frac" || param == "usec_frac") {
    directive.field = Field::kFracPart;
    return directive;
  }
  // Reached by %{}t and also by %{begin:}t, once the prefix is gone; both are read like a plain
  // %t.
  if (param.empty()) {
    return Of(Field::kBracketedTime, Part::kTime, kWholeTimeRank);
  }
  std::string bad;
  if (!KnownTimeForm(param, &bad)) {
    *error = "unknown time conversion '" + bad + "' in %{" +
             std::string(param) + "}t" + Where(at);
    return std::nullopt;
  }
  directive.field = Field::kTimePart;
  directive.time_form = std::string(param);
  return directive;
}

// The field of one Apache directive: `letter` after the modifiers and the
// {param}.
std::optional<Directive> ApacheDirective(char letter,
                                         std::string_view modifiers,
                                         std::string_view param, bool has_param,
                                         size_t at, std::string* error) {
  // The letters are case-sensitive: %h is the client, %H the protocol. `param` matters only to %t
  // and %i here, so %{c}a is read as %a.
  switch (letter) {
    case 'h':
    case 'a':
      return Of(Field::kClient, Part::kClient, 0);
    case 't':
      return ApacheTime(param, has_param, at, error);
    case 'r':
      return Of(Field::kRequest, Part::kRequest, kRequestLineRank);
    case 'm':
      return Of(Field::kMethod, Part::kRequest, kRequestPartRank);
    case 'U':
      return Of(Field::kUrlPath, Part::kRequest, kRequestPartRank);
    case 'q':
      return Of(Field::kQuery, Part::kRequest, kRequestPartRank);
    case 'H':
      return Of(Field::kProtocol, Part::kRequest, kRequestPartRank);
    case 's':
      // With '>' the final status is meant, which wins over a plain %s wherever it stands: in "%s
      // %>s" the second gives the status.
      return Of(Field::kStatus, Part::kStatus,
                modifiers.find('>') != std::string_view::npos ? 0 : 1);
    case 'b':
    case 'B':
      return Of(Field::kSize, Part::kSize, 0);
    // The bytes sent with headers count only when the string has no %b or %B.
    case 'O':
      return Of(Field::kSize, Part::kSize, 1);
    case 'v':
      return Of(Field::kHost, Part::kHost, 0);
    case 'V':
      return Of(Field::kHost, Part::kHost, 1);
    case 'i':
      if (SameLetters(param, "Referer")) {
        return Of(Field::kReferrer, Part::kReferrer, 0);
      }
      if (SameLetters(param, "User-Agent")) {
        return Of(Field::kAgent, Part::kAgent, 0);
      }
      if (SameLetters(param, "X-Forwarded-For")) {
        return Of(Field::kForwardedFor, Part::kClient, 1);
      }
      // Any other request header is valid but gives the record nothing.
      return Directive{};
    default:
      break;
  }
  // Apache's other directives give the record nothing.
  static constexpr std::string_view kOthers = "ACDefklLnoPpRSTXIu";
  // A letter in neither the switch nor this list is an error, unlike an unknown nginx variable,
  // because Apache's set of letters is fixed.
  if (kOthers.find(letter) != std::string_view::npos) return Directive{};
  *error = "unknown directive '%" + std::string(1, letter) + "'" + Where(at);
  return std::nullopt;
}

// Builds the steps of a string: literal text is appended to the step being
// built, and each directive ends it.
class StepsBuilder {
 public:
  void Literal(char c) { literal_.push_back(c); }
  // A directive that is read over still gets a step with a field, because the reader has to pass
  // its text to reach the next literal. Each call appends to steps_ and directives_ alike, so the
  // same index means the same directive in both.
  void Add(const Directive& directive) {
    Step step;
    step.literal = std::move(literal_);
    // A moved-from string has an unspecified value, so it is cleared before the next literal is
    // collected.
    literal_.clear();
    step.has_field = true;
    step.field = directive.field;
    step.time_form = directive.time_form;
    step.epoch_digits = directive.epoch_digits;
    step.epoch_dotted = directive.epoch_dotted;
    steps_.push_back(std::move(step));
    directives_.push_back(directive);
  }
  // The compiled format, or null with `*error` set.
  std::shared_ptr<const CompiledFormat> Finish(Syntax syntax, Escaping escaping,
                                               std::string* error);

 private:
  // Text seen since the last directive; what remains at the end becomes a last step without a
  // field.
  std::string literal_;
  std::vector<Step> steps_;
  // Parallel to steps_ until Finish appends the trailing literal; it keeps the part and rank that
  // a Step does not carry.
  std::vector<Directive> directives_;
};

// Picks the winner of each part in two passes, first the best rank and then the steps that hold
// it, and then checks that a client and a time were found. It moves the steps out of the builder,
// so it is called once, after the last Add.
std::shared_ptr<const CompiledFormat> StepsBuilder::Finish(Syntax syntax,
                                                           Escaping escaping,
                                                           std::string* error) {
  auto format = std::make_shared<CompiledFormat>();
  format->syntax = syntax;
  format->escaping = escaping;
  format->name =
      syntax == Syntax::kNginx ? "nginx log_format" : "Apache LogFormat";
  // Each part's winning rank; the request's parts each fill their own field.
  std::array<int, static_cast<size_t>(Part::kParts)> best;
  // The start value must lie above every rank in use, so that the first directive of a part always
  // replaces it.
  best.fill(1000);
  for (const Directive& directive : directives_) {
    int& rank = best[static_cast<size_t>(directive.part)];
    if (directive.rank < rank) rank = directive.rank;
  }
  std::array<bool, static_cast<size_t>(Part::kParts)> taken{};
  bool has_target = false;
  // Found out before the main loop, because a $uri that stands ahead of $request_uri must already
  // give way to it.
  for (const Directive& directive : directives_) {
    if (directive.field == Field::kTarget &&
        best[static_cast<size_t>(Part::kRequest)] == kRequestPartRank) {
      has_target = true;
    }
  }
  // Indexed by Field, so its size must stay above the largest Field value.
  std::array<bool, 32> request_parts{};
  for (size_t i = 0; i < steps_.size(); ++i) {
    const Directive& directive = directives_[i];
    Step& step = steps_[i];
    const size_t part = static_cast<size_t>(directive.part);
    // Directives without a part also have rank 0 and would match their own best rank, so kNone is
    // ruled out first.
    bool used = directive.part != Part::kNone && directive.rank == best[part] &&
                directive.field != Field::kSkip;
    if (used && directive.part == Part::kRequest &&
        directive.rank == kRequestPartRank) {
      // Each part of the request once; the path with its query before the
      // path and the query apart.
      const size_t field = static_cast<size_t>(directive.field);
      // In "$uri $args $request_uri" only the last is used, as it holds both path and query; in
      // "$uri $args" both are used.
      used = !request_parts[field] &&
             !(has_target && (directive.field == Field::kUrlPath ||
                              directive.field == Field::kQuery));
      request_parts[field] = true;
    } else if (used && !(directive.part == Part::kTime &&
                         directive.rank == kSplitTimeRank)) {
      // The parts of a split time all count; of every other part, the first.
      used = !taken[part];
    }
    // Set only after the test above, so the first field of the winning rank is used and later ones
    // find the part taken.
    if (used) taken[part] = true;
    if (!used) {
      // Read over, as its shape says: times keep theirs.
      const bool shaped =
          step.field == Field::kCommonTime ||
          step.field == Field::kBracketedTime ||
          step.field == Field::kIsoTime || step.field == Field::kEpochTime ||
          step.field == Field::kTimePart || step.field == Field::kFracPart;
      // A time keeps its field even when unused, because it can hold the text that follows it: the
      // space in "10/Oct/2026:13:55:36 +0200" would end a plain field too early. Other fields
      // become kSkip and end at the next literal.
      if (!shaped) step.field = Field::kSkip;
      step.used = false;
    } else {
      step.used = true;
      // Later request fields overwrite the index, so it ends at the last one used: for
      // "$request_method $request_uri $server_protocol" that is the protocol's step.
      if (directive.part == Part::kRequest) {
        format->has_path = true;
        format->path_step = i;
      }
      // Also true for a lone %{sec}t, which has the split rank; $msec has its own rank and leaves
      // this false.
      if (directive.part == Part::kTime && directive.rank == kSplitTimeRank) {
        format->split_time = true;
      }
    }
  }
  // The check is on fields in use, so a string with only unknown variables or other headers fails
  // here.
  if (!taken[static_cast<size_t>(Part::kClient)]) {
    *error = syntax == Syntax::kNginx
                 ? "no client field ($remote_addr, $http_x_forwarded_for) in "
                   "the format"
                 : "no client field (%h, %a, %{X-Forwarded-For}i) in the "
                   "format";
    return nullptr;
  }
  if (!taken[static_cast<size_t>(Part::kTime)]) {
    *error = syntax == Syntax::kNginx
                 ? "no time field ($time_local, $time_iso8601, $msec) in the "
                   "format"
                 : "no time field (%t, %{FORMAT}t) in the format";
    return nullptr;
  }
  // Appended only now, since this step has no entry in directives_ and the loop above indexes both
  // vectors.
  if (!literal_.empty()) {
    Step last;
    last.literal = std::move(literal_);
    steps_.push_back(std::move(last));
  }
  // A field between double quotes ends at the closing one.
  for (size_t i = 0; i + 1 < steps_.size(); ++i) {
    Step& step = steps_[i];
    step.quoted = step.has_field && step.literal.ends_with('"') &&
                  steps_[i + 1].literal.starts_with('"');
  }
  // The vector is complete by now; nothing may touch steps_ after this move.
  format->steps = std::move(steps_);
  return format;
}

std::shared_ptr<const CompiledFormat> CompileNginx(std::string_view text,
                                                   Escaping escaping,
                                                   std::string* error) {
  StepsBuilder builder;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // A backslash before any other byte, or at the end of the string, falls through and is kept as
    // literal text.
    if (c == '\\' && at + 1 < text.size() && EscapedByte(text[at + 1])) {
      builder.Literal(EscapedByte(text[++at]));
      continue;
    }
    if (c != '$') {
      builder.Literal(c);
      continue;
    }
    // `from` is the first byte of the name and `end` the one past it; for "${status}" `from` moves
    // past the '{' and `end` is the '}'.
    size_t from = at + 1;
    size_t end = from;
    bool braced = from < text.size() && text[from] == '{';
    if (braced) {
      end = text.find('}', ++from);
      if (end == std::string_view::npos) {
        *error = "unclosed '{'" + Where(at + 1);
        return nullptr;
      }
    } else {
      while (end < text.size() && IsNameByte(text[end])) ++end;
    }
    // True for a '$' before a byte that cannot be in a name, for one at the end of the string, and
    // for "${}".
    if (end == from) {
      *error = "'$' without a variable name" + Where(at);
      return nullptr;
    }
    builder.Add(NginxVariable(text.substr(from, end - from)));
    // Leaves `at` on the last byte consumed, as the loop adds one: for "$status x" `end` is 7,
    // `at` becomes 6 and reading goes on at the space. With braces the last byte is the '}'
    // itself.
    at = braced ? end : end - 1;
  }
  return builder.Finish(Syntax::kNginx, escaping, error);
}

std::shared_ptr<const CompiledFormat> CompileApache(std::string_view text,
                                                    std::string* error) {
  StepsBuilder builder;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\' && at + 1 < text.size() && EscapedByte(text[at + 1])) {
      builder.Literal(EscapedByte(text[++at]));
      continue;
    }
    if (c != '%') {
      builder.Literal(c);
      continue;
    }
    const size_t start = at;
    size_t p = at + 1;
    // "%%" is one literal percent sign; it joins the text of the next step and makes no step of
    // its own.
    if (p < text.size() && text[p] == '%') {
      builder.Literal('%');
      at = p;
      continue;
    }
    // Modifiers: the status codes a field is logged for, '<' and '>'.
    const size_t modifiers_from = p;
    // For "%!200,304{Referer}i" this takes "!200,304" and stops at the brace. Of these bytes only
    // '>' changes anything later, in the choice of the status.
    while (p < text.size() &&
           std::string_view("<>!,0123456789").find(text[p]) !=
               std::string_view::npos) {
      ++p;
    }
    const std::string_view modifiers =
        text.substr(modifiers_from, p - modifiers_from);
    std::string_view param;
    bool has_param = false;
    // The braces are looked for after the modifiers, so "%>{name}i" is read but "%{name}>i" is
    // not.
    if (p < text.size() && text[p] == '{') {
      const size_t close = text.find('}', p + 1);
      if (close == std::string_view::npos) {
        *error = "unclosed '{'" + Where(p);
        return nullptr;
      }
      param = text.substr(p + 1, close - p - 1);
      // Remembered apart from `param`, which is empty both for %t and for %{}t.
      has_param = true;
      p = close + 1;
    }
    // The string ended after the '%', its modifiers or its braces, and text[p] below would be out
    // of range.
    if (p >= text.size()) {
      *error = "'%' without its directive letter" + Where(start);
      return nullptr;
    }
    // This form has three bytes after the braces instead of one letter, so it is handled before
    // ApacheDirective, which takes a single letter.
    if (text[p] == '^') {
      // %{name}^ti and %{name}^to: trailers, read over.
      if (text.substr(p, 3) != "^ti" && text.substr(p, 3) != "^to") {
        *error = "unknown directive '%" + std::string(text.substr(p, 3)) + "'" +
                 Where(start);
        return nullptr;
      }
      builder.Add(Directive{});
      // Stops on the 'i' or 'o', the last byte of the three, and the loop steps past it.
      at = p + 2;
      continue;
    }
    // Errors point at `start`, the '%' of the directive, not at its letter, which may stand far
    // behind a long parameter.
    const std::optional<Directive> directive =
        ApacheDirective(text[p], modifiers, param, has_param, start, error);
    if (!directive) return nullptr;
    builder.Add(*directive);
    at = p;
  }
  return builder.Finish(Syntax::kApache, Escaping::kApache, error);
}

// Whether `text` holds an nginx variable: a '$' before a name's byte or '{'.
bool HoldsVariable(std::string_view text) {
  // Goes on past a '$' that starts no name, so "cost$ $status" still counts as holding a variable.
  for (size_t at = text.find('$'); at != std::string_view::npos;
       at = text.find('$', at + 1)) {
    if (at + 1 < text.size() &&
        (IsNameByte(text[at + 1]) || text[at + 1] == '{')) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsFormatString(std::string_view text) {
  // Broader than HoldsVariable: a lone '$' is enough here, whatever follows it.
  return text.find_first_of("$%") != std::string_view::npos;
}

std::shared_ptr<const CompiledFormat> CompileFormatString(
    std::string_view text, std::string* error, std::string_view escape) {
  // A variable decides for nginx even if the string also has a '%', which is then literal text. A
  // string with neither goes to nginx as well and fails there for want of a client field.
  if (HoldsVariable(text) || text.find('%') == std::string_view::npos) {
    Escaping escaping = Escaping::kNginx;
    if (escape == "json") {
      escaping = Escaping::kJson;
    } else if (!escape.empty() && escape != "default" && escape != "none") {
      *error =
          "unknown escape=" + std::string(escape) + " (default, json or none)";
      return nullptr;
    }
    return CompileNginx(text, escaping, error);
  }
  return CompileApache(text, error);
}

}  // namespace la::logformat
