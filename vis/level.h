// TMMLevel: a segmented level meter. A row of spots lights up from one end according to the peak
// of each block of PCM the connector hands it, in three colour zones, with a falling peak mark
// and an optional decay.
//
// Threads: properties, ProcessPCMBlock, ClearDisplay and drawing run on the main thread (the
// connector's refresh). The peak fall-back runs on the PeakTimerService thread and touches only
// the peak, its hold counter and the redraw-pending flag, which are atomics; the change it makes
// is shown with the next block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/display.h"
#include "platform/error.h"
#include "vis/peak_timer.h"
#include "vis/visual_control.h"

ZUB_DECLARE_ERROR(EMMLevelError);

enum TMMLevelKind : int32_t { lkHorizontal = 0, lkVertical = 1 };
enum TMMLevelDirection : int32_t { dirNormal = 0, dirReversed = 1 };

class TMMLevel;
using TMMNotifyEvent = std::function<void(void* sender)>;
// Draws the meter instead of the control: canvas, drawing rectangle, lit spots, peak spot.
using TMMLevelDrawBar =
    std::function<void(TMMLevel& sender, TMMCanvas& dib, TRect rect, int32_t nSpots, int32_t peak)>;

class TMMLevel final : public TMMVisualControl, public TMMDisplay {
 public:
  // `peakTimer`: the service that drives the peak fall-back (the process-wide one by default).
  explicit TMMLevel(PeakTimerService* peakTimer = &PeakTimerService::Instance());
  ~TMMLevel() override;

  // TMMDisplay. AssignWaveFormat raises EMMLevelError "Invalid WaveFormat" for a format it cannot
  // show and then changes nothing.
  void AssignWaveFormat(const TWaveFormatEx* format) override;
  void ProcessPCMBlock(const void* pcm) override;
  void ClearDisplay() override;
  int32_t BytesPerBlock() const override;

  // Redraws the frame from the current state (a window-system paint request).
  void Paint();

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  TMMLevelKind Kind() const { return kind_; }
  void SetKind(TMMLevelKind v);
  TMMLevelDirection Direction() const { return direction_; }
  void SetDirection(TMMLevelDirection v);
  int32_t Samples() const { return samples_; }
  void SetSamples(int32_t v);
  int32_t Gain() const { return gain_; }
  void SetGain(int32_t v);
  int32_t Sensitivy() const { return sensitivity_; }
  void SetSensitivy(int32_t v);
  bool LogAmp() const { return logAmp_; }
  void SetLogAmp(bool v);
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
  int32_t SpotWidth() const { return spotWidth_; }
  void SetSpotWidth(int32_t v);
  int32_t SpotSpace() const { return spotSpace_; }
  void SetSpotSpace(int32_t v);
  int32_t Point1() const { return point1_; }
  void SetPoint1(int32_t v);
  int32_t Point2() const { return point2_; }
  void SetPoint2(int32_t v);
  bool InactiveDoted() const { return inactiveDoted_; }
  void SetInactiveDoted(bool v);
  bool ActiveDoted() const { return activeDoted_; }
  void SetActiveDoted(bool v);
  int32_t DCOffsetL() const { return dcOffsetL_; }
  void SetDCOffsetL(int32_t v) { dcOffsetL_ = v; }
  int32_t DCOffsetR() const { return dcOffsetR_; }
  void SetDCOffsetR(int32_t v) { dcOffsetR_ = v; }
  // The current level in percent of the spots; setting it (0..100) feeds Value * 32767 / 100
  // as a block's peak.
  int32_t Value() const;
  void SetValue(int32_t percent);

  // Derived geometry and state, for the widget and for tests.
  int32_t Spots() const { return spots_; }
  int32_t Margin() const { return margin_; }
  int32_t T1() const { return t1_; }
  int32_t T2() const { return t2_; }
  int32_t Level() const { return level_; }
  bool AtRest() const override;
  int32_t Peak() const { return peak_.load(std::memory_order_relaxed); }
  int32_t PeakHold() const { return hold_.load(std::memory_order_relaxed); }
  int32_t LastPeak() const { return lastPeak_; }
  float DecayValue() const { return decayValue_; }

  TMMNotifyEvent OnPaint;
  TMMLevelDrawBar OnDrawBar;
  TMMNotifyEvent OnGainOverflow;
  TMMNotifyEvent OnPcmOverflow;

 protected:
  void Resized() override;
  void ColorsChanged() override { Resized(); }

 private:
  int32_t Length() const;  // along the meter
  void UpdateGeometry();
  void BuildInactiveImage();
  void ClearDecay();
  void LevelStep(int32_t a);
  void DrawFrame();
  TRect SpotRect(int32_t s) const;
  TColor ZoneColor(const std::array<TColor, 3>& colors, int32_t s) const;
  void UpdateTimerState();
  void PeakTick(TPeakClient* client);  // peak timer thread

  PeakTimerService* peakTimer_;
  TPeakClient* peakClient_ = nullptr;
  bool timerPaused_ = false;

  bool enabled_ = true;
  TMMLevelKind kind_ = lkHorizontal;
  TMMLevelDirection direction_ = dirNormal;
  int32_t samples_ = 50;
  int32_t gain_ = 0;
  int32_t sensitivity_ = -35;
  bool logAmp_ = true;
  TMMDecayMode decayMode_ = dmNone;
  int32_t decay_ = 1;
  int32_t numPeaks_ = 1;
  int32_t peakDelay_ = 20;
  std::atomic<int32_t> peakSpeed_{0};  // read by the peak timer
  int32_t spotWidth_ = 1;
  int32_t spotSpace_ = 1;
  int32_t point1_ = 50;
  int32_t point2_ = 85;
  bool inactiveDoted_ = false;
  bool activeDoted_ = false;
  int32_t dcOffsetL_ = 0;
  int32_t dcOffsetR_ = 0;

  int32_t spots_ = 1;
  int32_t margin_ = 0;
  int32_t t1_ = 0;
  int32_t t2_ = 0;

  int32_t level_ = 0;
  int32_t lastPeak_ = 0;
  std::atomic<int32_t> peak_{0};
  std::atomic<int32_t> hold_{0};
  std::atomic<bool> pending_{false};

  float decayValue_ = 0.0f;
  float decayFactor_ = 0.0f;
  int32_t uniformLength_ = 1;
  int32_t ringPos_ = 0;
  int32_t frameCount_ = 0;
  int64_t sum_ = 0;
  std::array<int32_t, 32> ring_{};

  TMMCanvas inactive_;
};
