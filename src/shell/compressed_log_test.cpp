// Compressed logs as the command loop runs them: every command shows and
// writes for a gzip or zstd log exactly what it shows and writes for the
// plain log, apart from the file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "files/compression.h"
#include "shell/shell.h"
#include "testing/screen_model.h"
#include "testing/temp_dir.h"

namespace la {
namespace {

// A recording console that runs `change` once, as text holding `trigger` is
// written.
class ChangingConsole : public RecordingConsole {
 public:
  ChangingConsole(std::string trigger, std::function<void()> change)
      : trigger_(std::move(trigger)), change_(std::move(change)) {}
  void Write(std::string_view bytes) override {
    if (change_ && bytes.find(trigger_) != std::string_view::npos) {
      std::exchange(change_, nullptr)();
    }
    RecordingConsole::Write(bytes);
  }

 private:
  std::string trigger_;
  std::function<void()> change_;
};

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// `text` cut into `parts` pieces, each compressed as a member or frame of
// its own; one cut lies at byte 1000 when the text is longer.
std::string Compressed(Compression format, const std::string& text, int parts) {
  std::unique_ptr<Encoder> encoder = Encoder::Make(format);
  std::vector<size_t> cuts = {0};
  if (parts > 1 && text.size() > 1000) cuts.push_back(1000);
  for (int i = static_cast<int>(cuts.size()); i < parts; ++i) {
    cuts.push_back(std::max(cuts.back(), text.size() * i / parts));
  }
  cuts.push_back(text.size());
  std::string out;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    encoder->Encode(
        std::string_view(text).substr(cuts[i], cuts[i + 1] - cuts[i]), true,
        &out);
  }
  return out;
}

// A log of `lines` lines of a generated site: numeric, named and (with
// `anonymised`, every line) anonymised visitors, a few crawlers that ask
// for robots.txt, pages, images and downloads on several days, LF or CR LF.
std::string GeneratedLog(int lines, bool anonymised, bool crlf) {
  const char* paths[] = {"/",          "/index.html",  "/docs/a.htm",
                         "/img/b.gif", "/files/c.pdf", "/music/d.mp3",
                         "/notes.txt", "/robots.txt",  "/shop/"};
  std::string log;
  uint32_t seed = anonymised ? 7 : 3;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245 + 12345;
    const uint32_t r = seed >> 8;
    const int visitor = static_cast<int>(r % 60);
    std::string token;
    if (anonymised) {
      token = "anon-203-0-113-" + std::to_string(visitor) + ".isp" +
              std::to_string(visitor % 5) + ".example";
    } else if (visitor % 3 == 0) {
      token = "host" + std::to_string(visitor) + ".example.net";
    } else {
      token = "192.0.2." + std::to_string(visitor);
    }
    // Crawlers are visitors 7 and 11; others never ask for robots.txt.
    size_t path = r / 60 % std::size(paths);
    if (paths[path] == std::string("/robots.txt") && visitor != 7 &&
        visitor != 11) {
      path = 1;
    }
    log += token + " - - [" + std::to_string(1 + i * 28 / lines) +
           "/Mar/2024:10:" + std::to_string(10 + r % 50) + ":00 +0000] \"GET " +
           paths[path] + " HTTP/1.1\" 200 " + std::to_string(r % 5000) +
           " \"-\" \"Mozilla/5.0\"" + (crlf ? "\r\n" : "\n");
  }
  return log;
}

// Complete lines of 97 bytes, `total` bytes in all (the last line longer or
// shorter), so that lines straddle byte 1000 and the read boundaries.
std::string LinesOfTotal(size_t total) {
  std::string log;
  for (int i = 0; log.size() < total; ++i) {
    const std::string line = "10.0.0." + std::to_string(i % 7) +
                             " - - [01/Mar/2024:00:00:01 +0000] \"GET /" +
                             std::to_string(i) + ".htm HTTP/1.1\" 200 ";
    const size_t remaining = total - log.size();
    const size_t length = remaining >= 200 ? 97 : remaining;
    log += line + std::string(length - line.size() - 1, '9') + "\n";
  }
  return log;
}

struct TestLog {
  std::string label;
  std::string bytes;
};

