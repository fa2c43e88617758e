// Synthesis of the test and demo discs; see disc_image.h for the position code.
#include "tools/mkdisc/disc_image.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "platform/atomic_file.h"

namespace discimage {
namespace {

// Builds whole disc images in memory and saves them, as a cue sheet with a bin or as a single Nero
// file. Both writers check the layout first, take sector positions from running sums of the track
// lengths, and render from sector 0 to the disc's end. An audio sample's tone comes from its place
// in its track; its low four bits are then replaced by a code made from its place on the disc.
// FindDiscPosition undoes that code, so it and PositionNibbles must change together. The sine
// table is the only state kept between calls.
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kNoteSamples = kSampleRate / 2;  // one arpeggio note every half second
constexpr int32_t kAttackSamples = 441;            // 10 ms
constexpr int32_t kFadeSamples = 2205;             // 50 ms at each track edge
constexpr int kSineBits = 16;

// Built on the first call and shared afterwards; one full period in 65536 steps, so a 16-bit phase
// indexes it without a range check.
const std::array<int16_t, 1 << kSineBits>& SineTable() {
  static const auto table = [] {
    std::array<int16_t, 1 << kSineBits> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<int16_t>(
          std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(t.size()))));
    return t;
  }();
  return table;
}

// A sine of `hz` at sample `t`, -32767..32767, from a 32-bit phase that depends on t alone.
int32_t Sine(double hz, int64_t t) {
  const auto step = static_cast<uint64_t>(std::llround(hz * 4294967296.0 / kSampleRate));
  // The product may wrap: only its low 32 bits matter, and one full turn of the phase is exactly
  // 2^32. No phase is carried from sample to sample, so a sector can be rendered without the ones
  // before it.
  const auto phase = static_cast<uint32_t>(step * static_cast<uint64_t>(t));
  return SineTable()[phase >> (32 - kSineBits)];
}

// Pentatonic steps in semitones, and the order in which the arpeggio walks them.
constexpr std::array<int, 6> kScale = {0, 2, 4, 7, 9, 12};
// Entries index kScale, so each must stay below 6. Note 3 reads 5, which is 12 semitones, an
// octave up.
constexpr std::array<int, 8> kPattern = {0, 2, 4, 5, 3, 2, 1, 3};
// One key per track: A3, C4, D4, E4, G3, F4, ... repeating.
constexpr std::array<double, 6> kKeys = {220.0, 261.63, 293.66, 329.63, 196.0, 349.23};

double Semitones(double hz, int steps) {
  return hz * std::pow(2.0, steps / 12.0);
}

// The tone of `track` at track-local sample `t` of a track `length` samples long, as a
// fraction of full scale times 32767.
int32_t Tone(int32_t track, int64_t t, int64_t length) {
  const double key = kKeys[static_cast<size_t>(track) % kKeys.size()];
  const int64_t note = t / kNoteSamples;
  const auto u = static_cast<int32_t>(t % kNoteSamples);
  const int step =
      kScale[static_cast<size_t>(kPattern[static_cast<size_t>(note) % kPattern.size()])];
  // Melody: attack, then a quadratic fall to silence at the note's end.
  const double fall = 1.0 - static_cast<double>(u) / kNoteSamples;
  // The envelope is zero at the note's first sample and almost zero at its last, so changing pitch
  // makes no click. At u = 441 the attack is complete and fall is 0.98, giving about 0.96.
  const double env = std::min(1.0, static_cast<double>(u) / kAttackSamples) * fall * fall;
  double v = 0.34 * env * Sine(Semitones(2.0 * key, step), t);
  // Pad: root and fifth, faded in and out at the track's edges.
  const double edge = std::min<double>(
      1.0, static_cast<double>(std::min<int64_t>(t, length - 1 - t)) / kFadeSamples);
  // The weights add up to 0.34 + 2 * 0.12 = 0.58 of full scale, about 19005 at most, so the sum
  // fits 16 bits without clipping. Raising them past 1.0 would break the narrowing in WithNibble.
  v += 0.12 * edge * (Sine(key, t) + Sine(Semitones(key, 7), t));
  return static_cast<int32_t>(std::lround(v));
}

// The position code's nibbles for the stereo sample at disc position p.
void PositionNibbles(int64_t p, int32_t& left, int32_t& right) {
  const auto group = static_cast<uint32_t>(p / 4);
  const auto slot = static_cast<int32_t>(p % 4);
  // Slot 0 carries the lowest seven bits of the group number, slot 3 the highest: three go to the
  // left channel and four to the right, leaving left's bit 3 for the marker. For p = 1000, group
  // 250 gives bits 122, so left = 8 | 2 = 10 and right = 15.
  const uint32_t bits = (group >> (7 * slot)) & 0x7F;
  left = (slot == 0 ? 8 : 0) | static_cast<int32_t>(bits & 7);
  right = static_cast<int32_t>(bits >> 3);
}

