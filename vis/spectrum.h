// TMMSpectrum: the spectrum analyser. The connector hands it blocks of the PCM being heard; each
// block is windowed, run through the real FFT, turned into one value per screen column on a
// logarithmic or linear frequency axis and a dB or linear amplitude axis, decayed, and drawn with
// falling peak marks in one of six styles into the control's pixel canvas.
//
// Threads: properties, ProcessPCMBlock, ClearDisplay and Paint run on the main thread (the
// connector's refresh); drawing holds the canvas lock. The peak fall-back runs on the
// PeakTimerService thread and writes only the peak and hold counter of the bar records, which
// are 32-bit atomics; the bar array is reallocated only while the timer registration is paused.
//
// Working storage is taken at construction (for the longest transform, 4096 points) and on
// resize; a block allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/display.h"
#include "platform/error.h"
#include "vis/fft.h"
#include "vis/peak_timer.h"
#include "vis/visual_control.h"

ZUB_DECLARE_ERROR(EMMSpectrumError);

enum TMMSpectrumKind : int32_t {
  skDots = 0,
  skLines = 1,
  skVLines = 2,
  skBars = 3,
  skPeaks = 4,
  skScroll = 5,
};
enum TMMSpectrumGain : int32_t { sgNone = 0, sg3db = 1, sg6db = 2, sg9db = 3, sg12db = 4 };

// One bar of the current frame. The peak and its hold counter are shared with the peak timer.
struct TMMSpectrumBar {
  int32_t FirstColumn = -1;  // -1 marks the record after the last bar
  int32_t EndColumn = 0;     // exclusive
  int32_t Height = 0;        // rows above the bottom row
  std::atomic<int32_t> Peak{0};
  std::atomic<int32_t> PeakHold{0};
};

class TMMSpectrum;
using TMMSpectrumNotify = std::function<void(TMMSpectrum& sender)>;
// Draws one bar instead of the control: canvas, the bar's columns over the full height, its lit
// spots (rows when assigned) and its peak.
using TMMSpectrumDrawBar = std::function<void(TMMSpectrum& sender, TMMCanvas& dib, TRect rect,
                                              int32_t nSpots, int32_t peak)>;
using TMMSpectrumClear = std::function<void(TMMSpectrum& sender, TMMCanvas& dib, TRect rect)>;
// Supplies the first and end bin of every column (W + 10 entries each) instead of the
// frequency axis.
using TMMSpectrumGetXScale =
    std::function<void(TMMSpectrum& sender, int32_t* startBins, int32_t* endBins)>;

class TMMSpectrum final : public TMMVisualControl, public TMMDisplay {
 public:
  static constexpr int32_t kMaxFFTLength = 4096;
  static constexpr int32_t kHistoryRows = 32;

  // `peakTimer`: the service that drives the peak fall-back (the process-wide one by default).
  explicit TMMSpectrum(PeakTimerService* peakTimer = &PeakTimerService::Instance());
  ~TMMSpectrum() override;

  // TMMDisplay. AssignWaveFormat raises EMMSpectrumError "Invalid WaveFormat" for a format it
  // cannot show and then changes nothing.
  void AssignWaveFormat(const TWaveFormatEx* format) override;
  void ProcessPCMBlock(const void* pcm) override;
  void ClearDisplay() override;
  int32_t BytesPerBlock() const override;
  bool AtRest() const override;