// The logs every command is run on in every form.
std::vector<TestLog> TestLogs() {
  const std::string request =
      " - - [05/Mar/2009:14:02:17 +0100] \"GET /a.htm H\" 200 1\n";
  std::vector<TestLog> logs = {
      {"generated plain, LF", GeneratedLog(3000, false, false)},
      {"generated plain, CR LF", GeneratedLog(2000, false, true)},
      {"generated anonymised", GeneratedLog(3000, true, true)},
      {"empty", ""},
      {"999 bytes", LinesOfTotal(999)},
      {"1000 bytes", LinesOfTotal(1000)},
      {"2500 bytes", LinesOfTotal(2500)},
      {"anon- at byte 1000", LinesOfTotal(1000) + "anon-5-6-7-8.g" + request},
      {"anon- one byte after 1000",
       LinesOfTotal(1000) + "xanon-5-6-7-8.g" + request},
      {"last line without line feed",
       "1.2.3.4" + request + "pc7.bot - - [x] \"GET /robots.txt H\" 1"},
      {"lines ended by CR alone", "1.2.3.4 - - [x] \"GET /a H\"\r5.6.7.8\r"},
      {"a byte of value 0",
       std::string("1.2.3.4 - - [a\0b] \"GET /\0.htm H\"\n", 34) + "1.2.3.4" +
           request},
      {"crawler line beginning with a space",
       " - - [x] \"GET /robots.txt H\"\n1.2.3.4" + request},
      {"numeric crawler inside longer addresses",
       "192.0.2.1 - - [x] \"GET /robots.txt H\"\n192.0.2.10" + request +
           "192.0.2.1" + request},
      {"text that is not a log", std::string(5000, 'x') + "\nno log here\n"},
  };
  // A real server's log the project ships, then the real logs of the folder
  // LA_REAL_LOG_DIR names, when it is set (their rows are left out when not).
  logs.push_back({"real elastic-apache.log",
                  ReadWholeFile(LA_TEST_DATA_DIR "/elastic-apache.log")});
  if (const char* real = std::getenv("LA_REAL_LOG_DIR")) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(real, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".log" && name != "elastic-apache.log") {
        logs.push_back({"real " + name, ReadWholeFile(entry.path().string())});
      }
    }
  }
  return logs;
}

// The first token and the path of the request of the third line of `log`,
// as search terms that find something; fallbacks when there is none.
std::pair<std::string, std::string> TermsOf(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  for (int i = 0; i < 3 && std::getline(lines, line);) ++i;
  std::string address = line.substr(0, line.find_first_of(" ,"));
  if (address.empty()) address = "192.0.2";
  std::string path = "/index.html";
  const size_t quote = line.find("] \"");
  const size_t slash =
      quote == std::string::npos ? quote : line.find('/', quote);
  if (slash != std::string::npos) {
    path = line.substr(slash, line.find_first_of(" ,", slash) - slash);
  }
  return {address, path};
}

// What one run of the command loop showed and wrote.
struct Outcome {
  std::string screens;
  std::string results;  // stout.txt
  std::string report;   // report.txt
  std::string copy;     // the cleaned copy
  std::string selected;
};

// Selects `name` in a fresh folder holding `bytes` under that name, runs
// `command` (keys after the line, e.g. the copy's name or the key that ends
// a wait) and gathers what it left. The file name is replaced by `shown_as`.
Outcome RunOn(const std::string& name, const std::string& bytes,
              const std::string& keys, const std::string& shown_as) {
  TempDir dir;
  dir.ChangeInto();
  dir.Write(name, bytes);
  RecordingConsole console;
  ProgramState state(console);
  console.Type("file\n" + name + "\n" + keys);
  EXPECT_THROW(CommandLoop(state), ProgramEnd);  // the keys ran out
  Outcome outcome;
  outcome.screens = Replaced(console.Record(), name, shown_as);
  outcome.results = Replaced(dir.Read("stout.txt"), name, shown_as);
  outcome.report = Replaced(dir.Read("report.txt"), name, shown_as);
  outcome.copy = dir.Read("copy.log");
  outcome.selected = Replaced(state.CurrentFile, name, shown_as);
  return outcome;
}

struct Form {
  std::string suffix;
  Compression format;
  int parts;
};

