#include "driver/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

std::string text_file_limit() {
  static_assert(kMaxTextFileBytes % (std::size_t{1} << 20) == 0, "the limit is written in whole MiB");
  return std::to_string(kMaxTextFileBytes >> 20) + " MiB";
}

bool read_whole_file(const std::string& path, std::string& out) { return read_text_file(path, out) == FileRead::ok; }

}  // namespace kelvaron
