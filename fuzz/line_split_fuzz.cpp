// The line client's splitting of a server's bytes, handed over in pieces of any size: every line
// it hands out is within the limit and holds no LF, and the bytes it keeps stay bounded.
#include <cstdint>
#include <string>

#include "cddb/line_client.h"
#include "cddb/line_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the piece size, as the socket hands bytes over.
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  LineSplitter lines(TLineClient::kMaxLineBytes);
  size_t at = 0, delivered = 0;
  std::string line;
  for (;;) {
    const LineSplitter::Result result = lines.Next(line);
    if (result == LineSplitter::Result::TooLong) break;
    if (result == LineSplitter::Result::Line) {
      if (line.size() > TLineClient::kMaxLineBytes || line.find('\n') != std::string::npos)
        __builtin_trap();
      delivered += line.size() + 1;
      continue;
    }
    if (at >= bytes.size()) break;
    const size_t n = std::min({piece, lines.Wanted(), bytes.size() - at});
    if (n == 0) __builtin_trap();  // wants nothing yet has no line: it would stall
    lines.Append(bytes.substr(at, n));
    at += n;
    if (lines.PendingBytes() > TLineClient::kMaxLineBytes + 2) __builtin_trap();
  }
  if (delivered > at) __builtin_trap();
  return 0;
}
