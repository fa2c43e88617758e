// TMMSpectrum's drawing, with the canvas lock held: the frame, one function per style (dots,
// lines and time scroll, vertical lines, bars and peaks), and the image of the inactive spots.
#include "vis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TMMSpectrum::Paint() {
  DrawFrame(false);
}

// x is in the unit of t1_ and t2_, and each limit belongs to the zone below it: with 10 and 15, 10
// takes the first colour, 11 the second and 16 the third. While disabled, lit parts use the first
// inactive colour in every zone.
TPixel TMMSpectrum::ZonePixel(int32_t x, bool inactive) const {
  const auto& colors = inactive ? inactiveColor_ : barColor_;
  TColor c = x > t2_ ? colors[2] : x > t1_ ? colors[1] : colors[0];
  if (!inactive && !enabled_) c = inactiveColor_[0];
  return ColorToPixel(c);
}

TPixel TMMSpectrum::ActivePixel(TColor c) const {
  return ColorToPixel(enabled_ ? c : inactiveColor_[0]);
}

TRect TMMSpectrum::BarColumns(int32_t first, int32_t end, bool spaced) const {
  // An end at or before the first column still gives one column.
  TRect r{first, 0, std::max(end, first + 1), h_};
  // The gap is cut from the bar itself and split between its sides: 8 columns with a space of 3
  // leave 5, starting one column in. A bar no wider than the gap stays whole, or it would vanish.
  if (spaced && r.Width() > space_) {
    const int32_t width = r.Width() - space_;
    r.Left += space_ / 2;
    r.Right = r.Left + width;
  }
  return r;
}

// Spot 1 is the lowest. Only Top and Bottom are meaningful; callers supply the columns. With
// height 52, spots of 4, gaps of 1 and a margin of 1, spot 1 covers rows 47 to 50 and spot 10 rows
// 2 to 5.
TRect TMMSpectrum::SpotRows(int32_t spot) const {
  const int32_t sh = std::max(spotHeight_, 1);
  const int32_t bottom = h_ - 1 - bottomMargin_ - (spot - 1) * (sh + spotSpace_);
  return {0, bottom - sh + 1, 0, bottom + 1};
}

int32_t TMMSpectrum::SpotsOfHeight(int32_t h) const {
  // An OnDrawBar handler gets its heights in pixels, the built-in drawing in spots.
  const int32_t units = OnDrawBar ? h_ : spots_;
  // The added half lights a spot that is only partly reached: with 5 pixels per spot, height 1
  // gives 0.7 and so 1, while height 0 gives 0.5, which rounds to the even 0.
  const auto n = RoundHalfEven(h / (static_cast<double>(h_) / units) + 0.5);
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, units));
}

void TMMSpectrum::DrawFrame(bool afterBlock) {
  {
    std::lock_guard lock(canvasLock_);
    const TPixel background = ColorToPixel(color_);
    const TRect all{0, 0, w_, h_};
    // Only a new block moves the history down two rows; any other repaint of this style clears it.
    if (kind_ == skScroll && afterBlock) {
      canvas_.ScrollDown(2, background);
    } else if (OnDrawBar || kind_ == skScroll) {
      if (OnClearBackground) {
        OnClearBackground(*this, canvas_, all);
      } else {
        canvas_.Fill(background);
      }
    } else if ((kind_ == skBars || kind_ == skPeaks) && drawInactive_) {
      // The image already holds the background, so no fill is needed first.
      canvas_.Draw(inactive_, 0, 0);
    } else {
      canvas_.Fill(background);
    }
    switch (kind_) {
      case skDots:
        DrawDots();
        break;
      case skLines:
        DrawLines(false);
        break;
      case skVLines:
        DrawVLines();
        break;
      case skBars:
        DrawBars(false);
        break;
      case skPeaks:
        DrawBars(true);
        break;
      case skScroll:
        DrawLines(true);
        break;
      default:
        break;
    }
  }
  if (peaksRaised_) {
    peaksRaised_ = false;
    // After the peaks are stored: a tick that puts the spectrum to rest has seen them, or
    // comes after.
    if (peakTimer_) peakTimer_->Wake(peakClient_);
  }
  // Outside the lock, because the bound function may take CanvasLock() itself.
  RequestRepaint();
}

void TMMSpectrum::DrawDots() {
  for (const TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const int32_t r = std::clamp(h_ - bar->Height - 1, 0, h_ - 1);
    // Rows count downwards, so here t2_ lies above t1_ and the tests run the other way. At height
    // 100 with points 60 and 80, rows up to 20 take the third colour, 21 to 40 the second and the
    // rest the first.
    const TColor c = r <= t2_ ? barColor_[2] : r > t1_ ? barColor_[0] : barColor_[1];
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, false);
    canvas_.FillRect({cols.Left, r, cols.Right, r + 1}, ActivePixel(c));
  }
}

