// The records of a chunk parsed ahead for a command that reads every field
// are those the fast feeder gives, whether the common case takes a line or
// leaves it (and the lines after it) to the feeder; their texts stay where
// they lie in the chunk unless they were rebuilt.
#include "scanner/plain_records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scanner/fast_feeder.h"
#include "scanner/handed_records.h"
#include "scanner/parse_ahead.h"

namespace la::scanner_internal {
namespace {

// A record's fields and flags as one text.
std::string Describe(const HandedRecords::View& r) {
  std::string out;
  for (const std::string_view text :
       {r.address, r.host, r.time, r.path, r.target, r.method, r.protocol,
        r.referrer, r.agent, r.vhost}) {
    // The bar after each text keeps an empty field visible and stops a text from passing for its
    // neighbour: a token put in host instead of address gives a different result.
    out.append(text).append(1, '|');
  }
  // For GET /a.html with status 200 and size 2326 this gives "200|2326|100000": ".htm" occurs in
  // the path, so only the first flag is set.
  out += std::to_string(r.status) + "|" + std::to_string(r.size) + "|" +
         std::to_string(r.htm) + std::to_string(r.txt) +
         std::to_string(r.media) + std::to_string(r.robots) +
         std::to_string(r.first_token_anonymised) +
         std::to_string(r.anonymised_format);
  return out;
}

// The records the fast feeder alone gives for `log`, kept as the parse
// ahead keeps them.
std::vector<std::string> FeederRecords(std::string_view log,
                                       ScanInstructions instructions) {
  // The action below captures nothing, so it reaches the caller's vector through this static
  // pointer, which is set anew on each call, before the feed starts.
  static std::vector<std::string>* records;
  std::vector<std::string> out;
  records = &out;
  ProgramState state;
  state.FullRecords = true;
  state.Action = [](ProgramState& s) {
    // A fresh store for each record means the record is at index 0. Describe copies the texts
    // before the store goes out of scope, so no view outlives it.
    HandedRecords one;
    one.Keep(s);
    HandedRecords::View view;
    one.Read(0, view);
    records->push_back(Describe(view));
  };
  FastFeeder feeder(state, 0, instructions);
  feeder.Feed(log);
  feeder.Finish();
  return out;
}

// Ends in a line feed, so the lines appended after it begin at a record start. The tests drop its
// record from the feeder's list before comparing.
const std::string kFirst =
    "192.0.2.9 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1 "
    "\"-\" \"-\"\n";

struct Case {
  const char* name;
  std::string lines;  // after kFirst, which the parse ahead leaves
};

TEST(PlainRecords, GiveTheFeedersRecords) {
  // The length check in KeepPlainRecordsWith is on the whole rest of the line, not on the agent
  // alone, so this text counts together with the status, size and referrer.
  const std::string long_agent(70000, 'a');
  const Case cases[] = {
      {"plain",
       "198.51.100.7 - - [10/Oct/2023:13:55:37 +0000] \"GET /a.html "
       "HTTP/1.1\" 200 2326 \"http://ref.example/\" \"Mozilla/5.0 (X)\"\n"},
      {"host and folder",
       "ws1.example.org - - [10/Oct/2023:13:55:37 +0000] \"POST /docs/ "
       "HTTP/2.0\" 404 - \"-\" \"bot/1.0 robots\"\n"},
      {"dashed address, CR LF",
       "10-0-0-1 - - [10/Oct/2023:13:55:37 +0000] \"GET /x.png HTTP/1.0\" "
       "304 0 \"-\" \"curl/8\"\r\n"},
      {"escapes",
       "192.0.2.3 - - [t] \"GET /q?a=\\\"b\\\" HTTP/1.1\" 200 5 "
       "\"http://r/\\\\x\" \"say \\\"hi\\\" \\\\ \\n\"\n"},
      {"many quotes",
       "192.0.2.3 - - [t] \"GET /q HTTP/1.1\" 200 5 \"a\" \"b\" \"c\" \"d\" "
       "\"e\"\n"},
      {"common format, empty token, no number",
       " - - [t] \"GET /robots.txt HTTP/1.1\" x y\n"
       "192.0.2.4 - - [t] \"GET /b HTTP/1.1\" 200\n"},
      {"no bracket: the line joins the next",
       "192.0.2.5 - - no time here\n"
       "192.0.2.6 - - [t] \"GET /c HTTP/1.1\" 200 7 \"-\" \"-\"\n"
       "192.0.2.7 - - [t] \"GET /d HTTP/1.1\" 200 8 \"-\" \"-\"\n"},
      {"a field over the most kept",
       "192.0.2.8 - - [t] \"GET /e HTTP/1.1\" 200 9 \"-\" \"" + long_agent +
           "\"\n192.0.2.9 - - [t] \"GET /f HTTP/1.1\" 200 9 \"-\" \"-\"\n"},
  };
  ProgramState command;
  command.FullRecords = true;
  for (const ScanInstructions instructions : AvailableScanInstructions()) {
    AheadParser parser(instructions, &command);
    // Parser and result are shared by all cases, so anything left over from an earlier chunk would
    // show up as a difference in a later one.
    AheadParse parse;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + NameOf(instructions));
      const std::string chunk = kFirst + c.lines;
      std::vector<std::string> expected = FeederRecords(chunk, instructions);
      // Erasing the first element of an empty vector is undefined, so the test must stop here if
      // the feeder gave nothing.
      ASSERT_FALSE(expected.empty());
      expected.erase(expected.begin());
      parser.Parse(chunk, 0, false, parse);
      // Together the two bounds say that everything after the first line was taken, including
      // lines the common case leaves to the feeder.
      EXPECT_EQ(parse.start, kFirst.size());
      EXPECT_EQ(parse.end, chunk.size());
      std::vector<std::string> got;
      HandedRecords::View view;
      for (size_t i = 0; i < parse.records.size(); ++i) {
        parse.records.Read(i, view);
        got.push_back(Describe(view));
      }
      EXPECT_EQ(got, expected);
    }
  }
}

