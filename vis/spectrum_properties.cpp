// TMMSpectrum's size, the state of its peak timer registration, and its setters (main thread).
#include "vis/spectrum.h"

#include <algorithm>
#include <cmath>

namespace {
// The largest power of two not above v, so 1000 gives 512; anything below 2 gives 1.
int32_t FloorPowerOfTwo(int32_t v) {
  int32_t p = 1;
  while (p * 2 <= v)
    p *= 2;
  return p;
}
}  // namespace

// Does nothing without a timer and a registration, so callers need not check.
void TMMSpectrum::PauseTimer() {
  if (peakTimer_ && peakClient_) peakTimer_->Pause(peakClient_);
}

void TMMSpectrum::ResumeTimer() {
  if (peakTimer_ && peakClient_) peakTimer_->Resume(peakClient_);
}

// Call it after enabled_ or numPeaks_ has changed. It acts only when the answer differs from
// peaksPaused_, so its own pauses and resumes alternate.
void TMMSpectrum::UpdateTimerState() {
  const bool pause = !enabled_ || numPeaks_ == 0;
  if (pause == peaksPaused_) return;
  peaksPaused_ = pause;
  pause ? PauseTimer() : ResumeTimer();
}

void TMMSpectrum::Resized() {
  // The peak timer walks the bar records up to the width; it must not run while they change.
  PauseTimer();
  const TRect r = DrawingRect();
  // The minimum of 4 keeps the divisions by width and height valid and h_ / 3 at 1 or more, even
  // when the bevel leaves no room.
  w_ = std::max(4, r.Width());
  h_ = std::max(4, r.Height());
  // The reduced height is stored, so enlarging the control later does not bring the old one back.
  if (spotHeight_ > h_ / 3) spotHeight_ = std::max(1, h_ / 3);
  start_.assign(static_cast<size_t>(w_) + 10, 0);
  end_.assign(static_cast<size_t>(w_) + 10, 0);
  multiplier_.assign(static_cast<size_t>(w_), 0);
  // Every column can be a bar of its own, and the drawing loops stop at a record with a negative
  // FirstColumn, which needs one place more.
  bars_ = std::make_unique<TMMSpectrumBar[]>(static_cast<size_t>(w_) + 1);
  barCapacity_ = w_ + 1;
  barCount_.store(0, std::memory_order_relaxed);
  ResumeTimer();
  {
    // The lock ends before Paint, which takes the same non-recursive mutex. Inside, the inactive
    // image comes last because it is built from the spot geometry and the column starts.
    std::lock_guard lock(canvasLock_);
    canvas_.SetSize(w_, h_);
    ComputeStyleGeometry();
    ComputeFrequencyAxis();
    BuildInactiveImage();
  }
  ClearValues();
  Paint();
}

// For settings that change which bins a column shows. The inactive image is rebuilt too, since its
// bars follow the column starts.
void TMMSpectrum::AxesChanged() {
  {
    std::lock_guard lock(canvasLock_);
    ComputeFrequencyAxis();
    BuildInactiveImage();
  }
  ClearValues();
  Paint();
}

// Pass true when the layout or the unit of the heights changes: stored peaks count spots in some
// styles and pixels in others, and would be misread. Zone limits and dotting leave them valid.
void TMMSpectrum::LookChanged(bool clearBars) {
  {
    std::lock_guard lock(canvasLock_);
    ComputeStyleGeometry();
    BuildInactiveImage();
  }
  if (clearBars) ClearBars();
  Paint();
}

void TMMSpectrum::SetEnabled(bool v) {
  if (v == enabled_) return;
  // Set first, because UpdateTimerState and the drawing read it.
  enabled_ = v;
  if (v) {
    ClearValues();
    UpdateTimerState();
    Paint();
  } else {
    ClearDisplay();
    UpdateTimerState();
  }
}

