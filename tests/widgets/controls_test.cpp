// The controls the user works: buttons and their looks, the LED light, spin wheels and sliders
// through keys, wheel and mouse, and the mixer slider against a scripted mixer.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "audio/mixer.h"
#include "tests/audio/scripted_mixer.h"
#include "tests/widgets/widget_test_support.h"
#include "widgets/bitmap_button.h"
#include "widgets/led_light.h"
#include "widgets/mixer_slider.h"
#include "widgets/slider.h"
#include "widgets/spin_wheel.h"
#include "widgets/transparent_button.h"
#include "widgets/window_styler.h"

namespace {

// Pixels of `color` at least `margin` pixels inside the picture's edges.
int Count(const QImage& image, QRgb color, int margin = 0) {
  int n = 0;
  for (int y = margin; y < image.height() - margin; ++y) {
    for (int x = margin; x < image.width() - margin; ++x)
      n += Px(image, x, y) == color;
  }
  return n;
}

void Wheel(QWidget& w, int delta) {
  const QPointF at(w.width() / 2.0, w.height() / 2.0);
  QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &event);
}

// A disabled button shows its glyph embossed in grey, never in the glyph colour; pressed, the
// glyph moves one pixel down and right.
TEST(BitmapButton, DisabledAndPressedLooks) {
  TestApplication();
  const QRgb glyph = skin::kGlyph.rgb() & 0xFFFFFF, grey = skin::kDisabled.rgb() & 0xFFFFFF;
  TMMBitmapButton button(TMMGlyph::Stop, nullptr);
  const QImage normal = Grab(button);
  EXPECT_EQ(Count(normal, glyph), 36);   // the 6 × 6 stop square
  EXPECT_EQ(Count(normal, grey, 2), 0);  // inside the bevel

  button.setDown(true);
  const QImage pressed = Grab(button);
  EXPECT_EQ(Count(pressed, glyph), 36);
  for (int y = 0; y < normal.height() - 1; ++y) {
    for (int x = 0; x < normal.width() - 1; ++x) {
      if (Px(normal, x, y) == glyph) {
        EXPECT_EQ(Px(pressed, x + 1, y + 1), glyph) << x << "," << y;
      }
    }
  }
  button.setDown(false);

  button.setEnabled(false);
  const QImage disabled = Grab(button);
  EXPECT_EQ(Count(disabled, glyph), 0);
  EXPECT_EQ(Count(disabled, grey, 2), 36);
  for (int y = 0; y < normal.height() - 1; ++y) {
    for (int x = 0; x < normal.width() - 1; ++x) {
      if (Px(normal, x, y) == glyph) {
        EXPECT_EQ(Px(disabled, x, y), grey);
      }
    }
  }
  // The light emboss below and right of the glyph.
  EXPECT_EQ(Px(disabled, button.width() / 2 + 3, button.height() / 2 + 4), 0xFFFFFFu);

  // A disabled button does not click.
  QSignalSpy clicks(&button, &QAbstractButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 0);
}

// Space clicks a focused button; a caption's "&" makes its Alt shortcut.
TEST(BitmapButton, KeyboardClicks) {
  TestApplication();
  QWidget window;
  auto* button = new TMMBitmapButton(QStringLiteral("&Rename"), &window);
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  ShowAndWait(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 1);
  QTest::keyClick(button, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 2; }, 5000));  // an animated click
}

// A click on the LED light only reports itself; the light shows what its handler sets.
TEST(LedLight, ClickLeavesTheStateToTheHandler) {
  TestApplication();
  TMMLEDLight light;
  QSignalSpy clicks(&light, &QAbstractButton::clicked);
  light.SetLit(true);
  QTest::mouseClick(&light, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(light.Lit());
  const QImage lit = Grab(light);
  light.SetLit(false);
  EXPECT_NE(Grab(light), lit);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&light);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_FALSE(a->state().checked);
}

