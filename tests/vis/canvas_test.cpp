/*
 * Checks colour conversion and drawing on small canvases by reading pixels back. The drawing tests
 * make their own canvases, then compare single pixels or the number of pixels in one colour, which
 * CountOf gets by scanning the whole canvas. The expected counts rest on clipping at the edges and
 * on rectangles whose right and bottom edges are excluded.
 */
#include "vis/canvas.h"

#include <climits>

#include <gtest/gtest.h>

namespace {
const TPixel kBlack = ColorToPixel(clBlack);
const TPixel kRed = ColorToPixel(clRed);

int CountOf(const TMMCanvas& c, TPixel p) {
  int n = 0;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      n += c.Pixel(x, y) == p;
  return n;
}
}  // namespace

TEST(Canvas, ColorsBecomeRgbPixels) {
  EXPECT_EQ(ColorToPixel(clRed), 0xFFFF0000u);
  EXPECT_EQ(ColorToPixel(clAqua), 0xFF00FFFFu);
  EXPECT_EQ(ColorToPixel(clTeal), 0xFF008080u);
}

TEST(Canvas, LinesAreClippedToTheCanvas) {
  struct Case {
    int x0, y0, x1, y1;
    int lit;
  } cases[] = {
      {-1000, -1000, 1000, 1000, 10},        // diagonal crossing the whole canvas
      {3, -50, 3, 50, 10},                   // vertical through it
      {-5, 4, 4, 4, 5},                      // starts outside, ends inside
      {-20, -1, 20, -1, 0},                  // entirely above
      {INT_MIN / 2, 5, INT_MAX / 2, 5, 10},  // huge coordinates, no endless walk
      {2, 2, 2, 2, 1},                       // a point
  };
  for (const auto& c : cases) {
    TMMCanvas canvas(10, 10);
    canvas.Line(c.x0, c.y0, c.x1, c.y1, kRed);
    EXPECT_EQ(CountOf(canvas, kRed), c.lit) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  TMMCanvas canvas(10, 10);
  canvas.Line(-1000, -1000, 1000, 1000, kRed);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(canvas.Pixel(i, i), kRed);
}

TEST(Canvas, SteepLineWithOnePixelPerColumn) {
  TMMCanvas canvas(10, 10);
  int rows = 0;
  // The callback gives the colour for a row and the last argument asks for one pixel per column,
  // so a line nine rows high calls it only three times.
  canvas.LineBy(
      2, 0, 4, 9,
      [&](int y) {
        ++rows;
        return y < 5 ? kRed : ColorToPixel(clWhite);
      },
      true);
  EXPECT_EQ(rows, 3);  // columns 2, 3, 4
  EXPECT_EQ(canvas.Pixel(2, 0), kRed);
  EXPECT_EQ(canvas.Pixel(4, 9), ColorToPixel(clWhite));
}

TEST(Canvas, FillsStayInsideAndDottedSetsAtMostHalf) {
  TMMCanvas canvas(8, 6);
  // The right and bottom edges are excluded, so after clipping only columns 0..1 and rows 0..1
  // remain: 4 pixels.
  canvas.FillRect({-3, -3, 2, 2}, kRed);
  EXPECT_EQ(CountOf(canvas, kRed), 4);
  canvas.Fill(kBlack);
  canvas.FillRectDotted({1, 1, 7, 5}, kRed);
  EXPECT_EQ(CountOf(canvas, kRed), 12);  // half of 6 × 4
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      if (!inside) {
        EXPECT_EQ(canvas.Pixel(x, y), kBlack) << x << "," << y;
      }
      // Never two set pixels side by side: the pattern is a half-tone.
      if (inside && x + 1 < 7) {
        EXPECT_FALSE(canvas.Pixel(x, y) == kRed && canvas.Pixel(x + 1, y) == kRed);
      }
    }
  }
  // A one-column rectangle still shows.
  canvas.Fill(kBlack);
  // Three of six rows are lit in a single column, so the dot pattern must shift from row to row.
  canvas.FillRectDotted({3, 0, 4, 6}, kRed);
  EXPECT_EQ(CountOf(canvas, kRed), 3);
}

TEST(Canvas, ScrollDownMovesRowsAndFillsTheTop) {
  TMMCanvas canvas(4, 5);
  for (int y = 0; y < 5; ++y)
    canvas.FillRect({0, y, 4, y + 1}, static_cast<TPixel>(y + 1));
  // Rows 0..4 hold the values 1..5. Moved down by two, rows 2..4 hold 1..3, while 4 and 5 drop off
  // the bottom.
  canvas.ScrollDown(2, kRed);
  EXPECT_EQ(canvas.Pixel(0, 0), kRed);
  EXPECT_EQ(canvas.Pixel(3, 1), kRed);
  EXPECT_EQ(canvas.Pixel(0, 2), 1u);
  EXPECT_EQ(canvas.Pixel(3, 4), 3u);
  // A shift larger than the height leaves no old row, so all 4 × 5 pixels take the fill.
  canvas.ScrollDown(99, kBlack);
  EXPECT_EQ(CountOf(canvas, kBlack), 20);
}

TEST(Canvas, DrawCopiesWithClipping) {
  TMMCanvas src(3, 3);
  src.Fill(kRed);
  TMMCanvas dst(4, 4);
  // Source row 0 falls above the canvas and source column 2 to the right of it, which leaves 2 × 2
  // pixels.
  dst.Draw(src, 2, -1);
  EXPECT_EQ(CountOf(dst, kRed), 4);  // columns 2..3, rows 0..1
  EXPECT_EQ(dst.Pixel(2, 0), kRed);
  EXPECT_EQ(dst.Pixel(3, 1), kRed);
  EXPECT_EQ(dst.Pixel(1, 0), kBlack);
}
