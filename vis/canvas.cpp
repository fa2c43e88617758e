/*
 * Implements the canvas operations over one row-major pixel vector. Rectangles are cut to the
 * canvas first and then written through Row(), which checks nothing, so the cut has to come before
 * any access. Clip does the same job for the line drawing in the header.
 */
#include "vis/canvas.h"

#include <cstring>

void TMMCanvas::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<size_t>(width_) * height_, ColorToPixel(clBlack));
}

void TMMCanvas::Fill(TPixel p) {
  std::fill(pixels_.begin(), pixels_.end(), p);
}

namespace {
// The part of `r` inside a canvas of w × h.
TRect Clipped(TRect r, int w, int h) {
  // A rectangle wholly outside comes back reversed, not zeroed: columns 12 to 15 on a width of 10
  // become 12 to 10. Callers have to handle that.
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, w);
  r.Bottom = std::min(r.Bottom, h);
  return r;
}
}  // namespace

void TMMCanvas::FillRect(TRect r, TPixel p) {
  r = Clipped(r, width_, height_);
  // std::fill needs an ordered range; a reversed height merely skips the loop.
  if (r.Left >= r.Right) return;
  for (int y = r.Top; y < r.Bottom; ++y)
    std::fill(Row(y) + r.Left, Row(y) + r.Right, p);
}

void TMMCanvas::FillRectDotted(TRect r, TPixel p) {
  r = Clipped(r, width_, height_);
  for (int y = r.Top; y < r.Bottom; ++y) {
    TPixel* row = Row(y);
    // Starts at the first column where x + y is even: Left 3 in row 2 starts at 4. The pattern
    // follows canvas coordinates, so neighbouring rectangles join without a seam.
    for (int x = r.Left + ((r.Left + y) & 1); x < r.Right; x += 2)
      row[x] = p;
  }
}

void TMMCanvas::Draw(const TMMCanvas& src, int x, int y) {
  const TRect r = Clipped({x, y, x + src.width_, y + src.height_}, width_, height_);
  // A negative width would turn into a huge byte count in memcpy.
  if (r.Left >= r.Right) return;
  for (int row = r.Top; row < r.Bottom; ++row) {
    std::memcpy(Row(row) + r.Left, src.Row(row - y) + (r.Left - x),
                static_cast<size_t>(r.Width()) * sizeof(TPixel));
  }
}

void TMMCanvas::ScrollDown(int rows, TPixel fill) {
  rows = std::clamp(rows, 0, height_);
  if (width_ == 0) return;
  if (rows < height_) {
    // Source and target rows can overlap, hence memmove.
    std::memmove(
        Row(rows), Row(0),
        static_cast<size_t>(height_ - rows) * static_cast<size_t>(width_) * sizeof(TPixel));
  }
  FillRect({0, 0, width_, rows}, fill);
}

bool TMMCanvas::Clip(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
  if (width_ == 0 || height_ == 0) return false;
  const int64_t xmin = 0, ymin = 0, xmax = width_ - 1, ymax = height_ - 1;
  enum : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
  auto code = [&](int64_t x, int64_t y) {
    int c = 0;
    if (x < xmin) c |= kLeft;
    if (x > xmax) c |= kRight;
    if (y < ymin) c |= kTop;
    if (y > ymax) c |= kBottom;
    return c;
  };
  int c0 = code(x0, y0), c1 = code(x1, y1);
  // Rounded division keeps the clipped end on the ideal line.
  auto mulDiv = [](int64_t a, int64_t b, int64_t c) {
    // Products of coordinate differences can exceed int64_t, so they are formed in double.
    return static_cast<int64_t>(
        std::llround(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c)));
  };
  for (;;) {
    if (!(c0 | c1)) return true;
    if (c0 & c1) return false;
    // Moves one outside end to an edge per pass. On a 10 × 10 canvas, (-5, 0) to (5, 10) becomes
    // (0, 5) to (4, 9). The ends share no outside side here, so the divisor is never zero.
    const int c = c0 ? c0 : c1;
    int64_t x, y;
    if (c & kTop) {
      x = x0 + mulDiv(x1 - x0, ymin - y0, y1 - y0);
      y = ymin;
    } else if (c & kBottom) {
      x = x0 + mulDiv(x1 - x0, ymax - y0, y1 - y0);
      y = ymax;
    } else if (c & kLeft) {
      y = y0 + mulDiv(y1 - y0, xmin - x0, x1 - x0);
      x = xmin;
    } else {
      y = y0 + mulDiv(y1 - y0, xmax - x0, x1 - x0);
      x = xmax;
    }
    if (c == c0) {
      x0 = x;
      y0 = y;
      c0 = code(x0, y0);
    } else {
      x1 = x;
      y1 = y;
      c1 = code(x1, y1);
    }
  }
}