// Records with heads of every length, their paths ending in searched
// texts at every place of a sixteen-byte look, tokens of every kind, and
// heads missing a delimiter.
TEST(PlainRecords, GiveTheFeedersRecordsWhereverTheHeadEnds) {
  // The last token holds ':' and letters, which are above '9', so it is kept as a host; the dashed
  // one becomes 10.0.0.1.
  const char* const tokens[] = {"198.51.100.7", "ws1.example.org", "10-0-0-1",
                                "2001:db8::1"};
  const char* const endings[] = {".html", "/robots.txt", "/",
                                 ".png",  "r",           ".htm"};
  std::string lines;
  int n = 0;
  for (int length = 1; length < 150; ++length) {
    for (const char* const ending : endings) {
      // The counter runs on across lengths, so with six endings and four tokens ".html" meets the
      // first token at length 1 and the third at length 2.
      const char* const token = tokens[n++ % 4];
      std::string path = "/" + std::string(length, 'p') + ending;
      // Puts a '.' that starts no searched text before the ending, so a look that stops at the
      // first '.' would miss the real one. At length 1 the index is 0 and the dot replaces the
      // leading '/': the path then starts at the next '/', which for ".html" is the one in
      // HTTP/1.1.
      path[length / 2] = '.';
      lines += std::string(token) + " - - [10/Oct/2023:13:55:37 +0000] \"GET " +
               path + " HTTP/1.1\" 200 " + std::to_string(length) +
               " \"http://ref.example/\" \"agent " + ending + "\"\n";
      // The first line lacks '[' and the second lacks ']', so both join the record line that
      // follows: three lines give one record, whose time spans a line feed.
      if (length % 37 == 0) {
        lines += std::string(token) + " - - no time " + path + " here\n";
        lines += std::string(token) + " - - [no close " + path + " x\n";
      }
    }
  }
  lines += kFirst;
  const std::string chunk = kFirst + lines;
  ProgramState command;
  command.FullRecords = true;
  for (const ScanInstructions instructions : AvailableScanInstructions()) {
    SCOPED_TRACE(NameOf(instructions));
    std::vector<std::string> expected = FeederRecords(chunk, instructions);
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.begin());
    AheadParser parser(instructions, &command);
    AheadParse parse;
    parser.Parse(chunk, 0, false, parse);
    EXPECT_EQ(parse.end, chunk.size());
    std::vector<std::string> got;
    HandedRecords::View view;
    for (size_t i = 0; i < parse.records.size(); ++i) {
      parse.records.Read(i, view);
      got.push_back(Describe(view));
    }
    EXPECT_EQ(got, expected);
  }
}

// Whether `text` lies within `chunk`.
bool Within(std::string_view text, std::string_view chunk) {
  // Compares positions, not contents: a copy with the same characters elsewhere does not count. A
  // text may end exactly at the chunk's end.
  return text.data() >= chunk.data() &&
         text.data() + text.size() <= chunk.data() + chunk.size();
}

TEST(PlainRecords, TextsStayInTheChunkUnlessRebuilt) {
  // One record with three texts to rebuild: a dashed address, a folder's path and an agent with
  // escapes. The referrer has no escapes, so it should stay in place even though the same line
  // needs decoding.
  const std::string chunk =
      kFirst +
      "10-0-0-1 - - [10/Oct/2023:13:55:37 +0000] \"GET /docs/ HTTP/1.1\" 200 "
      "5 \"http://ref.example/\" \"say \\\"hi\\\"\"\n";
  ProgramState command;
  command.FullRecords = true;
  AheadParser parser(ScanInstructions::kBest, &command);
  AheadParse parse;
  parser.Parse(chunk, 0, false, parse);
  // Reading record 0 below needs it to exist.
  ASSERT_EQ(parse.records.size(), 1u);
  HandedRecords::View view;
  parse.records.Read(0, view);
  EXPECT_EQ(view.address, "10.0.0.1");
  EXPECT_FALSE(Within(view.address, chunk));
  EXPECT_EQ(view.path, "/docs/index.html");
  EXPECT_FALSE(Within(view.path, chunk));
  EXPECT_EQ(view.agent, "say \"hi\"");
  EXPECT_FALSE(Within(view.agent, chunk));
  // The target is the path as requested, "/docs/", so it stays in the chunk although the path made
  // from it does not.
  for (const std::string_view text :
       {view.time, view.target, view.method, view.protocol, view.referrer}) {
    EXPECT_TRUE(Within(text, chunk)) << text;
  }
  EXPECT_TRUE(Within(parse.records.TextsOf(0), chunk));
  // The hash is that of the rebuilt address with an empty host, so a client written with dashes
  // hashes like the same one written with dots.
  EXPECT_EQ(view.client_hash, HandedRecords::ClientHash("10.0.0.1", ""));
}

}  // namespace
}  // namespace la::scanner_internal