// The transparent button paints only its caption: black, red while the mouse is over it.
TEST(TransparentButton, CaptionTurnsRedUnderTheMouse) {
  TestApplication();
  QWidget window;
  window.resize(120, 40);
  auto* button = new TMMTransparentButton(QStringLiteral("Browse"), &window);
  button->move(10, 10);
  ShowAndWait(window);
  button->clearFocus();  // the focus frame is drawn around the caption
  const QRgb red = 0xFF0000, black = 0x000000;
  QImage image = button->Picture().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "nothing painted around the caption";
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "nothing painted around the caption";
  EXPECT_GT(Count(Grab(*button), black), 10);
  EXPECT_EQ(Count(Grab(*button), red), 0);

  QTest::mouseMove(button, button->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->underMouse(); }, 5000));
  EXPECT_EQ(button->CaptionColor(), skin::kRed);
  EXPECT_GT(Count(Grab(*button), red), 10);
  QTest::mouseMove(&window, QPoint(115, 35));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button->underMouse(); }, 5000));
  EXPECT_EQ(Count(Grab(*button), red), 0);
}

// Spin wheels and sliders share their keyboard, wheel and range behaviour.
struct Stepper {
  const char* name;
  std::function<std::unique_ptr<QAbstractSlider>()> make;
};

class SteppingControls : public ::testing::TestWithParam<Stepper> {};

