// TMMDisplay: what the connector asks of a display (the spectrum analyser, the level meters).
//
// The connector hands every attached display the format of the sound being heard, then, in step
// with real time, one block of that sound at a time. All four calls run on the thread that drives
// the connector's refresh (the main thread in the player).
#pragma once

#include <cstdint>

#include "platform/wave_format.h"

class TMMDisplay {
 public:
  virtual ~TMMDisplay() = default;
  // Raises the display's own error ("Invalid WaveFormat") for a format it cannot show.
  virtual void AssignWaveFormat(const TWaveFormatEx* format) = 0;
  // Analyses and draws one block of BytesPerBlock() bytes of interleaved PCM.
  virtual void ProcessPCMBlock(const void* pcm) = 0;
  // Clears every value, decay state and peak, and repaints.
  virtual void ClearDisplay() = 0;
  // The bytes one ProcessPCMBlock reads.
  virtual int32_t BytesPerBlock() const = 0;
  // Whether more silence would change nothing the display shows (every value and peak fallen,
  // or the display not drawing at all). A display that cannot tell says no.
  virtual bool AtRest() const { return false; }
};
