// Whole-file input.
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

enum class FileRead { ok, cannot_open, too_large };

// Reads the whole file at `path` into `out`.  cannot_open when it does not
// exist, is not readable, or is not a regular file: a folder, a FIFO (whose
// open would wait for a writer) or a device such as /dev/zero (which never
// ends); too_large beyond kMaxTextFileBytes.
FileRead read_text_file(const std::string& path, std::string& out);

// Reads the file at `path` front to back in pieces of at most `piece`
// bytes, handing each to `take`; `size` holds the file's size before the
// first piece.  Refused as read_text_file refuses, with `max_bytes` as the
// size limit (checked before reading and again while reading).
FileRead read_file_in_pieces(const std::string& path, std::uint64_t max_bytes, std::size_t piece,
                             std::uint64_t& size, const std::function<void(std::string_view)>& take);

// read_text_file(path, out) == FileRead::ok.
bool read_whole_file(const std::string& path, std::string& out);

// `text` without a leading UTF-8 byte-order mark, which some editors and
// spreadsheet exports put before the first line.
inline std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.substr(0, kMark.size()) == kMark ? text.substr(kMark.size()) : text;
}

}  // namespace kelvaron
