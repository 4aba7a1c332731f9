// Reads a byte stream line by line: the bytes up to each line feed, without it and without a
// carriage return right before it; a last line without a line feed counts as a line.
//
// Lines have no length limit. Each byte is scanned once, and consumed lines are dropped from
// the buffer in bulk, so a line of any length costs time linear in its length.
//
// Ownership: does not own the file descriptor. Thread safety: one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace pindor::mcp {

class LineReader {
 public:
  enum class Outcome { kLine, kEnd, kError };

  explicit LineReader(int fd) : fd_(fd) {}

  // The next line into `line`; kEnd at the end of input, kError when reading fails.
  Outcome next(std::string& line);

 private:
  int fd_;
  std::string buffer_;
  size_t start_ = 0;    // first byte of the line being read
  size_t scanned_ = 0;  // bytes from start_ on already known to hold no line feed
  bool at_end_ = false;
};

}  // namespace pindor::mcp
