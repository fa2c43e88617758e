/*
 * Reduces each PCM block to one absolute peak, turns that into a number of lit spots and draws
 * them over a prepared picture of the unlit meter. LevelStep is the centre: ProcessPCMBlock and
 * SetValue both feed it, and it applies decay, gain and scale in that order. It also raises the
 * peak mark, which PeakTick later lowers from the timer thread, leaving pending_ set so that the
 * next LevelStep redraws. Properties that change the layout go through Resized, which rebuilds
 * canvas, geometry and unlit picture before drawing.
 */
#include "vis/level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TMMLevel::TMMLevel(PeakTimerService* peakTimer) : peakTimer_(peakTimer) {
  decayFactor_ = DecayFactor(decay_);
  uniformLength_ = UniformDecayLength(decay_);
  SetBounds(200, 17);
  if (peakTimer_) {
    // The callback passes its client on, so PeakTick needn't read peakClient_, which may still be
    // unassigned at the first tick.
    peakClient_ = peakTimer_->Register(
        PeakTimerService::kTickMs, 0,
        [](TPeakClient* client, void* self) { static_cast<TMMLevel*>(self)->PeakTick(client); },
        this);
  }
}

TMMLevel::~TMMLevel() {
  // The registration holds a bare this, so it must end before the object does.
  if (peakTimer_ && peakClient_) peakTimer_->Unregister(peakClient_);
}

// ---- connector interface (main thread) ----