const Form kForms[] = {
    {".gz", Compression::kGzip, 1},
    {".zst", Compression::kZstd, 1},
    {".3.gz", Compression::kGzip, 3},
    {".3.zst", Compression::kZstd, 3},
};

// Runs `keys_for(log)` on the plain form and every compressed form of each
// test log and expects the same outcome.
template <typename KeysFor>
void ExpectSameOnEveryForm(KeysFor keys_for) {
  for (const TestLog& log : TestLogs()) {
    const std::string keys = keys_for(log.bytes);
    const Outcome plain = RunOn("L.log", log.bytes, keys, "L.log");
    for (const Form& form : kForms) {
      SCOPED_TRACE(log.label + " as " + form.suffix + ", keys " + keys);
      const Outcome compressed =
          RunOn("L.log" + form.suffix,
                Compressed(form.format, log.bytes, form.parts), keys, "L.log");
      EXPECT_EQ(compressed.screens, plain.screens);
      EXPECT_TRUE(compressed.results == plain.results);
      EXPECT_TRUE(compressed.report == plain.report);
      EXPECT_TRUE(compressed.copy == plain.copy);
      EXPECT_EQ(compressed.selected, plain.selected);
    }
  }
}

TEST(CompressedLog, AddressSearchIsTheSameAsOnThePlainLog) {
  ExpectSameOnEveryForm(
      [](const std::string& log) { return TermsOf(log).first + "\n "; });
}

TEST(CompressedLog, ItemSearchIsTheSameAsOnThePlainLog) {
  ExpectSameOnEveryForm(
      [](const std::string& log) { return TermsOf(log).second + "\n "; });
}

TEST(CompressedLog, ReportIsTheSameAsOnThePlainLog) {
  ExpectSameOnEveryForm([](const std::string&) { return "report\n "; });
}

TEST(CompressedLog, CleanIsTheSameAsOnThePlainLog) {
  // The copy, named without a compressed ending, is plain; the command
  // after the clean reads it.
  ExpectSameOnEveryForm(
      [](const std::string&) { return "clean\ncopy.log\nreport\n "; });
}

// The text a file reads as, compressed or not.
std::string TextOf(const std::string& path) {
  InputFile file;
  std::string error;
  EXPECT_TRUE(file.Open(path, &error)) << error;
  std::string text;
  char buffer[65536];
  while (size_t n = file.Read(buffer, sizeof buffer)) text.append(buffer, n);
  EXPECT_FALSE(file.Failed()) << file.FailureText();
  return text;
}

TEST(CompressedLog, CleanCompressesTheCopyOfACompressedLogWhenItsNameAsks) {
  const std::string log = GeneratedLog(3000, false, false);
  const std::string expected =
      RunOn("L.log", log, "clean\ncopy.log\n", "L.log").copy;
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), log.size());
  const struct {
    std::string log_name;
    Compression log_format;
    std::string copy_name;
    Compression copy_format;
  } cases[] = {
      {"L.log.gz", Compression::kGzip, "copy.log.gz", Compression::kGzip},
      {"L.log.zst", Compression::kZstd, "copy.zst", Compression::kZstd},
      {"L.log.gz", Compression::kGzip, "copy.zst", Compression::kZstd},
      {"L.log.zst", Compression::kZstd, "copy.log", Compression::kNone},
      {"L.log", Compression::kNone, "copy.gz", Compression::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_name + " to " + c.copy_name);
    TempDir dir;
    dir.ChangeInto();
    dir.Write(c.log_name, c.log_format == Compression::kNone
                              ? log
                              : Compressed(c.log_format, log, 2));
    RecordingConsole console;
    ProgramState state(console);
    // The report after the clean reads the copy.
    console.Type("file\n" + c.log_name + "\nclean\n" + c.copy_name +
                 "\nreport\n ");
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    EXPECT_EQ(state.CurrentFile, c.copy_name);
    const std::string copy = dir.Read(c.copy_name);
    EXPECT_EQ(CompressionOf(copy.substr(0, kCompressionMagicBytes)),
              c.copy_format);
    EXPECT_TRUE(TextOf(dir.File(c.copy_name)) == expected);
    EXPECT_NE(dir.Read("report.txt"), "");
  }
}

