// TMMCanvas: the off-screen pixel canvas the spectrum and the level meters draw into.
//
// Pixels are 32-bit 0xFFRRGGBB words, row after row from the top, so a Qt widget shows a canvas
// by wrapping Bits() in a QImage of Format_RGB32 and copying it to the screen. Colours of the
// window layouts are TColor values ($00BBGGRR) and turn into pixels with ColorToPixel. Every
// drawing operation clips to the canvas; coordinates outside it are never touched.
//
// A canvas is not thread-safe; its owner guards it (the displays hold their canvas lock while
// drawing and while a widget copies the picture).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A colour as the window layouts store it: $00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// 0xFFRRGGBB.
using TPixel = uint32_t;

constexpr TPixel ColorToPixel(TColor c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// Left and top inclusive, right and bottom exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

class TMMCanvas {
 public:
  TMMCanvas() = default;
  TMMCanvas(int width, int height) { SetSize(width, height); }

  // Negative sizes count as 0. The content becomes black.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  const TPixel* Bits() const { return pixels_.data(); }
  TPixel* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const TPixel* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // 0 outside the canvas.
  TPixel Pixel(int x, int y) const { return Contains(x, y) ? Row(y)[x] : 0; }
  void SetPixel(int x, int y, TPixel p) {
    if (Contains(x, y)) Row(y)[x] = p;
  }

  void Fill(TPixel p);
  void FillRect(TRect r, TPixel p);
  // A regular half-tone: only the pixels whose x + y is even, so at most half of the rectangle,
  // and one-pixel-wide or one-row rectangles still show.
  void FillRectDotted(TRect r, TPixel p);
  void FillRect(TRect r, TPixel p, bool dotted) { dotted ? FillRectDotted(r, p) : FillRect(r, p); }
  // A straight line with both end points, clipped to the canvas.
  void Line(int x0, int y0, int x1, int y1, TPixel p) {
    LineBy(x0, y0, x1, y1, [p](int) { return p; });
  }
  // As Line, each pixel coloured by `colorOfRow(y)`. With `onePerColumn` a steep segment sets one
  // pixel per column (where the ideal line crosses the column's centre) instead of a run.
  template <class ColorOfRow>
  void LineBy(int x0, int y0, int x1, int y1, ColorOfRow colorOfRow, bool onePerColumn = false);

  // Copies `src` into this canvas with its top-left corner at (x, y), clipped.
  void Draw(const TMMCanvas& src, int x, int y);
  // Becomes a copy of `src` (size included).
  void CopyFrom(const TMMCanvas& src) { *this = src; }
  // Moves the picture down by `rows` (the bottom rows drop out) and fills the freed top rows.
  void ScrollDown(int rows, TPixel fill);

 private:
  // Cuts the segment to the canvas (Cohen-Sutherland); false when nothing of it is inside.
  bool Clip(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<TPixel> pixels_;
};

template <class ColorOfRow>
void TMMCanvas::LineBy(int x0, int y0, int x1, int y1, ColorOfRow colorOfRow, bool onePerColumn) {
  const int64_t ox0 = x0, oy0 = y0, ox1 = x1, oy1 = y1;
  int64_t cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
  if (!Clip(cx0, cy0, cx1, cy1)) return;
  const int64_t dx = ox1 - ox0, dy = oy1 - oy0;
  if (onePerColumn && std::llabs(dy) > std::llabs(dx)) {
    if (dx == 0) {
      SetPixel(static_cast<int>(cx0), static_cast<int>(cy0), colorOfRow(static_cast<int>(cy0)));
      return;
    }
    // One pixel per column, on the unclipped line so clipping does not move it.
    const int64_t step = cx1 >= cx0 ? 1 : -1;
    for (int64_t x = cx0;; x += step) {
      const double t = static_cast<double>(x - ox0) / static_cast<double>(dx);
      const int64_t y = oy0 + std::llround(t * static_cast<double>(dy));
      if (y >= 0 && y < height_) Row(static_cast<int>(y))[x] = colorOfRow(static_cast<int>(y));
      if (x == cx1) break;
    }
    return;
  }
  // Bresenham from the clipped start to the clipped end.
  int64_t x = cx0, y = cy0;
  const int64_t ddx = std::llabs(cx1 - cx0), ddy = -std::llabs(cy1 - cy0);
  const int64_t sx = cx0 < cx1 ? 1 : -1, sy = cy0 < cy1 ? 1 : -1;
  int64_t err = ddx + ddy;
  for (;;) {
    if (Contains(static_cast<int>(x), static_cast<int>(y)))
      Row(static_cast<int>(y))[x] = colorOfRow(static_cast<int>(y));
    if (x == cx1 && y == cy1) break;
    const int64_t e2 = 2 * err;
    if (e2 >= ddy) {
      err += ddy;
      x += sx;
    }
    if (e2 <= ddx) {
      err += ddx;
      y += sy;
    }
  }
}
