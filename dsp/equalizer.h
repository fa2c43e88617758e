// TMMEqualizer: the graphic equalizer stage, a linear-phase FIR filter applied by fast
// convolution (TFFTFilter), with its bands (TMMEQFilter) in an owning list (TMMEQFilterList).
//
// The gains of the bands define a magnitude per FFT bin; bins shared by two bands take the gain
// of the later band. The output lags the input by FFTLength/4 samples (at most 256) plus whatever
// the FIFOs hold; with buffers of whole blocks nothing stays in them.
//
// The band list is stored as the binary property ObjectContainer (little-endian):
//   "EQU\0" | ownership flag (1 byte) | description length L (int32) | L bytes of description |
//   FFT length (int32) | band count (int16) | per band: class name as a length byte and its
//   characters, Enabled (1 byte), LowFrequency, HighFrequency, Gain (float32 each).
//
// Threads: properties, bands and the lifecycle operations run on the main thread; BufferLoad
// and BufferReady on the thread that moves buffers. The filter's own lock keeps a redesign from
// overlapping the filtering of a block (see dsp/fft_filter.h). Enabled and Channel are read by
// the audio thread as atomics. Clipping is reported through OnPcmOverflow on the main thread.
// A new FFTLength builds and designs a whole new filter first and then exchanges it for the
// working one under the filter's lock (ReplaceFFTFilter), so it may change while buffers move.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/channel.h"
#include "audio/dsp_component.h"
#include "dsp/fft_filter.h"
#include "platform/binary_stream.h"
#include "platform/error.h"
#include "vis/fft.h"

ZUB_DECLARE_ERROR(EMMEqualizerError);

class TMMEqualizer;

// One band: its edges in Hz (either order), its gain in dB and whether it counts (a disabled band
// counts as 0 dB).
class TMMEQFilter {
 public:
  using TChangeEvent = std::function<void(TMMEQFilter* band)>;

  TMMEQFilter() = default;
  TMMEQFilter(float lowHz, float highHz, float gainDb)
      : low_(lowHz), high_(highHz), gain_(gainDb) {}
  virtual ~TMMEQFilter() = default;
  TMMEQFilter(const TMMEQFilter&) = delete;
  TMMEQFilter& operator=(const TMMEQFilter&) = delete;

  // The name the band is stored under; only registered names can be stored and read back.
  virtual std::string ClassName() const { return "TMMEQFilter"; }

  float LowFrequency() const { return low_; }
  float HighFrequency() const { return high_; }
  float Gain() const { return gain_; }
  bool Enabled() const { return enabled_; }

  // Stores all three and notifies when any of them differs.
  void SetValues(float lowHz, float highHz, float gainDb);
  // 0 = LowFrequency, 1 = HighFrequency, 2 = Gain; other indexes are ignored.
  void SetValue(int32_t index, float value);
  void SetLowFrequency(float hz) { SetValue(0, hz); }
  void SetHighFrequency(float hz) { SetValue(1, hz); }
  void SetGain(float db) { SetValue(2, db); }
  void SetEnabled(bool value);
  // Copies the three numbers and Enabled.
  void Assign(const TMMEQFilter& source);

  void WriteToStream(BinaryWriter& out) const;
  void ReadFromStream(BinaryReader& in);

  void SetOnChange(TChangeEvent handler) { onChange_ = std::move(handler); }

 private:
  void Changed();

  float low_ = 0;
  float high_ = 0;
  float gain_ = 0;
  bool enabled_ = true;
  TChangeEvent onChange_;
};

