/*
 * Keeps a control's size, bevel and PCM layout, and composes its finished picture. A change of
 * size or bevel ends in Resized, where the derived display rebuilds what depends on DrawingRect.
 * RenderControl paints the background and bevel around that same rectangle and then copies in the
 * canvas, which it shares with the drawing thread under the lock.
 */
#include "vis/visual_control.h"

#include <algorithm>
#include <cmath>

float DecayFactor(int32_t decay) {
  float f = 0.0001f;
  for (int32_t i = 0; i < decay; ++i)
    f = std::sqrt(f);
  return f;
}

int32_t UniformDecayLength(int32_t decay) {
  return std::clamp(2 * decay - 2, 1, 32);
}

int64_t RoundHalfEven(double x) {
  return static_cast<int64_t>(std::nearbyint(x));
}

void TMMVisualControl::SetBounds(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size must not reach Resized, which can discard what a display shows.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Resized();
}

void TMMVisualControl::SetBevel(const TMMBevel& bevel) {
  bevel_ = bevel;
  bevel_.Width = std::max(bevel_.Width, 0);
  bevel_.BorderSpace = std::max(bevel_.BorderSpace, 0);
  Resized();
}

TRect TMMVisualControl::DrawingRect() const {
  const int32_t e = bevel_.Extent();
  TRect r{e, e, width_ - e, height_ - e};
  // A frame wider than the control gives an empty rectangle, never a negative one: width 10 with
  // an extent of 6 has both sides at 6.
  r.Right = std::max(r.Right, r.Left);
  r.Bottom = std::max(r.Bottom, r.Top);
  return r;
}

void TMMVisualControl::SetMode(TMMMode v) {
  // mQuadro is ignored like any unknown value.
  if (v == mMono || v == mStereo) mode_ = v;
}

void TMMVisualControl::SetBitLength(TMMBits v) {
  if (v == b8Bit || v == b16Bit) bits_ = v;
}

void TMMVisualControl::SetChannel(TMMChannel v) {
  if (v == chBoth || v == chLeft || v == chRight) channel_ = v;
}

void TMMVisualControl::RenderControl(TMMCanvas& out) const {
  // Every pixel is drawn again below: the canvas keeps its memory while its size stays.
  if (out.Width() != width_ || out.Height() != height_) out.SetSize(width_, height_);
  out.Fill(ColorToPixel(color_));
  if (bevel_.Outer != TMMBevel::bvNone) {
    // Lowered: shadow on the top and left edges, light on the bottom and right; raised the other
    // way round.
    const bool lowered = bevel_.Outer == TMMBevel::bvLowered;
    const TPixel topLeft = ColorToPixel(lowered ? bevel_.Shadow : bevel_.Highlight);
    const TPixel bottomRight = ColorToPixel(lowered ? bevel_.Highlight : bevel_.Shadow);
    // One ring per pixel of width, moving inwards. The top and left strips stop one pixel short,
    // so the top right and bottom left corners keep the other colour.
    for (int32_t i = 0; i < bevel_.Width; ++i) {
      out.FillRect({i, height_ - 1 - i, width_ - i, height_ - i}, bottomRight);
      out.FillRect({width_ - 1 - i, i, width_ - i, height_ - i}, bottomRight);
      out.FillRect({i, i, width_ - 1 - i, i + 1}, topLeft);
      out.FillRect({i, i, i + 1, height_ - 1 - i}, topLeft);
    }
  }
  const TRect r = DrawingRect();
  std::lock_guard lock(canvasLock_);
  out.Draw(canvas_, r.Left, r.Top);
}
