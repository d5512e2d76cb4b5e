#include "input/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kelvaron {

namespace {

// Reads `fd` to its end in pieces of `length` bytes; cannot_open with the
// read's errno in `reason`, too_large beyond `max_bytes`.
FileRead read_pieces(int fd, std::uint64_t max_bytes, std::size_t length,
                     const std::function<void(std::string_view)>& take, int& reason) {
  const std::unique_ptr<char[]> buffer(new char[length]);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), length);
    if (got == 0) return FileRead::ok;
    if (got < 0) {
      if (errno == EINTR) continue;
      reason = errno;
      return FileRead::cannot_open;
    }
    // The size is checked again while reading: a file may grow.
    total += static_cast<std::uint64_t>(got);
    if (total > max_bytes) return FileRead::too_large;
    take(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
  }
}

}  // namespace

FileRead read_text_file(const std::string& path, std::string& out, int* error) {
  out.clear();
  std::uint64_t size = 0;
  const FileRead result = read_file_in_pieces(
      path, kMaxTextFileBytes, std::size_t{1} << 16, size,
      [&](std::string_view piece) {
        // A size of 0 (as files in /proc show) leaves the growth to append.
        if (out.empty()) out.reserve(static_cast<std::size_t>(size));
        out.append(piece);
      },
      error);
  if (result != FileRead::ok) out = std::string();
  return result;
}

FileRead read_file_in_pieces(const std::string& path, std::uint64_t max_bytes, std::size_t piece,
                             std::uint64_t& size, const std::function<void(std::string_view)>& take, int* error) {
  size = 0;
  int reason = 0;
  // O_NONBLOCK as in read_text_file: a FIFO is refused, not waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return FileRead::cannot_open;
  }
  struct stat st {};
  FileRead result = FileRead::ok;
  if (::fstat(fd, &st) != 0) {
    reason = errno;
    result = FileRead::cannot_open;
  } else if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? EISDIR : 0;
    result = FileRead::cannot_open;
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    result = FileRead::too_large;
  } else {
    size = static_cast<std::uint64_t>(st.st_size);
    // On the heap: the stack may be small.  Not much larger than the file
    // needs (one byte more, so that the second read finds its end), and not
    // cleared: a short run should not pay for touching a whole piece.  At
    // least a page, for files whose size says nothing (/proc shows 0).
    const std::size_t wanted = size < piece ? static_cast<std::size_t>(size) + 1 : piece;
    result = read_pieces(fd, max_bytes, std::min(piece, std::max(wanted, std::size_t{4096})), take, reason);
  }
  ::close(fd);
  if (result == FileRead::cannot_open && error != nullptr) *error = reason;
  return result;
}

FileRead read_descriptor_in_pieces(int fd, std::uint64_t max_bytes, std::size_t piece,
                                   const std::function<void(std::string_view)>& take, int* error) {
  int reason = 0;
  const FileRead result = read_pieces(fd, max_bytes, piece, take, reason);
  if (result == FileRead::cannot_open && error != nullptr) *error = reason;
  return result;
}

std::string cannot_open_reason(int error) { return error == 0 ? "not a regular file" : std::strerror(error); }

std::string text_file_limit() {
  static_assert(kMaxTextFileBytes % (std::size_t{1} << 20) == 0, "the limit is written in whole MiB");
  return std::to_string(kMaxTextFileBytes >> 20) + " MiB";
}

bool read_whole_file(const std::string& path, std::string& out) { return read_text_file(path, out) == FileRead::ok; }

}  // namespace kelvaron
