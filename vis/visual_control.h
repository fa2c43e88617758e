// What the spectrum analyser and the level meters share: the PCM layout and decay settings, and
// TMMVisualControl, the window-system-free half of a visual control.
//
// A visual control has a size in pixels, a bevel that frames its drawing area, a visibility, the
// layout of the PCM blocks it shows, its bar and background colours, and a drawing canvas of the
// drawing area's size. The display draws into that canvas under
// CanvasLock() and then calls the repaint request the widget has bound (SetOnRepaint); the widget
// takes the same lock and copies the canvas (or RenderControl, bevel included) to the screen.
// Size, bevel and visibility change on the main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/channel.h"
#include "vis/canvas.h"

enum TMMMode : int32_t { mMono = 0, mStereo = 1, mQuadro = 2 };
enum TMMBits : int32_t { b8Bit = 0, b16Bit = 1 };
enum TMMDecayMode : int32_t { dmNone = 0, dmStepUp = 1, dmExponential = 2, dmUniform = 3 };

// The decay factor 10^(-4 / 2^decay): the square root of 0.0001 taken `decay` times, each step
// rounded to single precision (6 gives 0.8659643, 3 gives 0.3162278).
float DecayFactor(int32_t decay);
// The frames a uniform (moving-average) decay averages: clamp(2 * decay - 2, 1, 32).
int32_t UniformDecayLength(int32_t decay);
// Round half to even, as the display arithmetic rounds.
int64_t RoundHalfEven(double x);

// The frame around a control's drawing area: an optional one-colour-pair bevel of `Width`
// pixels, then `BorderSpace` pixels of the control's background.
struct TMMBevel {
  enum Style : int32_t { bvNone, bvLowered, bvRaised };
  Style Outer = bvNone;
  int32_t Width = 1;
  int32_t BorderSpace = 0;
  TColor Shadow = clGray;
  TColor Highlight = clWhite;
  // Pixels the frame takes on each side.
  int32_t Extent() const { return (Outer != bvNone ? Width : 0) + BorderSpace; }
};

class TMMVisualControl {
 public:
  TMMVisualControl() = default;
  virtual ~TMMVisualControl() = default;
  TMMVisualControl(const TMMVisualControl&) = delete;
  TMMVisualControl& operator=(const TMMVisualControl&) = delete;

  // main thread
  void SetBounds(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const TMMBevel& Bevel() const { return bevel_; }
  void SetBevel(const TMMBevel& bevel);
  // The drawing area inside the bevel, in control coordinates.
  TRect DrawingRect() const;
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }

  // The layout of the PCM blocks the display reads: mono or stereo, 8 or 16 bits, and which
  // channel of a stereo block it shows. A value outside these is ignored.
  TMMMode Mode() const { return mode_; }
  void SetMode(TMMMode v);
  TMMBits BitLength() const { return bits_; }
  void SetBitLength(TMMBits v);
  TMMChannel Channel() const { return channel_; }
  void SetChannel(TMMChannel v);

  // The bars' colours in their three zones (to Point1, to Point2, above), lit and unlit, and the
  // background (also the border space's). A change calls ColorsChanged.
  TColor Bar1Color() const { return barColor_[0]; }
  TColor Bar2Color() const { return barColor_[1]; }
  TColor Bar3Color() const { return barColor_[2]; }
  void SetBar1Color(TColor c) { SetColorOf(barColor_[0], c); }
  void SetBar2Color(TColor c) { SetColorOf(barColor_[1], c); }
  void SetBar3Color(TColor c) { SetColorOf(barColor_[2], c); }
  TColor Inactive1Color() const { return inactiveColor_[0]; }
  TColor Inactive2Color() const { return inactiveColor_[1]; }
  TColor Inactive3Color() const { return inactiveColor_[2]; }
  void SetInactive1Color(TColor c) { SetColorOf(inactiveColor_[0], c); }
  void SetInactive2Color(TColor c) { SetColorOf(inactiveColor_[1], c); }
  void SetInactive3Color(TColor c) { SetColorOf(inactiveColor_[2], c); }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { SetColorOf(color_, c); }

  // The widget's repaint request, called after each drawn frame (on the drawing thread).
  void SetOnRepaint(std::function<void()> onRepaint) { onRepaint_ = std::move(onRepaint); }
  std::mutex& CanvasLock() const { return canvasLock_; }
  // The drawing area's picture; read it under CanvasLock().
  const TMMCanvas& Canvas() const { return canvas_; }
  // The whole control (bevel and drawing area) into `out`, resized to the control; takes the lock.
  void RenderControl(TMMCanvas& out) const;

 protected:
  // Called after the size or the bevel changed; the drawing area's size is already known.
  virtual void Resized() = 0;
  // A colour changed: the display redraws what shows it.
  virtual void ColorsChanged() = 0;
  void RequestRepaint() {
    if (onRepaint_) onRepaint_();
  }

  TMMCanvas canvas_;
  mutable std::mutex canvasLock_;
  std::array<TColor, 3> barColor_{clAqua, clAqua, clRed};
  std::array<TColor, 3> inactiveColor_{clTeal, clTeal, clMaroon};
  TColor color_ = clBlack;
  TMMMode mode_ = mMono;
  TMMBits bits_ = b8Bit;
  TMMChannel channel_ = chBoth;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  TMMBevel bevel_;
  bool visible_ = true;
  std::function<void()> onRepaint_;

  void SetColorOf(TColor& field, TColor c) {
    if (c == field) return;
    field = c;
    ColorsChanged();
  }
};
