#include "platform/wave_hdr.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// The data follows the header, rounded up so that sample data is 16-byte aligned; the capacity is
// kept just before the data.
constexpr size_t kHeaderBytes = (sizeof(WaveHdr) + sizeof(uint32_t) + 15) / 16 * 16;
}  // namespace

void WaveHdrDeleter::operator()(WaveHdr* p) const {
  std::free(p);
}

WaveHdrPtr AllocWaveHdr(uint32_t dataBytes) {
  // calloc's blocks are aligned for any type (16 bytes here) and need no clearing when they are
  // fresh from the system.
  static_assert(alignof(std::max_align_t) >= 16);
  void* block = std::calloc(1, kHeaderBytes + dataBytes);
  if (!block) throw std::bad_alloc();
  auto* hdr = static_cast<WaveHdr*>(block);
  hdr->lpData = static_cast<char*>(block) + kHeaderBytes;
  hdr->dwBufferLength = dataBytes;
  std::memcpy(hdr->lpData - sizeof(uint32_t), &dataBytes, sizeof(uint32_t));
  return WaveHdrPtr(hdr);
}

uint32_t WaveHdrCapacity(const WaveHdr* hdr) {
  uint32_t capacity;
  std::memcpy(&capacity, hdr->lpData - sizeof(uint32_t), sizeof(uint32_t));
  return capacity;
}
