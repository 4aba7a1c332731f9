#include "mcp/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pindor::mcp {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

LineReader::Outcome LineReader::next(std::string& line) {
  for (;;) {
    const size_t from = start_ + scanned_;
    if (from < buffer_.size()) {
      const void* found = std::memchr(buffer_.data() + from, '\n', buffer_.size() - from);
      if (found) {
        const size_t newline = static_cast<const char*>(found) - buffer_.data();
        size_t end = newline;
        if (end > start_ && buffer_[end - 1] == '\r') --end;
        line.assign(buffer_, start_, end - start_);
        start_ = newline + 1;
        scanned_ = 0;
        return Outcome::kLine;
      }
      scanned_ = buffer_.size() - start_;
    }
    if (at_end_) {
      if (start_ == buffer_.size()) return Outcome::kEnd;
      size_t end = buffer_.size();
      line.assign(buffer_, start_, end - start_);
      start_ = buffer_.size();
      scanned_ = 0;
      return Outcome::kLine;
    }
    // Drop consumed lines before the buffer grows, so it never holds more than the current
    // line and one chunk.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    // Each read costs only the bytes it brings, however small the pieces the input arrives in.
    char chunk[kReadChunk];
    ssize_t got;
    for (;;) {
      got = read(fd_, chunk, sizeof chunk);
      if (got >= 0) break;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd waiting{fd_, POLLIN, 0};
        poll(&waiting, 1, -1);
        continue;
      }
      return Outcome::kError;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    if (got == 0) at_end_ = true;
  }
}

}  // namespace pindor::mcp
