// Renders the main window's displays for a moment of a WAV file, as the player would show them
// after the connector has fed them up to that moment: the spectrum (zubctl spectrum) and the two
// level meters (zubctl level).
//
// The displays are fed as the connector feeds them, in simulated real time: the spectrum gets
// one block per played buffer, the meters one 50-frame block per 30 ms refresh from the start of
// the buffer being heard, and the peak timer ticks every 25 ms in between. Feeding starts a
// couple of seconds before the moment so that decay, peaks and the scrolling history are what
// they would be.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zubctl/wav_file.h"
#include "vis/canvas.h"

// The stretch of sample bytes the renderers below read for the moment `atMs` of a file whose
// header `wav` holds: read [DisplayWindowStart, + DisplayWindowBytes) before rendering.
uint64_t DisplayWindowStart(const WavFile& wav, int64_t atMs);
uint64_t DisplayWindowBytes(const WavFile& wav, int64_t atMs);

// The spectrum control (331 × 73, bevel included) after the block that plays at `atMs`.
// `kind`: 0..5 as TMMSpectrumKind, 6 for the empty display. Raises std::runtime_error when the
// file ends before that block (or its samples before the moment were not read).
void RenderSpectrum(const WavFile& wav, int64_t atMs, int32_t kind, bool linear, TMMCanvas& out);
// Level1 above Level2 as in the title strip (112 × 13: the meters at rows 0 and 7).
void RenderLevels(const WavFile& wav, int64_t atMs, TMMCanvas& out);
