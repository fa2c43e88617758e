#include "platform/wave_hdr.h"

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
  void* block = std::aligned_alloc(16, (kHeaderBytes + dataBytes + 15) / 16 * 16);
  if (!block) throw std::bad_alloc();
  std::memset(block, 0, kHeaderBytes + dataBytes);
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
