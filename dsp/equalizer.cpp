/*
 * Applies an equalizer curve to 16-bit PCM buffers through an FFT filter that exists from
 * ChainOpen to ChainClose. The curve comes from a list of bands: a change to one band updates just
 * that range of the running filter, while a change to the list redesigns the whole curve. Settings
 * made while no filter exists are stored and take effect when the chain opens. The list can also
 * be saved to a binary stream and restored, together with the description and FFT length of its
 * equalizer.
 */
#include "dsp/equalizer.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kStreamMagic = 0x00555145;  // "EQU", 0
constexpr int32_t kMinFifoSize = 65536;

// The band classes a stream may name.
std::unique_ptr<TMMEQFilter> CreateRegisteredBand(const std::string& className) {
  if (className == "TMMEQFilter") return std::make_unique<TMMEQFilter>();
  return nullptr;
}

// Must accept the same names as CreateRegisteredBand, or a list could be written that cannot be
// read back.
bool IsRegisteredBandClass(const std::string& className) {
  return className == "TMMEQFilter";
}

// The largest power of two ≤ value, value limited to 8..4096.
int32_t LimitFFTLength(int32_t value) {
  const int32_t limited = std::clamp(value, 8, 4096);
  int32_t length = 8;
  // For 1000 the loop stops at 512, since 1024 would exceed it; 5000 is first cut to 4096 and ends
  // there.
  while (length * 2 <= limited)
    length *= 2;
  return length;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMMEQFilter

void TMMEQFilter::SetValues(float lowHz, float highHz, float gainDb) {
  // Equal values return without a report, which spares a needless filter update. Otherwise all
  // three are stored before the one report, so the handler sees a consistent band.
  if (lowHz == low_ && highHz == high_ && gainDb == gain_) return;
  low_ = lowHz;
  high_ = highHz;
  gain_ = gainDb;
  Changed();
}

// Index 0 is the low frequency, 1 the high frequency and 2 the gain; other indexes are ignored.
void TMMEQFilter::SetValue(int32_t index, float value) {
  switch (index) {
    case 0:
      SetValues(value, high_, gain_);
      break;
    case 1:
      SetValues(low_, value, gain_);
      break;
    case 2:
      SetValues(low_, high_, value);
      break;
    default:
      break;
  }
}

void TMMEQFilter::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Changed();
}

// The handler is not copied. A band that already has one may report twice, once for the values and
// once for the switch.
void TMMEQFilter::Assign(const TMMEQFilter& source) {
  SetValues(source.low_, source.high_, source.gain_);
  SetEnabled(source.enabled_);
}

void TMMEQFilter::WriteToStream(BinaryWriter& out) const {
  out.WriteU8(enabled_ ? 1 : 0);
  out.WriteFloat(low_);
  out.WriteFloat(high_);
  out.WriteFloat(gain_);
}

void TMMEQFilter::ReadFromStream(BinaryReader& in) {
  // The fields must be read in the order WriteToStream writes them. They go into locals first, so
  // a read that throws leaves the band as it was.
  const bool enabled = in.ReadU8() != 0;
  const float low = in.ReadFloat();
  const float high = in.ReadFloat();
  const float gain = in.ReadFloat();
  SetValues(low, high, gain);
  SetEnabled(enabled);
}

void TMMEQFilter::Changed() {
  if (onChange_) onChange_(this);
}

// ---------------------------------------------------------------------------------------------
// TMMEQFilterList

TMMEQFilter* TMMEQFilterList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return bands_[static_cast<size_t>(index)].get();
}

void TMMEQFilterList::InstallHandler(TMMEQFilter& band) {
  // The handler captures the equalizer's bare pointer, not the list, so a band must not report
  // once the equalizer is gone.
  TMMEqualizer* owner = owner_;
  if (owner) {
    band.SetOnChange([owner](TMMEQFilter* changed) { owner->BandChanged(changed); });
  } else {
    band.SetOnChange(nullptr);
  }
}

void TMMEQFilterList::ListChanged() {
  if (owner_) owner_->ListChanged();
}

TMMEQFilter* TMMEQFilterList::Add(float lowHz, float highHz, float gainDb) {
  auto band = std::make_unique<TMMEQFilter>(lowHz, highHz, gainDb);
  TMMEQFilter* added = band.get();
  Add(std::move(band));
  // The list owns the band; the pointer is good only until the band is deleted or the list is
  // cleared or replaced.
  return added;
}

void TMMEQFilterList::Add(std::unique_ptr<TMMEQFilter> band) {
  if (!band) return;
  InstallHandler(*band);
  bands_.push_back(std::move(band));
  ListChanged();
}

void TMMEQFilterList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // Destroys the band, so pointers to it from Items or Add dangle. The report follows the removal
  // because the redesign walks the list.
  bands_.erase(bands_.begin() + index);
  ListChanged();
}

