// WaveHdr: the buffer record in which sound moves along the chain.
//
// The first eight fields have the layout of the classic WAVEHDR, so the same record goes to the
// wave device; the loop fields follow. A header and its data area are one allocation, header
// first, lpData pointing right behind it (AllocWaveHdr). Buffers belong to the component that
// allocated them; no stage keeps a pointer to a header beyond the call that handed it over.
#pragma once

#include <cstdint>
#include <memory>

struct WaveHdr {
  char* lpData;              // first byte of the sample data
  uint32_t dwBufferLength;   // load request: bytes wanted (never more than the data area)
  uint32_t dwBytesRecorded;  // valid bytes at lpData
  uint32_t dwUser;           // carried through the ring buffer's queue; 0 in the player
  uint32_t dwFlags;          // WHDR_DONE, WHDR_PREPARED
  uint32_t dwLoops;
  WaveHdr* lpNext;
  uintptr_t reserved;
  WaveHdr* NextHeader;  // set before a played buffer is pushed downstream: the one played next
  int32_t LoopActive;   // all bits set when the consumer's looping is on
  uint32_t LoopCount;   // loops requested
  uint32_t LoopsLeft;   // loops still to play
  int32_t LoopWrapped;  // all bits set by the source when this buffer wrapped to the loop start
};
using PWaveHdr = WaveHdr*;

constexpr uint32_t WHDR_DONE = 1;
constexpr uint32_t WHDR_PREPARED = 2;

struct WaveHdrDeleter {
  void operator()(WaveHdr* p) const;
};
using WaveHdrPtr = std::unique_ptr<WaveHdr, WaveHdrDeleter>;

// One zero-filled block holding a header and `dataBytes` bytes of data; dwBufferLength is set to
// `dataBytes`. The data starts 16-byte aligned.
WaveHdrPtr AllocWaveHdr(uint32_t dataBytes);
// The size of the data area given to AllocWaveHdr.
uint32_t WaveHdrCapacity(const WaveHdr* hdr);
