/*
 * Turns frame counts, milliseconds and captions into the strings the displays show. Captions pass
 * through DecodeUtf8 and EncodeUtf8 one code point at a time, which yields both the upper-cased
 * text and the length that decides on scrolling. The time formatters share ZeroPad and treat
 * negative input as zero. Nothing here keeps state between calls.
 */
#include "player/player_texts.h"

#include <algorithm>
#include <cwctype>

namespace {

// Decodes one UTF-8 sequence at `i`; a byte that starts no valid sequence is read as Latin-1.
char32_t DecodeUtf8(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t extra = b >= 0xF0 && b < 0xF8   ? 3
                       : b >= 0xE0 && b < 0xF0 ? 2
                       : b >= 0xC0 && b < 0xE0 ? 1
                                               : 0;
  // Each path moves `i` on by at least one byte, so a caller's loop ends even on malformed or
  // cut-off text.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return b;
  }
  // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes.
  char32_t c = b & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed here, so the bytes after it are decoded afresh.
    if ((n & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += extra + 1;
  return c;
}

void EncodeUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string UpperCaseText(const std::string& text, int32_t* chars) {
  std::string out;
  out.reserve(text.size());
  int32_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    char32_t c = DecodeUtf8(text, i);
    // ASCII bypasses towupper, so its result doesn't depend on the locale.
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    } else {
      c = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
    }
    EncodeUtf8(c, out);
  }
  if (chars) *chars = n;
  return out;
}

std::string ZeroPad(int64_t number, int32_t width) {
  std::string s = std::to_string(number);
  if (static_cast<int32_t>(s.size()) < width)
    s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// At 75 frames a second an hour is 270000 frames; 20437 frames give "0:04:32.37".
std::string FormatCDTime(int32_t frames, bool withFrames) {
  const int32_t f = std::max(frames, 0);
  const int32_t secondsInHour = f / 75 % 3600;
  std::string s = std::to_string(f / 270000) + ":" + ZeroPad(secondsInHour / 60, 2) + ":" +
                  ZeroPad(secondsInHour % 60, 2);
  if (withFrames) s += "." + ZeroPad(f % 75, 2);
  return s;
}

std::string FormatTrackTime(int32_t frames) {
  // Relies on a one-digit hour, so below 2700000 frames.
  return FormatCDTime(frames, false).substr(2);
}

std::string FormatPlayTime(int32_t ms) {
  const int32_t seconds = std::max(ms, 0) / 1000;
  return ZeroPad(seconds / 60 % 60, 2) + ":" + ZeroPad(seconds % 60, 2);
}

std::string FormatDiscTime(const std::vector<int32_t>& trackFrames) {
  int64_t minutes = 0;
  int64_t seconds = 0;
  for (int32_t frames : trackFrames) {
    // Part seconds are dropped per track: two tracks of 149 frames add up to 0:02, not 0:03.
    const int32_t s = std::max(frames, 0) / 75 % 3600;
    minutes += s / 60;
    seconds += s % 60;
  }
  return std::to_string(minutes + seconds / 60) + ":" + ZeroPad(seconds % 60, 2);
}

TDisplayText DisplayTextFor(const std::string& text, int32_t numChars) {
  int32_t chars = 0;
  const std::string upper = UpperCaseText(text, &chars);
  // Exactly `numChars` characters still stand still.
  if (chars > numChars) return {std::string(static_cast<size_t>(numChars), ' ') + upper, true, 0};
  return {upper, false, 0};
}
