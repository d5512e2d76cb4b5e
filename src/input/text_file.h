// File input from the operating system: whole for the configuration, in
// pieces for the series file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvaron {

// The most a file read whole (the configuration) may hold: the bound keeps
// a wrong name (a disk image, a log) from taking the machine's memory.
constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;

// kMaxTextFileBytes as the messages write it: "64 MiB".
std::string text_file_limit();

enum class FileRead { ok, cannot_open, too_large };

// Reads the whole file at `path` into `out`.  cannot_open when it does not
// exist, is not readable, or is not a regular file: a folder, a FIFO (whose
// open would wait for a writer) or a device such as /dev/zero (which never
// ends); too_large beyond kMaxTextFileBytes.  On cannot_open, `error` (when
// given) receives the system's reason: the open's or the read's errno,
// EISDIR for a folder, 0 for another file that is not a regular one.
FileRead read_text_file(const std::string& path, std::string& out, int* error = nullptr);

// The reason as a message gives it: the system's text, or "not a regular
// file" for 0.
std::string cannot_open_reason(int error);

// Reads the file at `path` front to back in pieces of at most `piece`
// bytes, handing each to `take`; `size` holds the file's size before the
// first piece.  Refused as read_text_file refuses, with `max_bytes` as the
// size limit (checked before reading and again while reading), and with the
// reason in `error` in the same way; a refusal after the first pieces comes
// after they were taken.
FileRead read_file_in_pieces(const std::string& path, std::uint64_t max_bytes, std::size_t piece,
                             std::uint64_t& size, const std::function<void(std::string_view)>& take,
                             int* error = nullptr);

// The same for the open descriptor `fd` of any kind (a pipe, a terminal, a
// file), read from where it stands to its end and left open: standard
// input.  Its size is not known ahead, only checked while reading.
FileRead read_descriptor_in_pieces(int fd, std::uint64_t max_bytes, std::size_t piece,
                                   const std::function<void(std::string_view)>& take, int* error = nullptr);

// read_text_file(path, out) == FileRead::ok.
bool read_whole_file(const std::string& path, std::string& out);

}  // namespace kelvaron
