// A temporary folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace kelvaron::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  // dir/name
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes `content` to dir/name and returns the path.
  std::string write(const std::string& name, const std::string& content) const;
  // The content of dir/name ("" when it does not exist).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the entries in the folder, sorted.
  std::string listing() const;

 private:
  std::string dir_;
};

std::string read_file(const std::string& path);

}  // namespace kelvaron::test
