// CD-Text as a drive hands it out: raw text packs, decoded by libcdio and turned into the UTF-8
// the player shows. The first byte picks how many tracks the disc has. Every text comes out as
// valid UTF-8, and cutting it to any buffer size keeps it valid.
#include <cdio/cdtext.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zubdae/cd_text.h"

namespace {

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80) {
      n = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    if (n > 0 && i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n == 2) {
      const auto d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;
    } else if (n == 3) {
      const auto d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int tracks = 1 + data[0] % 99;
  std::vector<uint8_t> packs(data + 1, data + size);  // libcdio decodes in place
  const std::unique_ptr<cdtext_t, void (*)(cdtext_t*)> text(cdtext_init(), cdtext_destroy);
  if (!text) return 0;
  if (cdtext_data_init(text.get(), packs.data(), packs.size()) != 0) return 0;
  const zubdae::CdText decoded = zubdae::CdTextOfTracks(text.get(), 1, tracks);
  if (decoded.entries.size() != static_cast<size_t>(tracks) + 1) __builtin_trap();
  for (const auto& entry : decoded.entries) {
    for (const std::string& field : entry) {
      if (!ValidUtf8(field)) __builtin_trap();
      for (size_t cut = 0; cut <= field.size() && cut < 8; ++cut)
        if (!ValidUtf8(zubdae::CutUtf8(field, field.size() - cut))) __builtin_trap();
    }
  }
  return 0;
}
