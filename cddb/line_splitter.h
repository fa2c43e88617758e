// Cutting a byte stream into text lines, as the line client does with what the server sends:
// lines end at LF, a CR before the LF is dropped, and no line may be longer than a limit. The
// splitter holds at most one line plus its end: the caller asks Wanted() how many more bytes it
// may hand over, so a peer that never ends a line costs no more than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class LineSplitter {
 public:
  enum class Result {
    Line,      // `line` holds the next complete line, without its end
    NeedMore,  // no complete line yet: hand over up to Wanted() more bytes
    TooLong,   // a line beyond the limit: the stream is broken, the rest is dropped
  };

  explicit LineSplitter(size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // How many bytes Append takes now: room for the longest line plus CR LF.
  size_t Wanted() const;
  // Adds received bytes; at most Wanted() are kept (the caller reads no more than that).
  void Append(std::string_view bytes);
  Result Next(std::string& line);
  void Clear() { pending_.clear(); }
  // Bytes received after the last complete line.
  size_t PendingBytes() const { return pending_.size(); }

 private:
  size_t maxLineBytes_;
  std::string pending_;
};