// Clearing the low bits rounds down for negative values too: -5 with nibble 10 becomes -16, then
// -6. A sample moves by at most 15.
int16_t WithNibble(int32_t value, int32_t nibble) {
  return static_cast<int16_t>((value & ~0xF) | nibble);
}

// Stored low byte first whatever the host's byte order.
void PutSample(uint8_t* out, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out[0] = static_cast<uint8_t>(u & 0xFF);
  out[1] = static_cast<uint8_t>(u >> 8);
}

// Holds for 0 to 99 only: 42 becomes 0x42.
uint8_t Bcd(int v) {
  return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

void RenderDataSector(int32_t lba, uint8_t* out) {
  std::memset(out, 0, kSectorBytes);
  // Bytes 0 and 11 keep the zero from the memset, completing the 12-byte sync pattern.
  std::memset(out + 1, 0xFF, 10);
  // The header address counts from the start of the lead-in gap, so sector 0 is stored as
  // 00:02:00.
  const int32_t f = lba + kLeadInFrames;
  out[12] = Bcd(f / 4500);
  out[13] = Bcd((f / 75) % 60);
  out[14] = Bcd(f % 75);
  out[15] = 1;
  for (int i = 0; i < 2048; ++i)
    out[16 + i] = static_cast<uint8_t>((lba * 7 + i) & 0xFF);
}

}  // namespace

DiscLayout DemoDisc() {
  // 52 + 41 + 47 + 40 seconds: three minutes.
  DiscLayout d;
  for (int seconds : {52, 41, 47, 40})
    d.tracks.push_back({seconds * kFramesPerSecond, false});
  return d;
}

// Returns one entry more than there are tracks, so starts[t + 1] is a valid end for the last track
// too. The demo disc gives 0, 3900, 6975, 10500, 13500.
std::vector<int32_t> TrackStarts(const DiscLayout& layout) {
  std::vector<int32_t> starts{0};
  for (const auto& t : layout.tracks)
    starts.push_back(starts.back() + t.sectors);
  return starts;
}

std::vector<int32_t> TrackIndex1(const DiscLayout& layout) {
  std::vector<int32_t> starts = TrackStarts(layout);
  // Drops the end-of-disc entry so that the indexes match layout.tracks.
  starts.pop_back();
  for (size_t i = 0; i < starts.size(); ++i)
    starts[i] += layout.tracks[i].pregap;
  return starts;
}

// Neither argument is checked: `track` must exist and `lba` must lie inside it, or the track-local
// time falls outside the range Tone expects.
void RenderSector(const DiscLayout& layout, int32_t track, int32_t lba, uint8_t* out) {
  if (layout.tracks[static_cast<size_t>(track)].data) {
    RenderDataSector(lba, out);
    return;
  }
  int64_t trackStart = 0;
  for (int32_t i = 0; i < track; ++i)
    trackStart += layout.tracks[static_cast<size_t>(i)].sectors;
  const int64_t length =
      static_cast<int64_t>(layout.tracks[static_cast<size_t>(track)].sectors) * kSamplesPerSector;
  for (int32_t i = 0; i < kSamplesPerSector; ++i) {
    const int64_t p = static_cast<int64_t>(lba) * kSamplesPerSector + i;
    const int64_t t = p - trackStart * kSamplesPerSector;
    const int32_t tone = Tone(track, t, length);
    // The right channel lags a little behind the left: a touch of width.
    const int32_t toneRight = Tone(track, std::max<int64_t>(0, t - 220), length);
    int32_t nl = 0;
    int32_t nr = 0;
    PositionNibbles(p, nl, nr);
    // Both nibbles come from p, not from the lagged time, so the two channels of a stereo sample
    // spell the same position.
    PutSample(out + 4 * i, WithNibble(tone, nl));
    PutSample(out + 4 * i + 2, WithNibble(toneRight, nr));
  }
}