void TMMSpectrum::DrawLines(bool scroll) {
  auto rowOf = [&](int32_t h) {
    // The scroll draws its newest curve in the top third: at height 90, zero lies on row 30 and 30
    // on row 0. colorOfRow undoes this mapping to find the zone.
    return scroll ? std::clamp(h_ / 3 - h, 0, h_ - 1) : std::clamp(h_ - h - 1, 0, h_ - 1);
  };
  auto colorOfRow = [&](int y) { return ZonePixel(scroll ? h_ / 3 - y : h_ - 1 - y); };
  auto polyline = [&](auto heightOf) {
    const TMMSpectrumBar* bar = bars_.get();
    if (bar->FirstColumn < 0) return;
    // The line enters at the left edge at the first bar's height, passes through the middle of
    // each bar and runs level to the right edge.
    int32_t x = 0, y = rowOf(heightOf(*bar));
    for (; bar->FirstColumn >= 0; ++bar) {
      const int32_t nx = bar->FirstColumn + (bar->EndColumn - bar->FirstColumn) / 2;
      const int32_t ny = rowOf(heightOf(*bar));
      canvas_.LineBy(x, y, nx, ny, colorOfRow, scroll);
      x = nx;
      y = ny;
    }
    canvas_.LineBy(x, y, w_, y, colorOfRow, scroll);
  };
  polyline([](const TMMSpectrumBar& b) { return b.Height; });
  if (scroll || numPeaks_ < 1) return;
  // Peaks are raised before their line is drawn, so it starts from values no lower than the curve.
  // Reaching the old peak exactly also restarts the hold.
  for (TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    if (bar->Height >= bar->Peak.load(std::memory_order_relaxed) && bar->Height > 0) {
      bar->Peak.store(bar->Height, std::memory_order_relaxed);
      bar->PeakHold.store(2 * peakDelay_ + 1, std::memory_order_relaxed);
      peaksRaised_ = true;
    }
  }
  polyline([](const TMMSpectrumBar& b) { return b.Peak.load(std::memory_order_relaxed); });
}

void TMMSpectrum::DrawVLines() {
  for (const TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, true);
    int32_t c = std::clamp(bar->Height, 0, h_ - 1);
    // The bar grows both ways from the middle row. At height 100, c = 40 gives a = 70 and rows 29
    // to 70.
    const int32_t a = (h_ + c) / 2;
    int32_t top = h_ - a - 1, bottom = a + 1;  // bottom exclusive
    auto fill = [&](TColor color) {
      canvas_.FillRect({cols.Left, top, cols.Right, bottom}, ColorToPixel(color));
    };
    if (!enabled_) {
      fill(inactiveColor_[0]);
      continue;
    }
    // The zones are painted from the outside in, each over the last. With limits 20 and 30 and c =
    // 40, the third colour fills rows 29 to 70, the second 34 to 65 and the first 39 to 60.
    if (c > t2_) {
      fill(barColor_[2]);
      const int32_t d = (c - t2_) / 2;
      top += d;
      bottom -= d;
      // The next step must measure from the limit just painted, not from the full height.
      c = t2_;
    }
    if (c > t1_) {
      fill(barColor_[1]);
      const int32_t d = (c - t1_) / 2;
      top += d;
      bottom -= d;
    }
    fill(barColor_[0]);
  }
}

void TMMSpectrum::DrawBars(bool peaksOnly) {
  for (TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const int32_t n = SpotsOfHeight(bar->Height);
    // Peaks are updated before the handler or the built-in drawing runs, so both see the new
    // value. An empty bar never starts a hold.
    if (n >= bar->Peak.load(std::memory_order_relaxed) && n > 0 && numPeaks_ > 0) {
      bar->Peak.store(n, std::memory_order_relaxed);
      bar->PeakHold.store(2 * peakDelay_ + 1, std::memory_order_relaxed);
      peaksRaised_ = true;
    }
    const int32_t peak = bar->Peak.load(std::memory_order_relaxed);
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, true);
    if (OnDrawBar) {
      OnDrawBar(*this, canvas_, cols, n, peak);
      continue;
    }
    auto spot = [&](int32_t s) {
      const TRect rows = SpotRows(s);
      canvas_.FillRect({cols.Left, rows.Top, cols.Right, rows.Bottom}, ZonePixel(s), activeDoted_);
    };
    if (peaksOnly) {
      if (n >= 1) spot(n);
    } else if (spotSpace_ == 0) {
      // Touching spots of one zone make one rectangle (the dotted pattern is anchored to the
      // canvas, so it comes out the same).
      for (int32_t from = 1; from <= n;) {
        // Each run stops at its zone's limit: 18 spots with limits 10 and 15 become 1 to 10, 11 to
        // 15 and 16 to 18.
        const int32_t to = from <= t1_ ? std::min(n, t1_) : from <= t2_ ? std::min(n, t2_) : n;
        canvas_.FillRect({cols.Left, SpotRows(to).Top, cols.Right, SpotRows(from).Bottom},
                         ZonePixel(from), activeDoted_);
        from = to + 1;
      }
    } else {
      for (int32_t s = 1; s <= n; ++s)
        spot(s);
    }
    if (numPeaks_ > 0 && n < peak) {
      // The mark hangs down from the peak and stops at spot 1: three peaks at 10 light 10, 9 and
      // 8, while five at 2 light only 2 and 1.
      const int32_t lowest = peak - std::min(numPeaks_, peak) + 1;
      for (int32_t s = peak; s >= lowest; --s)
        spot(s);
    }
  }
}

// The caller holds the canvas lock and has the geometry and column starts up to date.
void TMMSpectrum::BuildInactiveImage() {
  inactive_.SetSize(w_, h_);
  inactive_.Fill(ColorToPixel(color_));
  if ((kind_ != skBars && kind_ != skPeaks) || OnDrawBar) return;
  for (int32_t i = 0; i < w_;) {
    int32_t next = i + 1;
    // Columns marked -1 belong to the bar on their left, so starts 0, -1, -1, 1 make a first bar
    // of three columns.
    while (next < w_ && start_[static_cast<size_t>(next)] == -1)
      ++next;
    // False only for a table that begins with -1, as later runs start at a real bin.
    if (start_[static_cast<size_t>(i)] != -1) {
      const TRect cols = BarColumns(i, next, true);
      for (int32_t s = 1; s <= spots_; ++s) {
        const TRect rows = SpotRows(s);
        inactive_.FillRect({cols.Left, rows.Top, cols.Right, rows.Bottom}, ZonePixel(s, true),
                           inactiveDoted_);
      }
    }
    i = next;
  }
}
