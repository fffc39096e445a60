// The log a benchmark runs over, held in memory: the file named by the
// environment variable LA_BENCH_LOG when it names a non-empty file, else
// `lines` repeated in turn until the log holds at least `bytes` bytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace la_bench {

// The whole content of the file named by the environment variable
// `variable`; empty when it is not set or the file cannot be read.
inline std::string ReadFileNamedBy(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::string BenchLog(std::initializer_list<std::string_view> lines,
                            size_t bytes) {
  std::string log = ReadFileNamedBy("LA_BENCH_LOG");
  if (!log.empty() || lines.size() == 0) return log;
  while (log.size() < bytes) {
    for (std::string_view line : lines) log += line;
  }
  return log;
}

}  // namespace la_bench