// The value stays in its range; valueChanged fires once per real change and never for the same
// value; keys move a step, a page or to the ends; each wheel notch moves one step.
TEST_P(SteppingControls, StepsWithinRangeAndReportsRealChanges) {
  TestApplication();
  std::unique_ptr<QAbstractSlider> control = GetParam().make();
  control->setRange(-30, 30);
  control->setSingleStep(3);
  control->setPageStep(30);
  control->setValue(0);
  QSignalSpy changes(control.get(), &QAbstractSlider::valueChanged);
  struct Case {
    const char* what;
    std::function<void()> act;
    int value;
  };
  const bool vertical = control->orientation() == Qt::Vertical;
  const Qt::Key more = vertical ? Qt::Key_Up : Qt::Key_Right;
  const Qt::Key less = vertical ? Qt::Key_Down : Qt::Key_Left;
  QAbstractSlider& c = *control;
  const std::vector<Case> cases = {
      {"set 7", [&] { c.setValue(7); }, 7},
      {"set 7 again", [&] { c.setValue(7); }, 7},
      {"set above the range", [&] { c.setValue(99); }, 30},
      {"set above again", [&] { c.setValue(31); }, 30},
      {"step down", [&] { QTest::keyClick(&c, less); }, 27},
      {"step up", [&] { QTest::keyClick(&c, more); }, 30},
      {"step up at the top", [&] { QTest::keyClick(&c, more); }, 30},
      {"page down", [&] { QTest::keyClick(&c, Qt::Key_PageDown); }, 0},
      {"home", [&] { QTest::keyClick(&c, Qt::Key_Home); }, -30},
      {"below the range", [&] { c.setValue(-31); }, -30},
      {"end", [&] { QTest::keyClick(&c, Qt::Key_End); }, 30},
      {"wheel down a notch", [&] { Wheel(c, -120); }, 27},
      {"two half notches up", [&] { Wheel(c, 60), Wheel(c, 60); }, 30},
      {"one half notch down", [&] { Wheel(c, -60); }, 30},
      {"set -15", [&] { c.setValue(-15); }, -15},
      {"page up", [&] { QTest::keyClick(&c, Qt::Key_PageUp); }, 15},
  };
  int expectedSignals = 0, last = c.value();
  for (const Case& k : cases) {
    k.act();
    EXPECT_EQ(c.value(), k.value) << GetParam().name << ": " << k.what;
    if (k.value != last) ++expectedSignals;
    last = k.value;
    EXPECT_EQ(changes.count(), expectedSignals) << GetParam().name << ": " << k.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, SteppingControls,
    ::testing::Values(
        Stepper{"vertical wheel", [] { return std::make_unique<TMMSpinWheel>(Qt::Vertical); }},
        Stepper{"horizontal wheel", [] { return std::make_unique<TMMSpinWheel>(Qt::Horizontal); }},
        Stepper{"horizontal slider", [] { return std::make_unique<TMMSlider>(Qt::Horizontal); }},
        Stepper{"vertical slider", [] { return std::make_unique<TMMSlider>(Qt::Vertical); }}),
    [](const ::testing::TestParamInfo<Stepper>& param) {
      std::string name = param.param.name;
      for (char& ch : name)
        ch = ch == ' ' ? '_' : ch;
      return name;
    });

// Dragging the wheel: four pixels a step, up (or right) for more; the same value fires nothing.
TEST(SpinWheel, DragMovesAStepEveryFourPixels) {
  TestApplication();
  TMMSpinWheel wheel(Qt::Vertical);
  wheel.resize(14, 40);
  wheel.setRange(0, 100);
  wheel.SetStep(5);
  wheel.setValue(50);
  QSignalSpy changes(&wheel, &QAbstractSlider::valueChanged);
  QTest::mousePress(&wheel, Qt::LeftButton, {}, QPoint(7, 30));
  QTest::mouseMove(&wheel, QPoint(7, 27));
  EXPECT_EQ(wheel.value(), 50);
  QTest::mouseMove(&wheel, QPoint(7, 22));
  EXPECT_EQ(wheel.value(), 60);
  QTest::mouseMove(&wheel, QPoint(7, 21));
  EXPECT_EQ(wheel.value(), 60);
  QTest::mouseMove(&wheel, QPoint(7, 38));
  EXPECT_EQ(wheel.value(), 40);
  QTest::mouseRelease(&wheel, Qt::LeftButton, {}, QPoint(7, 38));
  EXPECT_EQ(changes.count(), 2);
  QTest::mouseMove(&wheel, QPoint(7, 2));
  EXPECT_EQ(wheel.value(), 40) << "no drag after the release";
}

// Dragging a slider's thumb follows the mouse; a click beside the thumb moves a page towards it.
TEST(Slider, ThumbDragsAndClicksBesidePage) {
  TestApplication();
  TMMSlider slider(Qt::Horizontal);
  slider.resize(100, 17);  // a 9-pixel knob travels 91 pixels
  slider.setRange(0, 91);
  slider.setPageStep(10);
  slider.setValue(20);
  const QPoint grab = slider.ThumbRect().center();
  QTest::mousePress(&slider, Qt::LeftButton, {}, grab);
  QTest::mouseMove(&slider, grab + QPoint(15, 3));
  EXPECT_EQ(slider.value(), 35);
  QTest::mouseMove(&slider, grab + QPoint(200, 0));
  EXPECT_EQ(slider.value(), 91);
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, grab + QPoint(200, 0));
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(2, 8));
  EXPECT_EQ(slider.value(), 81);

  TMMSlider band(Qt::Vertical);
  band.resize(17, 60);
  band.setRange(-20, 20);
  band.setValue(-20);
  EXPECT_EQ(band.ThumbRect().bottom(), 59) << "a vertical slider's minimum is at the bottom";
  band.setValue(20);
  EXPECT_EQ(band.ThumbRect().top(), 0);
}

