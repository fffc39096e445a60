// A temporary folder for tests that work on real files; removed with its
// content when the object goes. ChangeInto() makes it the current directory
// until the object goes.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace la {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of `name` inside the folder.
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // The content of `name` inside the folder ("" when it does not exist).
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names of the entries in the folder.
  std::set<std::string> Names() const;
  // Makes the folder the current directory until the object goes.
  void ChangeInto();

 private:
  std::string path_;
  std::string previous_dir_;
};

// The content of the file at `path` ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace la
