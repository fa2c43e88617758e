// The views of the spectrum analyser and the level meters: they show exactly the control's
// pixels, repaint when the control asks (from any thread) and only then, forward clicks, and
// stop the control drawing while hidden.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/widgets/widget_test_support.h"
#include "vis/main_window_displays.h"
#include "widgets/display_views.h"

namespace {

std::vector<int16_t> Tone(double amplitude, double cyclesPerBlock = 23.0) {
  std::vector<int16_t> block(2 * 2048);
  for (size_t i = 0; i < 2048; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerBlock * i / 2048.0);
    block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(std::lround(v));
  }
  return block;
}

QImage ControlPicture(const TMMVisualControl& control) {
  TMMCanvas canvas;
  control.RenderControl(canvas);
  return QImage(reinterpret_cast<const uchar*>(canvas.Bits()), canvas.Width(), canvas.Height(),
                canvas.Width() * 4, QImage::Format_RGB32)
      .copy();
}

// The views' controls run on a peak timer that only ticks when told, so nothing moves by itself.
struct Displays {
  Displays() {
    SetupMainWindowSpectrum(spectrum);
    spectrum.SetKind(skBars);
    spectrum.OnClick = [](TMMSpectrum& s) { ToggleSpectrumView(s); };
    SetupMainWindowLevel(level, chLeft);
  }
  PeakTimerService peaks{true};
  TMMSpectrum spectrum{&peaks};
  TMMLevel level{&peaks};
};

// Each view shows the control's own picture (bevel and drawing area), pixel for pixel.
TEST(DisplayViews, ShowExactlyTheControlsPixels) {
  TestApplication();
  Displays d;
  const auto loud = Tone(20000);
  TMMSpectrumView spectrumView(d.spectrum);
  TMMLevelView levelView(d.level);
  EXPECT_EQ(spectrumView.size(), QSize(331, 73));
  EXPECT_EQ(levelView.size(), QSize(112, 6));
  ShowAndWait(spectrumView);
  ShowAndWait(levelView);
  for (int i = 0; i < 3; ++i) {
    d.spectrum.ProcessPCMBlock(loud.data());
    d.level.ProcessPCMBlock(loud.data());
  }
  spectrumView.clearFocus();  // the focus frame is the view's own
  QApplication::processEvents();
  for (auto [view, control] : {std::pair<QWidget*, TMMVisualControl*>{&spectrumView, &d.spectrum},
                               {&levelView, &d.level}}) {
    const QImage expected = ControlPicture(*control);
    const QImage shown = Grab(*view);
    ASSERT_EQ(shown.size(), expected.size());
    int lit = 0;
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        ASSERT_EQ(Px(shown, x, y), Px(expected, x, y)) << x << "," << y;
        lit += Px(expected, x, y) == 0x00FFFF;
      }
    }
    EXPECT_GT(lit, 20) << "the tone shows";
  }
}

// Nothing repaints while nothing changes: silence on a silent meter draws no frame.
TEST(DisplayViews, IdleLevelViewIsNotRepainted) {
  TestApplication();
  Displays d;
  TMMLevelView view(d.level);
  ShowAndWait(view);
  QApplication::processEvents();
  PaintCounter paints(&view);
  const auto silence = Tone(0);
  for (int i = 0; i < 20; ++i) {
    d.level.ProcessPCMBlock(silence.data());
    QApplication::processEvents();
  }
  QTest::qWait(100);
  EXPECT_EQ(paints.count, 0);
  const auto loud = Tone(30000);
  d.level.ProcessPCMBlock(loud.data());
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 5000));
}

// A control fed on another thread asks for repaints there; the view repaints on the main thread
// and ends up showing the last frame.
TEST(DisplayViews, RepaintRequestFromAnotherThread) {
  TestApplication();
  Displays d;
  TMMLevelView view(d.level);
  ShowAndWait(view);
  PaintCounter paints(&view);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 200; ++i) {
      const auto block = Tone(1000.0 + 150.0 * i);
      d.level.ProcessPCMBlock(block.data());
    }
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load() && paints.count > 0; }, 10000));
  feeder.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Grab(view) == ControlPicture(d.level); }, 5000));
  EXPECT_GT(d.level.Level(), 20);
}

// A click on the spectrum (or Space) is the control's click, which toggles the view; the view
// tells assistive technology which view it shows.
TEST(DisplayViews, SpectrumClickTogglesTheView) {
  TestApplication();
  Displays d;
  TMMSpectrumView view(d.spectrum);
  ShowAndWait(view);
  ASSERT_TRUE(d.spectrum.LogFreq());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Bars, logarithmic"));
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 40));
  EXPECT_FALSE(d.spectrum.LogFreq());
  EXPECT_TRUE(d.spectrum.ActiveDoted());
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Bars, linear"));
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_TRUE(d.spectrum.LogFreq());
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(100, 40));
  EXPECT_TRUE(d.spectrum.LogFreq()) << "only the left button clicks";
}

// A hidden view stops its control drawing; shown again, the control draws its present state.
TEST(DisplayViews, HiddenViewStopsTheDrawing) {
  TestApplication();
  Displays d;
  QWidget window;
  auto* view = new TMMLevelView(d.level, &window);
  // A margin round the view: a window that the opaque view covered whole would never paint.
  window.resize(view->width() + 20, view->height() + 20);
  ShowAndWait(window);
  EXPECT_TRUE(d.level.Visible());
  window.hide();
  EXPECT_FALSE(d.level.Visible());
  const QImage before = ControlPicture(d.level);
  const auto loud = Tone(30000);
  d.level.ProcessPCMBlock(loud.data());
  EXPECT_EQ(ControlPicture(d.level), before) << "no frame while hidden";
  EXPECT_EQ(d.level.Level(), 0);
  window.show();
  EXPECT_TRUE(d.level.Visible());
  d.level.ProcessPCMBlock(loud.data());
  EXPECT_NE(ControlPicture(d.level), before);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Grab(*view) == ControlPicture(d.level); }, 5000));
}

}  // namespace
