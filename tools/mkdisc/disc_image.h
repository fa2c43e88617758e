// Synthesized audio-CD images (cue sheet + one raw bin, or a Nero image) for the demo disc, tests
// and benchmarks.
//
// Every audio sector holds a soft arpeggio of sine tones, a different key per track, so a disc is
// pleasant to listen to. Each 16-bit sample also carries, in its four lowest bits, a position
// code: stereo samples come in groups of four, and each group spells the group's number on the
// disc (its first sample counted from sector 0, divided by four) in 28 bits, with a marker bit on
// the group's first sample. FindDiscPosition reads it back, so a test that receives any stretch
// of at least seven unaltered stereo samples can tell exactly where on the disc they came from.
// The audio is a pure function of the sample's disc position and its track number: the same
// layout always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace discimage {

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kSamplesPerSector = 588;  // stereo samples
constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kLeadInFrames = 150;

struct TrackSpec {
  int32_t sectors = 0;  // length in sectors (frames), its pregap included
  bool data = false;    // a MODE1/2352 data track instead of audio
  // How many of its first sectors lie between INDEX 00 and INDEX 01: the table of contents
  // counts them to the track before (before track 1, they are a hidden track).
  int32_t pregap = 0;
};

// The cue sheet's TITLE and PERFORMER lines, written byte for byte; none when empty.
struct CueText {
  std::string title;
  std::string performer;
};

struct DiscLayout {
  std::vector<TrackSpec> tracks;
  CueText text{};                     // the disc's, before the FILE line
  std::vector<CueText> trackTexts{};  // by track index; may be shorter than `tracks`
};

// The demo disc: four audio tracks, three minutes in all.
DiscLayout DemoDisc();

// The first sector (LBA) of each track (its INDEX 00), in the image's order; the last entry is
// the sector after the disc's end.
std::vector<int32_t> TrackStarts(const DiscLayout& layout);
// The sector of each track's INDEX 01, where the table of contents starts it.
std::vector<int32_t> TrackIndex1(const DiscLayout& layout);

// The image's bytes of one sector. `track` is the 0-based index in layout.tracks and `lba` the
// disc sector; `out` receives kSectorBytes bytes.
void RenderSector(const DiscLayout& layout, int32_t track, int32_t lba, uint8_t* out);

// The image's bytes of sectors [firstLba, firstLba + count) (they may cross tracks).
std::vector<uint8_t> RenderSectors(const DiscLayout& layout, int32_t firstLba, int32_t count);

// Writes `cuePath` and the bin beside it (same name, ".bin"), each atomically. False with a
// message in `error` when the layout is empty or a file cannot be written.
bool WriteCueBin(const std::string& cuePath, const DiscLayout& layout, std::string* error);

// Writes the disc as one Nero image (version 2 chunks: CUEX, DAOX, SINF, MTYP, END!, then the
// "NER5" footer), the first track's 150-sector pregap of silence stored before its audio, as
// burning programs write them. Same errors as WriteCueBin.
bool WriteNrg(const std::string& path, const DiscLayout& layout, std::string* error);

// The disc position (stereo samples from sector 0) of pcm[0], read from the position code;
// -1 when the samples carry no consistent code. `samples` counts stereo samples.
int64_t FindDiscPosition(const int16_t* pcm, size_t samples);

}  // namespace discimage
