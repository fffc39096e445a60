// A console that shows nothing and has no keys: for programs that drive the
// scanner without a screen (benchmarks, fuzz targets).
#pragma once

#include "console/console.h"

namespace la {

class NullConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void EndLine() override {}
  int CursorColumn() const override { return 0; }
  void SetColours(int, int) override {}
  void Clear() override {}
  void CursorBack() override {}
  void ShowCursor() override {}
  Key ReadKey() override { return Key{}; }
  std::optional<Key> PollKey() override { return std::nullopt; }
  void Sleep(int) override {}
};

}  // namespace la