// The mixer slider shows the model's range and position, writes the mixer when moved, follows
// the control when it changes, and stands grey in the middle without a usable control.
TEST(MixerSliderWidget, MovesTheModelAndFollowsIt) {
  TestApplication();
  auto service = std::make_shared<ScriptedMixer>();
  ScriptedCard card;
  card.volumes = {40000, 40000};
  service->cards = {card};
  TMMWaveOutMixer mixer(service);
  TMMMixerSlider model;
  model.SetControl(&mixer.VolumeControl);
  TMMMixerSliderWidget slider(model);
  EXPECT_TRUE(slider.isEnabled());
  EXPECT_EQ(slider.minimum(), 0);
  EXPECT_EQ(slider.maximum(), 32);
  EXPECT_EQ(slider.value(), 20);  // 40000 / (65535 / 32), to the nearest position

  int modelChanges = 0;
  model.SetOnChange([&](TMMMixerSlider*) { ++modelChanges; });
  QTest::keyClick(&slider, Qt::Key_End);
  EXPECT_EQ(model.Position(), 32);
  EXPECT_EQ(service->cards[0].volumes, (std::vector<uint32_t>{65535, 65535}));
  QTest::keyClick(&slider, Qt::Key_Left);
  EXPECT_EQ(service->cards[0].volumes[0], 63487u);  // 31 × 65535 / 32, rounded
  EXPECT_EQ(modelChanges, 2);

  // The control changes behind the slider's back; the mixer reports it.
  service->cards[0].volumes = {8192, 8192};
  mixer.MixerDevice.ControlChanged(mixer.AudioLine.LineId(), mixer.VolumeControl.ControlId());
  EXPECT_EQ(slider.value(), 4);
  EXPECT_EQ(modelChanges, 2) << "following the control is not a user change";
  EXPECT_EQ(service->writes, 2);

  // A write the mixer refuses is reported, and the slider shows what the model holds.
  QSignalSpy failures(&slider, &TMMMixerSliderWidget::Failed);
  service->failNext = kMixerError;
  QTest::keyClick(&slider, Qt::Key_Right);
  ASSERT_EQ(failures.count(), 1);
  EXPECT_FALSE(failures[0][0].toString().isEmpty());
  EXPECT_EQ(slider.value(), model.Position());
  EXPECT_EQ(service->cards[0].volumes[0], 8192u);

  // No wave-output line: no usable control.
  service->cards[0].waveLine = false;
  mixer.MixerDevice.SetDeviceId(-1);
  EXPECT_FALSE(model.IsEnabled());
  EXPECT_FALSE(slider.isEnabled());
  EXPECT_EQ(slider.maximum(), 2);
  EXPECT_EQ(slider.value(), 1);
}

}  // namespace

namespace {

// The styler takes the frame away and drags the window by its drag areas with the left button;
// a window with its own drag logic gets the cursor in screen coordinates instead.
TEST(WindowStyler, DragsTheWindowByItsAreas) {
  TestApplication();
  QWidget window;
  window.resize(200, 100);
  auto* strip = new TMMTitleStrip(&window);
  strip->setGeometry(0, 0, 200, 21);
  TMMWindowStyler styler(&window);
  styler.AddDragArea(strip);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  window.move(100, 100);
  ShowAndWait(window);
  const QPoint start = window.pos();

  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_TRUE(styler.Dragging());
  QTest::mouseMove(strip, QPoint(70, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.pos() == start + QPoint(20, -5); }, 5000))
      << window.pos().x() << "," << window.pos().y();
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(70, 5));
  EXPECT_FALSE(styler.Dragging());

  std::vector<QPoint> moves;
  styler.OnDragMove = [&](QPoint global) { moves.push_back(global); };
  QTest::mousePress(strip, Qt::RightButton, {}, QPoint(50, 10));
  EXPECT_FALSE(styler.Dragging()) << "only the left button drags";
  QTest::mouseRelease(strip, Qt::RightButton, {}, QPoint(50, 10));
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(50, 10));
  QTest::mouseMove(strip, QPoint(60, 12));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(60, 12));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], strip->mapToGlobal(QPoint(60, 12)));
}

// The title strip is button-face grey while its window is active and silver while it is not.
TEST(WindowStyler, TitleStripShowsWhetherItsWindowIsActive) {
  TestApplication();
  QWidget window;
  auto* strip = new TMMTitleStrip(&window);
  strip->SetCaption(QStringLiteral("Ferrowind Entertainment"), QStringLiteral("Zubrano -"),
                    QStringLiteral("Edit CDDB Entry"));
  ShowAndWait(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(Px(Grab(*strip), 300, 10), skin::kFace.rgb() & 0xFFFFFF);
  QWidget other;
  ShowAndWait(other);
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(Px(Grab(*strip), 300, 10), skin::kSilver.rgb() & 0xFFFFFF);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(strip)->text(QAccessible::Value),
            QStringLiteral("Ferrowind Entertainment Zubrano - Edit CDDB Entry"));
}

}  // namespace
