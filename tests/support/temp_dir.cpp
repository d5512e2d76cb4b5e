/*
 * Gives a test its own folder, whose path the constructor sets once, the file helpers build on and
 * the destructor deletes.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kelvaron::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvaron-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer; pattern then holds the real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec, filesystem errors don't throw; an exception leaving a destructor would terminate the
  // program.
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string p = path(name);
  // Replaces existing content; the stream is flushed and closed on return.
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TempDir::read(const std::string& name) const { return read_file(path(name)); }

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

std::string TempDir::listing() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  // Directory iteration order is unspecified; sorted, files b and a give "a\nb\n".
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += n + "\n";
  return s;
}

}  // namespace kelvaron::test