// The equalizer's ordered, owning list of bands.
class TMMEQFilterList {
 public:
  explicit TMMEQFilterList(TMMEqualizer* owner = nullptr) : owner_(owner) {}
  TMMEQFilterList(const TMMEQFilterList&) = delete;
  TMMEQFilterList& operator=(const TMMEQFilterList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(bands_.size()); }
  // None for an index out of range.
  TMMEQFilter* Items(int32_t index) const;
  TMMEQFilter* operator[](int32_t index) const { return Items(index); }
  // Appends a band, installs the equalizer's band handler in it and reports the list change.
  TMMEQFilter* Add(float lowHz, float highHz, float gainDb);
  void Add(std::unique_ptr<TMMEQFilter> band);
  void Delete(int32_t index);
  void Clear();
  // Replaces all bands by copies of `source`'s (none: empties the list); the list change is
  // reported once.
  void Assign(const TMMEQFilterList* source);
  // The stored ownership flag (the list always owns its bands).
  bool OwnsObjects() const { return ownsObjects_; }

  // The ObjectContainer property. Writing raises EStreamError "Source Class <name> not
  // registered" for a band of an unknown class. Reading raises EStreamError "Invalid Object
  // stream" for a wrong magic and "Stream read error" for a truncated stream; a stream that
  // fails leaves the list and the equalizer as they were.
  std::vector<uint8_t> ObjectContainer() const;
  void SetObjectContainer(const std::vector<uint8_t>& stream);
  void WriteObjectContainer(BinaryWriter& out) const;
  void ReadObjectContainer(BinaryReader& in);

 private:
  friend class TMMEqualizer;
  void InstallHandler(TMMEQFilter& band);
  void ListChanged();

  TMMEqualizer* owner_;
  std::vector<std::unique_ptr<TMMEQFilter>> bands_;
  bool ownsObjects_ = true;
};

class TMMEqualizer : public TMMDSPComponent {
 public:
  using TNotifyEvent = std::function<void(TComponent* sender)>;

  TMMEqualizer();
  ~TMMEqualizer() override;

  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  // Runs on the main thread after a processed block had to be saturated.
  void SetOnPcmOverflow(TNotifyEvent handler) { onPcmOverflow_ = std::move(handler); }

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // The rate the bands are designed for, 4000..100000; follows the wave format.
  int32_t SampleRate() const { return sampleRate_; }
  void SetSampleRate(int32_t value);
  // 8..4096, a power of two; the filter uses at most 1024.
  int32_t FFTLength() const { return fftLength_; }
  void SetFFTLength(int32_t value);
  const std::string& Description() const { return description_; }
  void SetDescription(std::string value) { description_ = std::move(value); }
  TMMEQFilterList& Filters() { return filters_; }
  const TMMEQFilterList& Filters() const { return filters_; }
  void SetFilters(const TMMEQFilterList* value) { filters_.Assign(value); }
  TMMChannel Channel() const { return channel_.load(std::memory_order_relaxed); }
  void SetChannel(TMMChannel value) { channel_.store(value, std::memory_order_relaxed); }
  TMMFFTWindow Window() const { return window_; }
  void SetWindow(TMMFFTWindow value);

  bool Prepared() const { return prepared_.load(std::memory_order_acquire); }
  // The filter while prepared (for inspection), else none.
  const TFFTFilter* Filter() const { return filter_.get(); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  friend class TMMEQFilterList;

  void BandChanged(TMMEQFilter* band);
  void ListChanged();
  // The flat response, then every enabled band in list order (only while prepared).
  void FullUpdate();
  void DesignBands(TFFTFilter* filter);
  void Process(char* data, uint32_t bytes);  // audio thread
  void FreeFilter();

  TNotifyEvent onChange_;
  TNotifyEvent onPcmOverflow_;
  // The clipping report, made once: the audio thread hands it to the main thread as it is.
  MainThreadCall overflowCall_{[this] {
    if (onPcmOverflow_) onPcmOverflow_(this);
  }};
  std::atomic<bool> enabled_{true};
  int32_t sampleRate_ = 4000;
  int32_t fftLength_ = 256;
  std::string description_ = "Untitled";
  TMMEQFilterList filters_{this};
  std::atomic<TMMChannel> channel_{chBoth};
  TMMFFTWindow window_ = fwHamming;

  std::atomic<bool> prepared_{false};
  int32_t fifoSize_ = 65536;
  FFTFilterPtr filter_;
};