void TMMEQFilterList::Clear() {
  if (bands_.empty()) return;
  bands_.clear();
  ListChanged();
}

void TMMEQFilterList::Assign(const TMMEQFilterList* source) {
  // Going on would swap every band for a copy and invalidate pointers callers hold.
  if (source == this) return;
  // Each copy is complete before its handler is installed, so no band reports on its own and the
  // equalizer redesigns once, for the whole new list.
  std::vector<std::unique_ptr<TMMEQFilter>> copies;
  // A null source leaves the copies empty, which clears the list.
  if (source) {
    copies.reserve(source->bands_.size());
    for (const auto& band : source->bands_) {
      auto copy = std::make_unique<TMMEQFilter>();
      copy->Assign(*band);
      InstallHandler(*copy);
      copies.push_back(std::move(copy));
    }
  }
  bands_ = std::move(copies);
  ListChanged();
}

void TMMEQFilterList::WriteObjectContainer(BinaryWriter& out) const {
  // All class names are checked before the first byte is written, so a refused list leaves no
  // partial stream.
  for (const auto& band : bands_) {
    if (!IsRegisteredBandClass(band->ClassName())) {
      throw EStreamError("Source Class <" + band->ClassName() + "> not registered");
    }
  }
  const std::string description = owner_ ? owner_->Description() : "Untitled";
  out.WriteU32(kStreamMagic);
  out.WriteU8(ownsObjects_ ? 1 : 0);
  out.WriteI32(static_cast<int32_t>(description.size()));
  out.WriteBytes(description.data(), description.size());
  out.WriteI32(owner_ ? owner_->FFTLength() : 256);
  // The count is a signed 16-bit field; it and the loop below share the limit of 32767, so the
  // count matches the bands that follow.
  out.WriteI16(static_cast<int16_t>(std::min<size_t>(bands_.size(), INT16_MAX)));
  for (size_t i = 0; i < bands_.size() && i < static_cast<size_t>(INT16_MAX); ++i) {
    out.WriteShortString(bands_[i]->ClassName());
    bands_[i]->WriteToStream(out);
  }
}

void TMMEQFilterList::ReadObjectContainer(BinaryReader& in) {
  // The whole stream is read before anything is applied, so a damaged stream changes nothing.
  if (in.ReadU32() != kStreamMagic) throw EStreamError("Invalid Object stream");
  const bool owns = in.ReadU8() != 0;
  const int32_t descriptionLength = in.ReadI32();
  std::string description;
  if (descriptionLength > 0) description = in.ReadString(static_cast<size_t>(descriptionLength));
  const int32_t fftLength = in.ReadI32();
  const int16_t count = in.ReadI16();
  std::vector<std::unique_ptr<TMMEQFilter>> bands;
  for (int32_t i = 0; i < count; ++i) {
    const std::string className = in.ReadShortString();
    std::unique_ptr<TMMEQFilter> band = CreateRegisteredBand(className);
    if (!band) throw EStreamError("Class " + className + " not found");
    // The new band has no handler yet, so the setters called in here report to nobody.
    band->ReadFromStream(in);
    bands.push_back(std::move(band));
  }

  ownsObjects_ = owns;
  if (owner_) {
    if (descriptionLength > 0) owner_->SetDescription(description);
    // On an open chain a new length builds a filter from the old bands, which are still in place;
    // ListChanged below then redesigns it for the new ones.
    owner_->SetFFTLength(fftLength);
  }
  for (auto& band : bands)
    InstallHandler(*band);
  bands_ = std::move(bands);
  ListChanged();
}

std::vector<uint8_t> TMMEQFilterList::ObjectContainer() const {
  std::vector<uint8_t> stream;
  BinaryWriter out(stream);
  WriteObjectContainer(out);
  return stream;
}

void TMMEQFilterList::SetObjectContainer(const std::vector<uint8_t>& stream) {
  BinaryReader in(stream.data(), stream.size());
  ReadObjectContainer(in);
}

// ---------------------------------------------------------------------------------------------
// TMMEqualizer

TMMEqualizer::TMMEqualizer() = default;

TMMEqualizer::~TMMEqualizer() {
  FreeFilter();
}

void TMMEqualizer::FreeFilter() {
  // The flag drops first, so Prepared answers false before the filter is released.
  prepared_.store(false, std::memory_order_release);
  DoneFFTFilter(filter_);
}

void TMMEqualizer::SetEnabled(bool value) {
  if (value == Enabled()) return;
  enabled_.store(value, std::memory_order_relaxed);
  // Process skips the filter while disabled, so what it holds from earlier buffers no longer fits
  // the stream; it is reset on each switch.
  if (Prepared()) ResetFFTFilter(filter_.get());
}

// Limits the rate to 4000..100000 and leaves a running filter alone; the value counts at the next
// DesignBands.
void TMMEqualizer::SetSampleRate(int32_t value) {
  value = std::clamp(value, 4000, 100000);
  if (value == sampleRate_) return;
  sampleRate_ = value;
}

