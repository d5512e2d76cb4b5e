#include "other/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvaron {

FileRead read_text_file(const std::string& path, std::string& out) {
  out.clear();
  // O_NONBLOCK only so that opening a FIFO returns at once; it is refused
  // below, and on a regular file the flag does nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::cannot_open;
  struct stat st {};
  FileRead result = FileRead::ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = FileRead::cannot_open;
  } else if (static_cast<std::size_t>(st.st_size) > kMaxTextFileBytes) {
    result = FileRead::too_large;
  } else {
    out.reserve(static_cast<std::size_t>(st.st_size));
    // The size is checked again while reading: a file may grow, and some
    // (in /proc) show a size of 0.
    char chunk[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        result = FileRead::cannot_open;
        break;
      }
      if (out.size() + static_cast<std::size_t>(got) > kMaxTextFileBytes) {
        result = FileRead::too_large;
        break;
      }
      out.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (result != FileRead::ok) out = std::string();
  return result;
}

FileRead read_file_in_pieces(const std::string& path, std::uint64_t max_bytes, std::size_t piece,
                             std::uint64_t& size, const std::function<void(std::string_view)>& take) {
  size = 0;
  // O_NONBLOCK as in read_text_file: a FIFO is refused, not waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::cannot_open;
  struct stat st {};
  FileRead result = FileRead::ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = FileRead::cannot_open;
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    result = FileRead::too_large;
  } else {
    size = static_cast<std::uint64_t>(st.st_size);
    std::vector<char> buffer(piece);
    std::uint64_t total = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        result = FileRead::cannot_open;
        break;
      }
      total += static_cast<std::uint64_t>(got);
      if (total > max_bytes) {
        result = FileRead::too_large;
        break;
      }
      take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
  ::close(fd);
  return result;
}

bool read_whole_file(const std::string& path, std::string& out) { return read_text_file(path, out) == FileRead::ok; }

}  // namespace kelvaron
