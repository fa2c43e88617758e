#include "cddb/line_splitter.h"

size_t LineSplitter::Wanted() const {
  const size_t room = maxLineBytes_ + 2;
  return pending_.size() < room ? room - pending_.size() : 0;
}

void LineSplitter::Append(std::string_view bytes) {
  pending_.append(bytes.substr(0, Wanted()));
}

LineSplitter::Result LineSplitter::Next(std::string& line) {
  const size_t lf = pending_.find('\n');
  if (lf == std::string::npos) {
    // A line may be maxLineBytes long plus its CR; anything longer without an LF is too long
    // already, so a flood without line ends is cut off early.
    return pending_.size() > maxLineBytes_ + 1 ? Result::TooLong : Result::NeedMore;
  }
  line.assign(pending_, 0, lf);
  pending_.erase(0, lf + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > maxLineBytes_ ? Result::TooLong : Result::Line;
}