void TMMEqualizer::SetFFTLength(int32_t value) {
  value = LimitFFTLength(value);
  if (value == fftLength_) return;
  fftLength_ = value;
  if (!Prepared()) return;
  // The replacement gets its window and bands before it is swapped in, so the running filter never
  // works with a half-made design.
  FFTFilterPtr replacement = InitFFTFilter(*WaveFormat(), fftLength_, fifoSize_);
  if (!replacement) throw std::bad_alloc();
  SetFFTFilterWindow(replacement.get(), window_);
  DesignBands(replacement.get());
  ReplaceFFTFilter(*filter_, *replacement);
}

void TMMEqualizer::SetWindow(TMMFFTWindow value) {
  if (value == window_) return;
  window_ = value;
  if (Prepared()) SetFFTFilterWindow(filter_.get(), window_);
}

void TMMEqualizer::BandChanged(TMMEQFilter* band) {
  if (Prepared()) {
    // A disabled band is written as gain 0 over its range, since the running filter still carries
    // its former gain.
    SetFFTFilterBand(filter_.get(), band->LowFrequency(), band->HighFrequency(),
                     band->Enabled() ? band->Gain() : 0.0f);
  }
  if (onChange_) onChange_(this);
}

void TMMEqualizer::ListChanged() {
  // The filter is redesigned before listeners hear of the change.
  FullUpdate();
  if (onChange_) onChange_(this);
}

void TMMEqualizer::FullUpdate() {
  if (Prepared()) DesignBands(filter_.get());
}

void TMMEqualizer::DesignBands(TFFTFilter* filter) {
  // The design starts with a band of gain 0 from 0 to half the sample rate (0..22050 at 44100),
  // followed by the enabled bands in list order.
  std::vector<TFFTFilterBand> bands{{0, static_cast<float>(sampleRate_) * 0.5f, 0}};
  for (int32_t i = 0; i < filters_.Count(); ++i) {
    const TMMEQFilter* band = filters_.Items(i);
    if (band->Enabled())
      bands.push_back({band->LowFrequency(), band->HighFrequency(), band->Gain()});
  }
  SetFFTFilterBands(filter, bands);
}

void TMMEqualizer::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format) {
    // Checked before anything is stored, so a refused format leaves the sample rate and the base
    // class untouched. A null format skips the check and keeps the last rate.
    if (!IsValidPCMFormat(format) || format->wBitsPerSample != 16) {
      throw EMMEqualizerError("Invalid WaveFormat");
    }
    SetSampleRate(static_cast<int32_t>(format->nSamplesPerSec));
  }
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMEqualizer::ChainOpen() {
  const TWaveFormatEx* format = WaveFormat();
  // With no usable format no filter is made, yet the chain still opens and buffers pass unchanged.
  if (!Prepared() && format && IsValidPCMFormat(format) && format->wBitsPerSample == 16) {
    // A chain buffer of 16384 gives 65536, one of 100000 gives 100000. The size is kept because
    // SetFFTLength builds its replacement with it.
    fifoSize_ = std::max(kMinFifoSize, BufferSize());
    filter_ = InitFFTFilter(*format, fftLength_, fifoSize_);
    if (!filter_) throw std::bad_alloc();
    SetFFTFilterWindow(filter_.get(), window_);
    // Must come before FullUpdate, which does nothing until Prepared answers true; the bands would
    // otherwise be missing from the new filter.
    prepared_.store(true, std::memory_order_release);
    FullUpdate();
  }
  TMMDSPComponent::ChainOpen();
}

void TMMEqualizer::ChainClose() {
  if (Prepared()) FreeFilter();
  TMMDSPComponent::ChainClose();
}

void TMMEqualizer::ChainStart() {
  // Picks up a sample rate set since the last design, as SetSampleRate does not redesign.
  FullUpdate();
  TMMDSPComponent::ChainStart();
}

void TMMEqualizer::BufferReady(PWaveHdr header) {
  // Filters in place before the base class gets the buffer; BufferLoad works the other way round.
  if (Prepared()) Process(header->lpData, header->dwBytesRecorded);
  TMMDSPComponent::BufferReady(header);
}

void TMMEqualizer::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  // The base class goes first because the samples and their byte count must be in the header
  // before they can be filtered.
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  if (Prepared()) Process(header->lpData, header->dwBytesRecorded);
}

void TMMEqualizer::Process(char* data, uint32_t bytes) {
  if (!filter_ || !Enabled() || bytes == 0) return;
  // The filter takes a signed count, so a larger byte count is limited to INT32_MAX.
  const auto count = static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
  if (DoFFTFilter(filter_.get(), Channel(), data, count)) {
    // Process may run on the wave output's worker, so an overflow is passed to the main thread,
    // not handled here.
    CallInMainThread(overflowCall_);
  }
}
