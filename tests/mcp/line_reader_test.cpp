#include "mcp/line_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace pindor::mcp {
namespace {

// Reads every line of `input`, delivered in pieces of `piece` bytes: each piece is one
// packet, so every read returns exactly one piece.
std::vector<std::string> lines_of(const std::string& input, size_t piece) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < input.size(); at += piece) {
      const size_t n = std::min(piece, input.size() - at);
      if (send(fds[1], input.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    }
    close(fds[1]);
  });
  std::vector<std::string> lines;
  LineReader reader(fds[0]);
  std::string line;
  while (reader.next(line) == LineReader::Outcome::kLine) lines.push_back(line);
  writer.join();
  close(fds[0]);
  return lines;
}

TEST(LineReaderTest, SplitsOnLineFeedsDroppingACarriageReturnBeforeThem) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string input;
    Lines lines;
  } cases[] = {
      {"", Lines{}},
      {"a\nb\n", Lines{"a", "b"}},
      {"a\r\nb", Lines{"a", "b"}},  // the last line needs no line feed
      {"\n\n", Lines{"", ""}},
      {"a\rb\r\r\n", Lines{"a\rb\r"}},
      {"tail\r", Lines{"tail\r"}},
      {std::string("a\0b\n\0\n", 6), Lines{std::string("a\0b", 3), std::string(1, '\0')}},
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 2, 7, 65536}) {
      EXPECT_EQ(lines_of(c.input, piece), c.lines) << "piece " << piece << ": " << c.input;
    }
  }
}

// A line of a megabyte arriving four bytes at a time: rescanning or copying the partial line
// on every read would take hundreds of gigabytes of work and never finish.
TEST(LineReaderTest, LongLineInTinyPiecesIsReadWithoutQuadraticWork) {
  const std::string long_line(1 << 20, 'x');
  const auto lines = lines_of(long_line + "\nnext\n", 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line);
  EXPECT_EQ(lines[1], "next");
}

}  // namespace
}  // namespace pindor::mcp