TEST(CompressedLog, DamagedDataStopsEachCommandWithAStatusLine) {
  const std::string log = GeneratedLog(20000, false, false);
  const std::string gzip = Compressed(Compression::kGzip, log, 1);
  const std::string zstd = Compressed(Compression::kZstd, log, 2);
  std::string corrupt = gzip;
  for (size_t i = gzip.size() / 2; i < gzip.size() / 2 + 16; ++i) {
    corrupt[i] = static_cast<char>(~corrupt[i]);
  }
  const struct {
    std::string name, bytes, status;
  } logs[] = {
      {"cut.gz", gzip.substr(0, gzip.size() * 2 / 3),
       "--- cut.gz: compressed data truncated after "},
      {"cut.zst", zstd.substr(0, zstd.size() - 3),
       "--- cut.zst: compressed data truncated after "},
      {"bad.gz", corrupt, "--- bad.gz: compressed data corrupt after "},
      {"gap.gz", gzip + std::string(100, '\0') + gzip,
       "--- gap.gz: compressed data corrupt after "},
      // A frame as `zstd --long=31` writes it, after the log.
      {"long.zst",
       zstd + std::string("\x28\xb5\x2f\xfd\x04\xa8\x21\x00\x00\x6f\x6e"
                          "\x65\x0a\xdf\x16\x68\x09",
                          17),
       "--- long.zst: compressed data needs a 2048 MiB window, more than the "
       "128 MiB this program allows ---"},
  };
  const std::string commands[] = {"192.0.2.1\n ", "/index.html\n ", "report\n ",
                                  "clean\ncopy.log\n"};
  for (const auto& damaged : logs) {
    for (const std::string& keys : commands) {
      SCOPED_TRACE(damaged.name + ", keys " + keys);
      TempDir dir;
      dir.ChangeInto();
      dir.Write(damaged.name, damaged.bytes);
      dir.Write("report.txt", "old report");
      dir.Write("copy.log", "old copy");
      RecordingConsole console;
      ProgramState state(console);
      console.Type("file\n" + damaged.name + "\n" + keys);
      EXPECT_THROW(CommandLoop(state), ProgramEnd);
      const std::string record = console.Record();
      EXPECT_NE(record.find(damaged.status), std::string::npos) << record;
      EXPECT_EQ(record.find("Crawlers found"), std::string::npos);
      EXPECT_EQ(dir.Read("report.txt"), "old report");
      EXPECT_EQ(dir.Read("copy.log"), "old copy");
      EXPECT_EQ(dir.Read("stout.txt").find("File Complete"), std::string::npos);
      EXPECT_EQ(state.CurrentFile, damaged.name);
    }
  }
}

TEST(CompressedLog, PaddingAndSkippableFramesChangeNothing) {
  const std::string log = GeneratedLog(3000, false, false);
  // A zstd skippable frame of `size` bytes in all.
  const auto skippable = [](size_t size) {
    std::string frame("\x50\x2a\x4d\x18", 4);
    for (int shift = 0; shift < 32; shift += 8) {
      frame += static_cast<char>((size - 8) >> shift & 0xff);
    }
    return frame + std::string(size - 8, 'm');
  };
  const struct {
    std::string name, bytes;
  } forms[] = {
      {"L.log.gz",
       Compressed(Compression::kGzip, log, 2) + std::string(10000, '\0')},
      {"L.log.zst", skippable(16) + Compressed(Compression::kZstd, log, 1)},
      {"L.log.zst", Compressed(Compression::kZstd, log, 1) + skippable(8) +
                        Compressed(Compression::kZstd, "", 1) +
                        skippable(300000)},
  };
  for (const std::string keys : {"report\n ", "clean\ncopy.log\nreport\n "}) {
    const Outcome plain = RunOn("L.log", log, keys, "L.log");
    for (const auto& form : forms) {
      SCOPED_TRACE(form.name + ", keys " + keys);
      const Outcome compressed = RunOn(form.name, form.bytes, keys, "L.log");
      EXPECT_EQ(compressed.screens, plain.screens);
      EXPECT_TRUE(compressed.report == plain.report);
      EXPECT_TRUE(compressed.copy == plain.copy);
    }
  }
}