void TMMLevel::AssignWaveFormat(const TWaveFormatEx* format) {
  if (!IsValidPCMFormat(format)) throw EMMLevelError("Invalid WaveFormat");
  // Both enums count from zero: 16 bits give 1 and two channels give 1. BytesPerBlock adds the
  // ones back, so 50 samples of 16-bit stereo make 2 * 2 * 50 = 200 bytes.
  SetBitLength(static_cast<TMMBits>(format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(format->nChannels - 1));
}

int32_t TMMLevel::BytesPerBlock() const {
  return (bits_ + 1) * (mode_ + 1) * samples_;
}

// No length is passed, so pcm must hold at least BytesPerBlock() bytes.
void TMMLevel::ProcessPCMBlock(const void* pcm) {
  if (!enabled_ || !Visible() || !pcm) return;
  const auto* bytes = static_cast<const uint8_t*>(pcm);
  const bool stereo = mode_ == mStereo;
  int32_t peak = 0;
  for (int32_t i = 0; i < samples_; ++i) {
    int32_t v;
    if (bits_ == b16Bit) {
      int16_t s[2] = {0, 0};
      // Copying avoids any alignment demand on pcm; for mono only s[0] is filled.
      std::memcpy(s, bytes + static_cast<size_t>(i) * (stereo ? 4 : 2), stereo ? 4 : 2);
      if (!stereo || channel_ == chLeft) {
        v = s[0] - dcOffsetL_;
      } else if (channel_ == chRight) {
        v = s[1] - dcOffsetR_;
      } else {
        v = ((s[0] - dcOffsetL_) + (s[1] - dcOffsetR_)) / 2;
      }
    } else {
      const uint8_t* f = bytes + static_cast<size_t>(i) * (stereo ? 2 : 1);
      int32_t u;
      if (!stereo || channel_ == chLeft) {
        u = f[0] - dcOffsetL_;
      } else if (channel_ == chRight) {
        u = f[1] - dcOffsetR_;
      } else {
        u = ((f[0] - dcOffsetL_) + (f[1] - dcOffsetR_)) / 2;
      }
      // Unsigned 8-bit samples are centred on 128 and widened to the 16-bit scale: 0 becomes
      // -32768 and 255 becomes 32512.
      v = (u - 128) * 256;
    }
    peak = std::max(peak, std::abs(v));
  }
  if (peak >= 32767 && OnPcmOverflow) OnPcmOverflow(this);
  LevelStep(peak);
}

void TMMLevel::ClearDisplay() {
  level_ = 0;
  lastPeak_ = 0;
  peak_.store(0, std::memory_order_relaxed);
  hold_.store(0, std::memory_order_relaxed);
  ClearDecay();
  Paint();
}

int32_t TMMLevel::Value() const {
  return static_cast<int32_t>(RoundHalfEven(100.0 * level_ / spots_));
}

// The value passes through decay, gain and scale like any block, so Value() may answer
// differently. With the defaults and 100 spots, 50 becomes a peak of 16384, about -6 dB, and
// lights 83 spots.
void TMMLevel::SetValue(int32_t percent) {
  percent = std::clamp(percent, 0, 100);
  LevelStep(static_cast<int32_t>(RoundHalfEven(percent * 32767.0 / 100.0)));
}

void TMMLevel::LevelStep(int32_t a) {
  lastPeak_ = a;
  // Silence on a dark meter needs no work, unless the timer has moved the peak mark and that still
  // has to be drawn.
  if (a == 0 && level_ == 0 && !pending_.load(std::memory_order_relaxed)) return;
  if (decayMode_ != dmNone) {
    // The position advances before it is used and wraps at uniformLength_, which must not exceed
    // the 32 slots of ring_.
    if (++ringPos_ >= uniformLength_) ringPos_ = 0;
    frameCount_ = std::min(frameCount_ + 1, uniformLength_);
    switch (decayMode_) {
      case dmStepUp:
        // Rises are taken at once; only falls are slowed, by one factor per block.
        decayValue_ *= decayFactor_;
        if (static_cast<float>(a) > decayValue_) {
          decayValue_ = static_cast<float>(a);
        } else {
          a = static_cast<int32_t>(decayValue_);
        }
        break;
      case dmExponential:
        decayValue_ = decayValue_ * decayFactor_ + (1.0f - decayFactor_) * static_cast<float>(a);
        a = static_cast<int32_t>(std::floor(decayValue_));
        break;
      case dmUniform:
        // The running sum swaps the oldest entry for the new one. Dividing by the blocks seen so
        // far keeps the start correct: after a clear, 100, 200, 300 average to 100, 150, 200,
        // given a length of at least 3.
        sum_ += a - ring_[static_cast<size_t>(ringPos_)];
        ring_[static_cast<size_t>(ringPos_)] = a;
        a = static_cast<int32_t>(sum_ / frameCount_);
        break;
      case dmNone:
        break;
    }
  }
  // Gain works in eighths: -8 mutes, 0 leaves the value alone and 32 multiplies by 5.
  const int64_t scaled = static_cast<int64_t>(a) * (gain_ + 8) / 8;
  int64_t n;
  if (logAmp_) {
    // The lower limit keeps log10 away from zero and bottoms out at -120 dB.
    const float db = static_cast<float>(20.0 * std::log10(std::max(0.000001, scaled / 32767.0)));
    // The sensitivity maps to no spots and 0 dB to all of them: at -35, a level of -17.5 dB lights
    // half.
    n = RoundHalfEven((static_cast<double>(db) - sensitivity_) * spots_ / -sensitivity_);
  } else {
    // e is the amplitude at the sensitivity threshold, about 583 for -35 dB; the range from there
    // to 32767 is spread evenly over the spots.
    const float e = static_cast<float>(32767.0 / std::pow(10.0, -sensitivity_ / 20.0));
    n = RoundHalfEven((static_cast<double>(scaled) - e) * spots_ / (32767.0 - e));
  }
  n = std::max<int64_t>(n, 0);
  if (n > spots_) {
    if (OnGainOverflow) OnGainOverflow(this);
    n = spots_;
  }
  const auto lit = static_cast<int32_t>(n);
  // Reaching the same height again also restarts the hold time.
  if (lit >= peak_.load(std::memory_order_relaxed) && lit > 0 && numPeaks_ > 0) {
    peak_.store(lit, std::memory_order_relaxed);
    hold_.store(2 * peakDelay_ + 1, std::memory_order_relaxed);
    pending_.store(true, std::memory_order_relaxed);
    // After the peak is stored: a tick that puts the meter to rest has seen it, or comes after.
    if (peakTimer_) peakTimer_->Wake(peakClient_);
  }
  if (lit != level_ || pending_.load(std::memory_order_relaxed)) {
    // Cleared before DrawFrame reads the peak, so a tick during drawing sets it again for the next
    // block.
    pending_.store(false, std::memory_order_relaxed);
    level_ = lit;
    if (enabled_ && Visible()) DrawFrame();
  }
}

bool TMMLevel::AtRest() const {
  // A standing peak mark counts as activity, because its fall is only drawn by further blocks.
  return !enabled_ || !Visible() || (level_ == 0 && peak_.load(std::memory_order_relaxed) == 0);
}

// peak timer thread
void TMMLevel::PeakTick(TPeakClient* client) {
  int32_t peak = peak_.load(std::memory_order_relaxed);
  if (peak <= 0) {
    // Fallen: nothing to time until a block sets a peak again.
    peakTimer_->Rest(client);
    return;
  }
  // fetch_sub answers the old count, hence the extra -1. With a delay of 20 the hold starts at 41,
  // so the mark first moves on the 41st tick; a speed of 3 then lowers it one spot every third
  // tick, while 0 drops it entirely.
  const int32_t hold = hold_.fetch_sub(1, std::memory_order_relaxed) - 1;
  if (hold > 0) return;
  const int32_t speed = peakSpeed_.load(std::memory_order_relaxed);
  if (speed > 0) {
    peak_.store(peak - 1, std::memory_order_relaxed);
    hold_.store(speed, std::memory_order_relaxed);
  } else {
    peak_.store(0, std::memory_order_relaxed);
    hold_.store(0, std::memory_order_relaxed);
  }
  pending_.store(true, std::memory_order_relaxed);
}

// ---- drawing ----

void TMMLevel::Paint() {
  DrawFrame();
}

int32_t TMMLevel::Length() const {
  const TRect r = DrawingRect();
  return std::max(1, kind_ == lkHorizontal ? r.Width() : r.Height());
}

TColor TMMLevel::ZoneColor(const std::array<TColor, 3>& colors, int32_t s) const {
  // The upper limit is tested first, so it wins if Point2 is set below Point1. With 100 spots and
  // limits 50 and 85, the zones are 1-50, 51-85 and 86-100.
  if (s > t2_) return colors[2];
  if (s > t1_) return colors[1];
  return colors[0];
}

TRect TMMLevel::SpotRect(int32_t s) const {
  const TRect area = DrawingRect();
  const int32_t w = area.Width(), h = area.Height();
  // Spots count from 1, starting at the left or, when vertical, at the bottom; dirReversed mirrors
  // this.
  const int32_t along = margin_ + (s - 1) * (spotWidth_ + spotSpace_);
  if (kind_ == lkHorizontal) {
    if (direction_ == dirNormal) return {along, 0, along + spotWidth_, h};
    return {w - along - spotWidth_, 0, w - along, h};
  }
  if (direction_ == dirNormal) return {0, h - along - spotWidth_, w, h - along};
  return {0, along, w, along + spotWidth_};
}

void TMMLevel::DrawFrame() {
  // OnPaint runs before the lock is taken, OnDrawBar while it is held. Neither may call Paint,
  // which would lead straight back here.
  if (OnPaint) OnPaint(this);
  {
    std::lock_guard lock(canvasLock_);
    const int32_t peak = peak_.load(std::memory_order_relaxed);
    if (OnDrawBar) {
      OnDrawBar(*this, canvas_, {0, 0, canvas_.Width(), canvas_.Height()}, level_, peak);
    } else {
      canvas_.Draw(inactive_, 0, 0);
      if (enabled_) {
        for (int32_t s = 1; s <= level_; ++s) {
          canvas_.FillRect(SpotRect(s), ColorToPixel(ZoneColor(barColor_, s)), activeDoted_);
        }
        // The mark shows only above the bar and extends downwards from the peak, stopping at spot
        // 1.
        if (numPeaks_ > 0 && level_ < peak) {
          for (int32_t s = peak; s >= std::max(1, peak - numPeaks_ + 1); --s) {
            canvas_.FillRect(SpotRect(s), ColorToPixel(ZoneColor(barColor_, s)), activeDoted_);
          }
        }
      }
    }
  }
  RequestRepaint();
}

void TMMLevel::BuildInactiveImage() {
  inactive_.SetSize(canvas_.Width(), canvas_.Height());
  inactive_.Fill(ColorToPixel(color_));
  for (int32_t s = 1; s <= spots_; ++s) {
    inactive_.FillRect(SpotRect(s), ColorToPixel(ZoneColor(inactiveColor_, s)), inactiveDoted_);
  }
}

void TMMLevel::UpdateGeometry() {
  const int32_t length = Length();
  // The limited width replaces the property, so enlarging the meter later does not bring the old
  // width back.
  spotWidth_ = std::clamp(spotWidth_, 1, std::max(1, length / 3));
  // The last spot has no gap after it, hence the added spotSpace_. Length 200 with width 4 and
  // space 2 gives 202 / 6 = 33 spots and a margin of (202 - 198) / 2 = 2.
  spots_ = std::max(1, (length + spotSpace_) / (spotWidth_ + spotSpace_));
  margin_ = (length + spotSpace_ - spots_ * (spotWidth_ + spotSpace_)) / 2;
  t1_ = point1_ * spots_ / 100;
  t2_ = point2_ * spots_ / 100;
  BuildInactiveImage();
}

void TMMLevel::Resized() {
  const TRect r = DrawingRect();
  {
    std::lock_guard lock(canvasLock_);
    // The canvas must have its new size first, since BuildInactiveImage copies it.
    canvas_.SetSize(r.Width(), r.Height());
    UpdateGeometry();
  }
  level_ = std::min(level_, spots_);
  DrawFrame();
}

// ---- properties (main thread) ----

void TMMLevel::SetEnabled(bool v) {
  if (v == enabled_) return;
  // Set before ClearDisplay, so that its repaint shows only the unlit meter.
  enabled_ = v;
  if (!v) ClearDisplay();
  UpdateTimerState();
  if (v) Paint();
}

void TMMLevel::UpdateTimerState() {
  const bool pause = !enabled_ || numPeaks_ == 0;
  // timerPaused_ mirrors the last request, so Pause and Resume strictly alternate.
  if (!peakTimer_ || !peakClient_ || pause == timerPaused_) return;
  timerPaused_ = pause;
  if (pause) {
    peakTimer_->Pause(peakClient_);
  } else {
    peakTimer_->Resume(peakClient_);
  }
}

void TMMLevel::SetKind(TMMLevelKind v) {
  if (v == kind_ || (v != lkHorizontal && v != lkVertical)) return;
  kind_ = v;
  const bool fits = v == lkHorizontal ? Width() >= Height() : Height() >= Width();
  if (!fits) {
    // Swaps the sides when the shape contradicts the new kind: 200 by 17 becomes 17 by 200.
    SetBounds(Height(), Width());
  } else {
    Resized();
  }
}

void TMMLevel::SetDirection(TMMLevelDirection v) {
  if (v == direction_ || (v != dirNormal && v != dirReversed)) return;
  direction_ = v;
  Resized();
}

void TMMLevel::SetSamples(int32_t v) {
  samples_ = std::max(v, 1);
}

void TMMLevel::SetGain(int32_t v) {
  // Values out of range are ignored here, not clamped.
  if (v >= -8 && v <= 32) gain_ = v;
}

void TMMLevel::SetSensitivy(int32_t v) {
  // Staying at or below -9 keeps the divisors in LevelStep away from zero.
  sensitivity_ = std::clamp(v, -90, -9);
}

void TMMLevel::SetLogAmp(bool v) {
  logAmp_ = v;
}

// sum_ must equal the total of ring_, so both are reset together.
void TMMLevel::ClearDecay() {
  decayValue_ = 0.0f;
  ringPos_ = 0;
  frameCount_ = 0;
  sum_ = 0;
  ring_.fill(0);
}

void TMMLevel::SetDecayMode(TMMDecayMode v) {
  if (v == decayMode_ || v < dmNone || v > dmUniform) return;
  decayMode_ = v;
  ClearDecay();
}

void TMMLevel::SetDecay(int32_t v) {
  v = std::clamp(v, 1, 16);
  if (v == decay_) return;
  decay_ = v;
  decayFactor_ = DecayFactor(v);
  uniformLength_ = UniformDecayLength(v);
  // A new length invalidates the ring; the other modes carry on from decayValue_.
  if (decayMode_ == dmUniform) ClearDecay();
}

void TMMLevel::SetNumPeaks(int32_t v) {
  v = std::clamp(v, 0, 5);
  if (v == numPeaks_) return;
  numPeaks_ = v;
  // With no hold left, a standing mark moves on the next tick that runs.
  hold_.store(0, std::memory_order_relaxed);
  UpdateTimerState();
}

void TMMLevel::SetPeakDelay(int32_t v) {
  v = std::clamp(v, 0, 50);
  if (v == peakDelay_) return;
  peakDelay_ = v;
  hold_.store(0, std::memory_order_relaxed);
}

void TMMLevel::SetPeakSpeed(int32_t v) {
  v = std::clamp(v, 0, 50);
  if (v == PeakSpeed()) return;
  peakSpeed_.store(v, std::memory_order_relaxed);
  hold_.store(0, std::memory_order_relaxed);
}

void TMMLevel::SetSpotWidth(int32_t v) {
  v = std::clamp(v, 1, std::max(1, Length() / 3));
  if (v == spotWidth_) return;
  spotWidth_ = v;
  Resized();
}

void TMMLevel::SetSpotSpace(int32_t v) {
  v = std::clamp(v, 0, 10);
  if (v == spotSpace_) return;
  spotSpace_ = v;
  Resized();
}

void TMMLevel::SetPoint1(int32_t v) {
  v = std::clamp(v, 1, 100);
  if (v == point1_) return;
  point1_ = v;
  Resized();
}

void TMMLevel::SetPoint2(int32_t v) {
  v = std::clamp(v, 1, 100);
  if (v == point2_) return;
  point2_ = v;
  Resized();
}

void TMMLevel::SetInactiveDoted(bool v) {
  if (v == inactiveDoted_) return;
  inactiveDoted_ = v;
  // The unlit pattern is baked into inactive_, which must be rebuilt; the active one is applied at
  // each draw, so Paint suffices there.
  Resized();
}

void TMMLevel::SetActiveDoted(bool v) {
  if (v == activeDoted_) return;
  activeDoted_ = v;
  Paint();
}