void TMMSpectrum::SetKind(int32_t v) {
  if (v < 0 || v == kind_) return;
  kind_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSampleRate(int32_t v) {
  // Clamped before the comparison, so an excessive value does nothing when the limit is already in
  // force.
  v = std::clamp(v, 8000, 100000);
  if (v == sampleRate_) return;
  sampleRate_ = v;
  AxesChanged();
}

void TMMSpectrum::SetFFTLength(int32_t v) {
  v = FloorPowerOfTwo(std::clamp(v, 8, kMaxFFTLength));
  if (v == fftLength_) return;
  // The new transform is made before anything changes; if that fails, the old length, table and
  // transform stay in use together.
  RealFFTPtr fft = InitRealFFT(Log2Of(v));
  if (!fft) return;
  fft_ = std::move(fft);
  fftLength_ = v;
  FillFFTWindowTable(windowTable_.data(), window_, Log2Of(v));
  // The stored decay belongs to bins of the old length, so it must not blend into the new ones.
  ClearDecay();
  AxesChanged();
}

void TMMSpectrum::SetWindow(TMMFFTWindow v) {
  if (v == window_) return;
  window_ = v;
  FillFFTWindowTable(windowTable_.data(), window_, Log2Of(fftLength_));
}

void TMMSpectrum::SetLogFreq(bool v) {
  if (v == logFreq_) return;
  logFreq_ = v;
  AxesChanged();
}

void TMMSpectrum::SetLogAmp(bool v) {
  if (v == logAmp_) return;
  logAmp_ = v;
  // The columns keep their bins, so the frequency axis need not be computed again.
  ComputeAmplitudeAxis();
  ClearValues();
  Paint();
}

void TMMSpectrum::SetRefFreq(int32_t v) {
  // At least 1, since the amplitude axis divides by it and takes logarithms of the ratio.
  v = std::clamp(v, 1, 44100);
  if (v == refFreq_) return;
  refFreq_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

void TMMSpectrum::SetGain(TMMSpectrumGain v) {
  if (v == gain_ || v < sgNone || v > sg12db) return;
  gain_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

// A larger value makes lower bars: 200 halves the linear multiplier of 100. The dB axis does not
// use it.
void TMMSpectrum::SetVerticalScale(int32_t v) {
  v = std::clamp(v, 1, 500);
  if (v == verticalScale_) return;
  verticalScale_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

void TMMSpectrum::SetFrequencyScale(int32_t v) {
  // Rounded down to a power of two, so 10 becomes 8. The axis then limits fmin_ again for the new
  // scale.
  v = FloorPowerOfTwo(std::clamp(v, 1, 16));
  if (v == frequencyScale_) return;
  frequencyScale_ = v;
  AxesChanged();
}

void TMMSpectrum::SetDecayMode(TMMDecayMode v) {
  if (v == decayMode_ || v < dmNone || v > dmUniform) return;
  decayMode_ = v;
  ClearDecay();
}

void TMMSpectrum::SetDecay(int32_t v) {
  v = std::clamp(v, 1, 16);
  if (v == decay_) return;
  decay_ = v;
  decayFactor_ = DecayFactor(v);
  // Both decay forms are kept current whatever the mode, so a later mode change needs no
  // recalculation. The frame count cannot exceed the history: 16 asks for 30 frames, 1 for a
  // single one.
  uniformLength_ = std::min<int32_t>(UniformDecayLength(v), history_.size());
  if (decayMode_ == dmUniform) ClearDecay();
}

void TMMSpectrum::SetNumPeaks(int32_t v) {
  if (v < 0 || v > 5 || v == numPeaks_) return;
  numPeaks_ = v;
  ClearBars();
  // Zero peaks leave the timer nothing to do, so this pauses it; the first nonzero count resumes
  // it.
  UpdateTimerState();
}

void TMMSpectrum::SetPeakDelay(int32_t v) {
  if (v < 0 || v > 50 || v == peakDelay_) return;
  peakDelay_ = v;
  // Peaks already standing carry a hold count made from the old delay.
  ClearBars();
}

void TMMSpectrum::SetPeakSpeed(int32_t v) {
  if (v < 0 || v > 50 || v == PeakSpeed()) return;
  peakSpeed_.store(v, std::memory_order_relaxed);
  ClearBars();
}

void TMMSpectrum::SetSpace(int32_t v) {
  if (v < 0 || v > 5 || v == space_) return;
  space_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSpotSpace(int32_t v) {
  if (v < 0 || v > 10 || v == spotSpace_) return;
  spotSpace_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSpotHeight(int32_t v) {
  // The same limit as in Resized, but here a value outside it is refused, not clamped.
  if (v < 1 || v > h_ / 3 || v == spotHeight_) return;
  spotHeight_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetPoint1(int32_t v) {
  if (v < 1 || v > 100 || v == point1_) return;
  point1_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetPoint2(int32_t v) {
  if (v < 1 || v > 100 || v == point2_) return;
  point2_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetDrawInactive(bool v) {
  if (v == drawInactive_) return;
  drawInactive_ = v;
  // The inactive image is built whether or not it is shown, so a repaint is enough.
  Paint();
}

void TMMSpectrum::SetInactiveDoted(bool v) {
  if (v == inactiveDoted_) return;
  inactiveDoted_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetActiveDoted(bool v) {
  if (v == activeDoted_) return;
  activeDoted_ = v;
  Paint();
}
