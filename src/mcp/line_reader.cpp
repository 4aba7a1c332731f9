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
    const size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadChunk);
    ssize_t got;
    for (;;) {
      got = read(fd_, buffer_.data() + old_size, kReadChunk);
      if (got >= 0 || errno == EINTR) {
        if (got >= 0) break;
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd waiting{fd_, POLLIN, 0};
        poll(&waiting, 1, -1);
        continue;
      }
      break;
    }
    if (got < 0) {
      buffer_.resize(old_size);
      return Outcome::kError;
    }
    buffer_.resize(old_size + static_cast<size_t>(got));
    if (got == 0) at_end_ = true;
  }
}

}  // namespace pindor::mcp
