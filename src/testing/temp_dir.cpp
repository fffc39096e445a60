/*
 * Gives a test its own folder under the system's temporary directory, with helpers that reach
 * files in it by name. ChangeInto records the earlier working directory, and the destructor goes
 * back there before it deletes the folder.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace la {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "la-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place with a unique ending, so it needs the writable
  // buffer, and pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!previous_dir_.empty()) {
    if (::chdir(previous_dir_.c_str()) != 0) {
      // Nothing sensible to do in a destructor.
    }
  }
  // The error_code overloads report failures here instead of throwing out of the destructor.
  std::error_code ignored;
  // Restores the owner's access in case a test took it away, as a folder without write permission
  // cannot be emptied.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempDir::Write(std::string_view name,
                           std::string_view bytes) const {
  std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is flushed and closed as it goes out of scope on return.
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that did not open yields no characters, so content stays empty.
  content << in.rdbuf();
  return content.str();
}

std::string TempDir::Read(std::string_view name) const {
  return ReadWholeFile(File(name));
}

bool TempDir::Exists(std::string_view name) const {
  return std::filesystem::exists(File(name));
}

std::set<std::string> TempDir::Names() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    // Subfolders are listed by name but not entered.
    names.insert(entry.path().filename().string());
  }
  return names;
}

void TempDir::ChangeInto() {
  // A second call keeps the folder of the first: the destructor must go back
  // there, not into this folder it is about to remove.
  if (previous_dir_.empty()) {
    previous_dir_ = std::filesystem::current_path().string();
  }
  std::filesystem::current_path(path_);
}

}  // namespace la
