// The equalizer's band list read from a stream (a preset's ObjectContainer): a bad stream is
// refused and leaves the list as it was; a good one gives bands the equalizer can run, and
// writes back the same.
#include <cstdint>
#include <vector>

#include "dsp/equalizer.h"
#include "platform/wave_format.h"
#include "platform/wave_hdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMMEqualizer eq;
  eq.Filters().Add(0, 120, 3);
  const std::vector<uint8_t> before = eq.Filters().ObjectContainer();
  try {
    eq.Filters().SetObjectContainer(std::vector<uint8_t>(data, data + size));
  } catch (const EMMError&) {
    if (eq.Filters().ObjectContainer() != before) __builtin_trap();
    return 0;
  }
  // What was read writes back and reads again the same.
  const std::vector<uint8_t> written = eq.Filters().ObjectContainer();
  TMMEqualizer again;
  again.Filters().SetObjectContainer(written);
  if (again.Filters().ObjectContainer() != written) __builtin_trap();
  // And the bands run: one buffer of a ramp through the opened stage.
  eq.SetFFTLength(256);
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  eq.SetWaveFormat(&format);
  eq.SetBufferSize(4096);
  eq.ChainOpen();
  eq.ChainStart();
  WaveHdrPtr hdr = AllocWaveHdr(4096);
  auto* samples = reinterpret_cast<int16_t*>(hdr->lpData);
  for (int i = 0; i < 2048; ++i)
    samples[i] = static_cast<int16_t>(i * 37);
  hdr->dwBytesRecorded = 4096;
  bool more = true;
  eq.BufferLoad(hdr.get(), more);
  eq.ChainClose();
  return 0;
}