  // Redraws the frame from the bar records (a window-system paint request).
  void Paint();

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  // Any value is accepted; those above skScroll draw the background only.
  int32_t Kind() const { return kind_; }
  void SetKind(int32_t v);
  int32_t SampleRate() const { return sampleRate_; }
  void SetSampleRate(int32_t v);
  int32_t FFTLength() const { return fftLength_; }
  void SetFFTLength(int32_t v);
  TMMFFTWindow Window() const { return window_; }
  void SetWindow(TMMFFTWindow v);
  bool LogFreq() const { return logFreq_; }
  void SetLogFreq(bool v);
  bool LogAmp() const { return logAmp_; }
  void SetLogAmp(bool v);
  int32_t RefFreq() const { return refFreq_; }
  void SetRefFreq(int32_t v);
  TMMSpectrumGain Gain() const { return gain_; }
  void SetGain(TMMSpectrumGain v);
  int32_t VerticalScale() const { return verticalScale_; }
  void SetVerticalScale(int32_t v);
  int32_t FrequencyScale() const { return frequencyScale_; }
  void SetFrequencyScale(int32_t v);
  TMMDecayMode DecayMode() const { return decayMode_; }
  void SetDecayMode(TMMDecayMode v);
  int32_t Decay() const { return decay_; }
  void SetDecay(int32_t v);
  int32_t NumPeaks() const { return numPeaks_; }
  void SetNumPeaks(int32_t v);
  int32_t PeakDelay() const { return peakDelay_; }
  void SetPeakDelay(int32_t v);
  int32_t PeakSpeed() const { return peakSpeed_.load(std::memory_order_relaxed); }
  void SetPeakSpeed(int32_t v);
  int32_t Space() const { return space_; }
  void SetSpace(int32_t v);
  int32_t SpotSpace() const { return spotSpace_; }
  void SetSpotSpace(int32_t v);
  int32_t SpotHeight() const { return spotHeight_; }
  void SetSpotHeight(int32_t v);
  int32_t Point1() const { return point1_; }
  void SetPoint1(int32_t v);
  int32_t Point2() const { return point2_; }
  void SetPoint2(int32_t v);
  bool DrawInactive() const { return drawInactive_; }
  void SetDrawInactive(bool v);
  bool InactiveDoted() const { return inactiveDoted_; }
  void SetInactiveDoted(bool v);
  bool ActiveDoted() const { return activeDoted_; }
  void SetActiveDoted(bool v);
  // The main window keeps the style number here.
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t v) { tag_ = v; }

  // A click on the control (the window binds it; the control itself only forwards it).
  void Click() {
    if (OnClick) OnClick(*this);
  }

  // Derived values, for the widget and for tests.
  int32_t DrawWidth() const { return w_; }
  int32_t DrawHeight() const { return h_; }
  int32_t Spots() const { return spots_; }
  int32_t BottomMargin() const { return bottomMargin_; }
  int32_t T1() const { return t1_; }
  int32_t T2() const { return t2_; }
  float DecayFactorValue() const { return decayFactor_; }
  // The frame's bars, up to the record whose FirstColumn is -1.
  const TMMSpectrumBar* Bars() const { return bars_.get(); }
  int32_t BarCount() const;
  int32_t BinValue(int32_t k) const { return value_[static_cast<size_t>(k)]; }
  int32_t StartBin(int32_t column) const { return start_[static_cast<size_t>(column)]; }
  int32_t EndBin(int32_t column) const { return end_[static_cast<size_t>(column)]; }

  TMMSpectrumNotify OnClick;
  TMMSpectrumNotify OnNeedData;
  TMMSpectrumDrawBar OnDrawBar;
  TMMSpectrumClear OnClearBackground;
  TMMSpectrumGetXScale OnGetXScale;
  TMMSpectrumNotify OnGainOverflow;
  TMMSpectrumNotify OnPcmOverflow;

 protected:
  void Resized() override;
  void ColorsChanged() override { LookChanged(false); }

 private:
  // The bits of a power-of-two FFT length.
  static int32_t Log2Of(int32_t powerOfTwo);

  // analysis
  // The steps of ProcessPCMBlock, in order.
  bool TakeSamples(const uint8_t* bytes);
  void WindowSamples();
  void Transform();
  void ComputeBinValues();
  void BuildBars();
  void ComputeFrequencyAxis();
  void ComputeAmplitudeAxis();
  void ComputeStyleGeometry();
  void ClearValues();
  void ClearBars();
  void ClearDecay();
  void PeakTick(TPeakClient* client);  // peak timer thread
  void UpdateTimerState();
  void PauseTimer();
  void ResumeTimer();
  void AxesChanged();
  // The style geometry and the inactive image again, then a repaint.
  void LookChanged(bool clearBars);

  // drawing (canvas lock held)
  void DrawFrame(bool afterBlock);
  void DrawDots();
  void DrawLines(bool scroll);
  void DrawVLines();
  void DrawBars(bool peaksOnly);
  void BuildInactiveImage();
  TRect BarColumns(int32_t first, int32_t end, bool spaced) const;
  TRect SpotRows(int32_t spot) const;
  int32_t SpotsOfHeight(int32_t h) const;
  TPixel ZonePixel(int32_t x, bool inactive = false) const;
  TPixel ActivePixel(TColor c) const;

  PeakTimerService* peakTimer_;
  TPeakClient* peakClient_ = nullptr;
  int32_t timerPauses_ = 0;  // our own pauses of the registration
  bool peaksPaused_ = false;
  bool peaksRaised_ = false;       // the frame being drawn raised a peak (main thread)
  int32_t quietFrames_ = 1 << 20;  // frames in a row with every bar at the bottom (main thread)

  bool enabled_ = true;
  int32_t kind_ = skBars;
  int32_t sampleRate_ = 11025;
  int32_t fftLength_ = 128;
  TMMFFTWindow window_ = fwHamming;
  bool logFreq_ = false;
  bool logAmp_ = false;
  int32_t refFreq_ = 1000;
  TMMSpectrumGain gain_ = sgNone;
  int32_t verticalScale_ = 100;
  int32_t frequencyScale_ = 1;
  TMMDecayMode decayMode_ = dmNone;
  int32_t decay_ = 1;
  int32_t numPeaks_ = 1;
  int32_t peakDelay_ = 20;
  std::atomic<int32_t> peakSpeed_{0};  // read by the peak timer
  int32_t space_ = 1;
  int32_t spotSpace_ = 1;
  int32_t spotHeight_ = 1;
  int32_t point1_ = 50;
  int32_t point2_ = 85;
  bool drawInactive_ = true;
  bool inactiveDoted_ = false;
  bool activeDoted_ = false;
  int32_t tag_ = 0;

  // geometry
  int32_t w_ = 4;
  int32_t h_ = 4;
  int32_t spots_ = 1;
  int32_t bottomMargin_ = 0;
  int32_t t1_ = 0;
  int32_t t2_ = 0;

  // analysis state
  RealFFTPtr fft_;
  std::vector<int32_t> windowTable_;  // kMaxFFTLength Q15 values
  std::vector<float> fftData_;        // kMaxFFTLength
  std::vector<int32_t> samples_;      // kMaxFFTLength picked samples
  std::vector<int16_t> spectrum_;     // kMaxFFTLength: (re, im) per bin
  std::vector<int32_t> value_;        // per bin
  std::vector<int32_t> offset_;       // per bin, dB mode
  std::vector<float> decayValue_;     // per bin
  std::vector<int32_t> sum_;          // per bin, uniform decay
  std::vector<std::vector<int32_t>> history_;
  std::vector<int32_t> start_, end_;        // per column, W + 10
  std::vector<uint32_t> multiplier_;        // per column
  std::unique_ptr<TMMSpectrumBar[]> bars_;  // W + 1 records
  int32_t barCapacity_ = 0;
  // Bars of the last frame; the peak timer walks only these (it reads no column data).
  std::atomic<int32_t> barCount_{0};
  float fmin_ = 1.0f;
  float decayFactor_ = 0.0f;
  int32_t uniformLength_ = 1;
  int32_t ringPos_ = 0;
  int32_t frameCount_ = 0;
  float pixelsPerUnit_ = 0.0f;  // dB mode: rows per 1/UnitsPerDb dB
  int32_t shift_ = 0;

  TMMCanvas inactive_;
};