TEST(CompressedLog, ALogCutBackOrRewrittenWhileReadIsAChangedLog) {
  // Two members or frames of half the log each, split between lines.
  const std::string log = GeneratedLog(20000, false, false);
  const size_t half = log.find('\n', log.size() / 2) + 1;
  struct Change {
    const char* what;
    std::string keys;
    std::string trigger;  // the change comes as this is shown
    // The log's bytes after the change, given the first member's.
    std::function<std::string(const std::string& first, size_t second_size,
                              Compression format)>
        bytes;
  };
  const auto cut_back = [](const std::string& first, size_t, Compression) {
    return first;
  };
  const Change changes[] = {
      {"cut back to the first member's end during a report", "report\n ", " ( ",
       cut_back},
      {"cut back to the first member's end before the copy",
       "clean\ncopy.log\n", "Crawlers found", cut_back},
      // Rewritten in place, the same size: zero bytes after a gzip member,
      // a skippable frame in a zstd file. Only the copy's length tells.
      {"second part blanked before the copy", "clean\ncopy.log\n",
       "Crawlers found",
       [](const std::string& first, size_t second_size, Compression format) {
         if (format == Compression::kGzip) {
           return first + std::string(second_size, '\0');
         }
         std::string frame("\x5a\x2a\x4d\x18", 4);
         for (int shift = 0; shift < 32; shift += 8) {
           frame += static_cast<char>((second_size - 8) >> shift & 0xff);
         }
         return first + frame + std::string(second_size - 8, ' ');
       }},
  };
  for (const Form& form : {kForms[0], kForms[1]}) {
    std::unique_ptr<Encoder> encoder = Encoder::Make(form.format);
    std::string first, second;
    encoder->Encode(std::string_view(log).substr(0, half), true, &first);
    encoder->Encode(std::string_view(log).substr(half), true, &second);
    for (const Change& change : changes) {
      SCOPED_TRACE(form.suffix + ": " + change.what);
      TempDir dir;
      dir.ChangeInto();
      const std::string name = "L.log" + form.suffix;
      dir.Write(name, first + second);
      dir.Write("report.txt", "old report");
      dir.Write("copy.log", "old copy");
      ChangingConsole console(change.trigger, [&] {
        // In place: the file keeps its identity.
        std::ofstream(name, std::ios::binary | std::ios::in | std::ios::out |
                                std::ios::trunc)
            << change.bytes(first, second.size(), form.format);
      });
      ProgramState state(console);
      console.Type("file\n" + name + "\n" + change.keys);
      EXPECT_THROW(CommandLoop(state), ProgramEnd);
      const std::string record = console.Record();
      EXPECT_NE(record.find("--- " + name + " changed while it was read ---"),
                std::string::npos)
          << record;
      EXPECT_EQ(record.find("complete"), std::string::npos);
      EXPECT_EQ(dir.Read("report.txt"), "old report");
      EXPECT_EQ(dir.Read("copy.log"), "old copy");
      EXPECT_EQ(state.CurrentFile, name);
    }
  }
}

TEST(CompressedLog, CompressedTextThatIsNoLogGetsTheFormatWarning) {
  TempDir dir;
  dir.ChangeInto();
  const std::string text(3000, 'x');
  const struct {
    std::string name, bytes, status;
  } cases[] = {
      {"text.gz", Compressed(Compression::kGzip, text, 1),
       "--- Warning File has an Invalid Format ---"},
      {"text.zst", Compressed(Compression::kZstd, text, 1),
       "--- Warning File has an Invalid Format ---"},
      // Damaged before its first byte: selected, with the warning.
      {"broken.gz", std::string("\x1f\x8b\x09garbage", 10),
       "--- Warning File has an Invalid Format ---"},
      // An empty log, compressed or not, is no log.
      {"empty.gz", Compressed(Compression::kGzip, "", 1),
       "--- File Name Invalid ---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.name, c.bytes);
    RecordingConsole console;
    ProgramState state(console);
    console.Type("file\n" + c.name + "\nreport\n ");
    EXPECT_THROW(CommandLoop(state), ProgramEnd);
    EXPECT_NE(console.Record().find(c.status), std::string::npos)
        << console.Record();
  }
}

}  // namespace
}  // namespace la