std::vector<uint8_t> RenderSectors(const DiscLayout& layout, int32_t firstLba, int32_t count) {
  const auto starts = TrackStarts(layout);
  std::vector<uint8_t> out(static_cast<size_t>(count) * kSectorBytes);
  int32_t track = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t lba = firstLba + i;
    // A loop, not a single step, because firstLba may lie several tracks in: 7000 on the demo disc
    // skips to track index 2 at once. The layout needs at least one track.
    while (track + 1 < static_cast<int32_t>(layout.tracks.size()) &&
           lba >= starts[static_cast<size_t>(track) + 1])
      ++track;
    RenderSector(layout, track, lba, out.data() + static_cast<size_t>(i) * kSectorBytes);
  }
  return out;
}

namespace {

// Both writers rely on this before they touch the first track or write track numbers as two
// digits. Stops at the first problem; `error` may be null.
bool CheckLayout(const DiscLayout& layout, std::string* error) {
  if (layout.tracks.empty() || layout.tracks.size() > 99) {
    if (error) *error = "a disc holds 1 to 99 tracks";
    return false;
  }
  for (const auto& t : layout.tracks) {
    if (t.sectors < 1) {
      if (error) *error = "every track needs at least one sector";
      return false;
    }
    if (t.pregap < 0 || t.pregap >= t.sectors) {
      if (error) *error = "a track's pregap leaves it no sector of its own";
      return false;
    }
  }
  return true;
}

// Highest byte first: 300 in four bytes is 00 00 01 2C. Higher bytes that don't fit are dropped.
void PutBE(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// `id` must have at least four characters. The stored size counts the body alone, not the eight
// bytes before it.
void PutChunk(std::string& out, const char* id, const std::string& body) {
  out.append(id, 4);
  PutBE(out, body.size(), 4);
  out += body;
}

}  // namespace

bool WriteNrg(const std::string& path, const DiscLayout& layout, std::string* error) {
  if (!CheckLayout(layout, error)) return false;
  const auto starts = TrackStarts(layout);
  const size_t tracks = layout.tracks.size();
  const uint64_t pregapBytes = uint64_t{kLeadInFrames} * kSectorBytes;
  std::string image(pregapBytes, '\0');
  const auto audio = RenderSectors(layout, 0, starts.back());
  image.append(reinterpret_cast<const char*>(audio.data()), audio.size());
  // Taken after the audio and before the first chunk, since the footer must point to where the
  // chunks begin. For the demo disc that is 352800 + 13500 * 2352 = 32104800.
  const uint64_t chunks = image.size();

  // CUEX: mode, track and index (BCD), then the index's position in sectors, signed.
  std::string cue;
  auto cueEntry = [&](uint8_t mode, uint8_t track, uint8_t index, int32_t lsn) {
    cue += static_cast<char>(mode);
    cue += static_cast<char>(track);
    cue += static_cast<char>(index);
    cue += '\0';
    // The cast keeps the two's complement bits, so -150 is written as FF FF FF 6A.
    PutBE(cue, static_cast<uint32_t>(lsn), 4);
  };
  auto mode = [&](size_t t) -> uint8_t { return layout.tracks[t].data ? 0x41 : 0x01; };
  const auto index1 = TrackIndex1(layout);
  cueEntry(mode(0), 0, 0, -kLeadInFrames);
  for (size_t t = 0; t < tracks; ++t) {
    cueEntry(mode(t), Bcd(static_cast<int>(t + 1)), 0, starts[t] - (t == 0 ? kLeadInFrames : 0));
    cueEntry(mode(t), Bcd(static_cast<int>(t + 1)), 1, index1[t]);
  }
  // 0xAA in place of a track number marks the lead-out, at the sector after the last track.
  cueEntry(mode(tracks - 1), 0xAA, 1, starts.back());

  // DAOX: its size, the catalogue number, the disc type, first and last track; then per track
  // ISRC, sector size, mode and three file offsets: index 0, index 1, end.
  std::string dao(14, '\0');
  PutBE(dao, 0, 2);
  dao += static_cast<char>(1);
  dao += static_cast<char>(tracks);
  for (size_t t = 0; t < tracks; ++t) {
    dao += std::string(12, '\0');
    PutBE(dao, kSectorBytes, 2);
    dao += static_cast<char>(layout.tracks[t].data ? 0x06 : 0x07);
    dao += std::string(3, '\0');
    const uint64_t index0 = pregapBytes + uint64_t(starts[t]) * kSectorBytes;
    // The first track's index 0 is the silence stored at the file's start, hence offset 0. Later
    // offsets add that silence: the demo's second track begins at 352800 + 3900 * 2352 = 9525600.
    PutBE(dao, t == 0 ? 0 : index0, 8);
    PutBE(dao, pregapBytes + uint64_t(index1[t]) * kSectorBytes, 8);
    PutBE(dao, pregapBytes + uint64_t(starts[t + 1]) * kSectorBytes, 8);
  }
  std::string daoChunk;
  // The inner size counts its own four bytes, so it equals the size PutChunk writes. Four tracks
  // give 18 + 4 * 42 + 4 = 190.
  PutBE(daoChunk, dao.size() + 4, 4);
  daoChunk += dao;

  std::string sinf, mtyp;
  PutBE(sinf, tracks, 4);
  PutBE(mtyp, 1, 4);
  PutChunk(image, "CUEX", cue);
  PutChunk(image, "DAOX", daoChunk);
  PutChunk(image, "SINF", sinf);
  PutChunk(image, "MTYP", mtyp);
  PutChunk(image, "END!", "");
  // The footer is the file's last 12 bytes, so a reader can find the chunks from the end; nothing
  // may be appended after it.
  image += "NER5";
  PutBE(image, chunks, 8);
  return WriteFileAtomically(path, image, error);
}

bool WriteCueBin(const std::string& cuePath, const DiscLayout& layout, std::string* error) {
  if (!CheckLayout(layout, error)) return false;
  const std::filesystem::path cue(cuePath);
  std::filesystem::path bin = cue;
  bin.replace_extension(".bin");
  const auto starts = TrackStarts(layout);
  const auto texts = [](const std::string& indent, const CueText& text) {
    std::string lines;
    if (!text.title.empty()) lines += indent + "TITLE \"" + text.title + "\"\n";
    if (!text.performer.empty()) lines += indent + "PERFORMER \"" + text.performer + "\"\n";
    return lines;
  };
  std::string sheet = texts("", layout.text);
  // Only the file name is written, not its folder, so the pair can be moved together.
  sheet += "FILE \"" + bin.filename().string() + "\" BINARY\n";
  for (size_t i = 0; i < layout.tracks.size(); ++i) {
    char line[96];
    const TrackSpec& t = layout.tracks[i];
    const int32_t s = starts[i];
    std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", i + 1, t.data ? "MODE1/2352" : "AUDIO");
    sheet += line;
    if (i < layout.trackTexts.size()) sheet += texts("    ", layout.trackTexts[i]);
    // Times are minutes, seconds and frames from the bin's start: sector 3900 becomes 00:52:00.
    // `line` is shared with the TRACK line, so each text is appended before the next one
    // overwrites it.
    const auto index = [&](int number, int32_t at) {
      std::snprintf(line, sizeof line, "    INDEX %02d %02d:%02d:%02d\n", number, at / 4500,
                    (at / 75) % 60, at % 75);
      sheet += line;
    };
    if (t.pregap > 0) index(0, s);
    index(1, s + t.pregap);
  }
  const auto bytes = RenderSectors(layout, 0, starts.back());
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The bin goes first, and the sheet is skipped if that fails, so a new sheet is not written
  // without its audio.
  return WriteFileAtomically(bin, content, error) && WriteFileAtomically(cue, sheet, error);
}

int64_t FindDiscPosition(const int16_t* pcm, size_t samples) {
  // The marker sits on the first sample of each group of four.
  size_t first = 0;
  while (first < 4 && first < samples && (pcm[2 * first] & 8) == 0)
    ++first;
  // No marker in four samples means no code. Up to three samples may precede the first whole
  // group, which is why seven are enough.
  if (first == 4 || first + 4 > samples) return -1;
  int64_t firstGroup = -1;
  for (size_t g = first; g + 4 <= samples; g += 4) {
    uint32_t group = 0;
    for (size_t slot = 0; slot < 4; ++slot) {
      const int16_t l = pcm[2 * (g + slot)];
      const int16_t r = pcm[2 * (g + slot) + 1];
      // The marker must be set on slot 0 and clear on the other three, which rejects a stretch
      // that loses alignment midway.
      if (((l & 8) != 0) != (slot == 0)) return -1;
      const uint32_t bits = static_cast<uint32_t>(l & 7) | (static_cast<uint32_t>(r & 0xF) << 3);
      group |= bits << (7 * slot);
    }
    if (firstGroup < 0) {
      firstGroup = group;
    } else if (group != firstGroup + static_cast<int64_t>((g - first) / 4)) {
      return -1;
    }
  }
  // Steps back over the samples before the first group: a stretch from position 1002 finds group
  // 251 at first = 2, and 251 * 4 - 2 = 1002. A negative result would lie before the disc's start.
  const int64_t position = firstGroup * 4 - static_cast<int64_t>(first);
  return position < 0 ? -1 : position;
}

}  // namespace discimage
