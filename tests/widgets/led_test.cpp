// The LED controls read back pixel by pixel: the label's characters, its scrolling and its
// timer, the number panel and the gauge.
#include <gtest/gtest.h>

#include <vector>

#include "tests/widgets/widget_test_support.h"
#include "widgets/led_font.h"
#include "widgets/led_gauge.h"
#include "widgets/led_label.h"
#include "widgets/led_panel.h"

namespace {

const QRgb kAqua = 0x00FFFF;
const QRgb kBlack = 0x000000;

struct Pixel {
  int x, y;
};

// Whether cell `cell` of a label picture is entirely black.
bool CellBlank(const QImage& image, int cell) {
  for (int y = 0; y < led::kCellHeight; ++y) {
    for (int x = 0; x < led::kCellWidth; ++x) {
      if (Px(image, cell * led::kCellWidth + x, y) != kBlack) return false;
    }
  }
  return true;
}

int CellCount(const QImage& image, int cell, QRgb color) {
  int n = 0;
  for (int y = 0; y < led::kCellHeight; ++y) {
    for (int x = 0; x < led::kCellWidth; ++x)
      n += Px(image, cell * led::kCellWidth + x, y) == color;
  }
  return n;
}

QImage Picture(TMMLEDLabel& label) {
  TestApplication();
  return Grab(label);
}

// Each character lights its own segments in aqua and leaves the others black (unlit segments are
// not drawn), in its own cell.
TEST(LedLabel, CharactersLightTheirSegmentsOnly) {
  TestApplication();
  struct Case {
    char32_t c;
    std::vector<Pixel> lit;
    std::vector<Pixel> dark;
  };
  const std::vector<Case> cases = {
      {U'H', {{1, 3}, {9, 9}, {3, 6}, {7, 6}}, {{3, 1}, {5, 3}, {3, 11}, {5, 9}}},
      {U'-', {{2, 6}, {8, 6}}, {{1, 3}, {5, 1}, {5, 11}, {9, 9}}},
      {U'1', {{9, 2}, {9, 9}, {8, 2}}, {{1, 3}, {3, 1}, {3, 6}, {3, 11}}},
      {U'T', {{2, 1}, {8, 1}, {5, 3}, {5, 9}}, {{1, 3}, {9, 3}, {3, 11}}},
      {U'8', {{3, 1}, {3, 6}, {3, 11}, {1, 3}, {9, 9}}, {{5, 3}, {3, 4}}},
      {U'.', {{4, 10}, {5, 11}}, {{5, 6}, {1, 11}, {8, 11}}},
      {U':', {{4, 3}, {5, 9}}, {{5, 6}, {5, 1}}},
      {U'/', {{8, 2}, {2, 10}}, {{2, 2}, {8, 10}, {5, 6}}},
      {U'(', {{7, 1}, {5, 6}, {7, 11}}, {{3, 1}, {3, 11}, {1, 6}}},
      {U')', {{3, 1}, {5, 6}, {3, 11}}, {{7, 1}, {7, 11}, {9, 6}}},
      {U'!', {{4, 1}, {5, 6}, {4, 11}}, {{4, 9}, {1, 6}}},
      {U'#', {{3, 2}, {7, 10}, {1, 4}, {9, 8}}, {{5, 1}, {5, 11}, {5, 6}}},
      {U'\'', {{4, 1}, {5, 3}}, {{4, 5}, {5, 11}}},
      {U'a', {{3, 1}, {1, 9}, {7, 6}}, {{3, 11}, {5, 3}}},  // lower case shows as upper case
  };
  for (const Case& c : cases) {
    TMMLEDLabel label;
    label.SetNumChars(3);
    label.SetCaption(QString(u' ') + QString::fromUcs4(&c.c, 1) + QString(u' '));
    const QImage image = Picture(label);
    const std::string what = QString::fromUcs4(&c.c, 1).toStdString();
    for (Pixel p : c.lit) {
      EXPECT_EQ(Px(image, led::kCellWidth + p.x, p.y), kAqua)
          << what << " should light " << p.x << "," << p.y;
    }
    for (Pixel p : c.dark) {
      EXPECT_EQ(Px(image, led::kCellWidth + p.x, p.y), kBlack)
          << what << " should leave " << p.x << "," << p.y << " dark";
    }
    EXPECT_TRUE(CellBlank(image, 0)) << what;
    EXPECT_TRUE(CellBlank(image, 2)) << what;
  }
}

// A character outside the LED font is drawn from the vector font inside its own cell.
TEST(LedLabel, CharacterOutsideTheFontIsDrawnInItsCell) {
  TestApplication();
  for (char32_t c : {U'Ж', U'Ω', U'ß', U'é'}) {
    EXPECT_FALSE(led::InTable(c));
    TMMLEDLabel label;
    label.SetNumChars(3);
    label.SetCaption(QString(u' ') + QString::fromUcs4(&c, 1) + QString(u' '));
    const QImage image = Picture(label);
    EXPECT_GT(CellCount(image, 1, kAqua), 6) << QString::fromUcs4(&c, 1).toStdString();
    EXPECT_TRUE(CellBlank(image, 0));
    EXPECT_TRUE(CellBlank(image, 2));
  }
}

// A long text scrolls in from the right: 27 blanks first, then the text, one character a step,
// and after the last character the label starts again at step 0.
TEST(LedLabel, ScrollingShowsBlanksThenTextAndWraps) {
  TestApplication();
  TMMLEDLabel label;
  label.SetNumChars(27);
  const QString text = QString(27, u' ') + QStringLiteral("HI-T");
  label.SetCaption(text);
  label.SetCurrentStep(4);
  label.SetAutoScroll(true);
  EXPECT_EQ(label.CurrentStep(), 0) << "turning AutoScroll on starts at step 0";
  for (int cell = 0; cell < 27; ++cell)
    EXPECT_TRUE(CellBlank(Picture(label), cell));

  for (int i = 0; i < 27; ++i)
    label.AdvanceStep();
  EXPECT_EQ(label.CurrentStep(), 27);
  QImage image = Picture(label);
  EXPECT_EQ(Px(image, 1, 9), kAqua);                        // H: left post
  EXPECT_EQ(Px(image, 3, 1), kBlack);                       // H: no top bar
  EXPECT_EQ(Px(image, 2 * led::kCellWidth + 2, 6), kAqua);  // '-' in the third cell
  EXPECT_TRUE(CellBlank(image, 4));

  for (int i = 0; i < 3; ++i)
    label.AdvanceStep();
  EXPECT_EQ(label.CurrentStep(), 30);  // the last character, T, in the first cell
  image = Picture(label);
  EXPECT_EQ(Px(image, 2, 1), kAqua);
  EXPECT_EQ(Px(image, 1, 3), kBlack);
  EXPECT_TRUE(CellBlank(image, 1));

  label.AdvanceStep();
  EXPECT_EQ(label.CurrentStep(), 0);
  image = Picture(label);
  for (int cell = 0; cell < 27; ++cell)
    EXPECT_TRUE(CellBlank(image, cell));

  label.SetCurrentStep(12);
  label.SetAutoScroll(false);
  EXPECT_EQ(label.CurrentStep(), 0) << "turning AutoScroll off resets the step";
}

// The scrolling timer advances the label while it is shown and stops while it is hidden.
TEST(LedLabel, ScrollTimerRunsOnlyWhileShown) {
  TestApplication();
  TMMLEDLabel label;
  label.SetNumChars(4);
  label.SetCaption(QStringLiteral("    SCROLL"));
  label.SetAutoScroll(true);
  EXPECT_FALSE(label.IsScrolling()) << "not shown yet";
  ShowAndWait(label);
  EXPECT_TRUE(label.IsScrolling());
  EXPECT_TRUE(QTest::qWaitFor([&] { return label.CurrentStep() >= 2; }, 5000));
  label.hide();
  EXPECT_FALSE(label.IsScrolling());
  const int step = label.CurrentStep();
  QTest::qWait(3 * TMMLEDLabel::kScrollIntervalMs);
  EXPECT_EQ(label.CurrentStep(), step);
  label.show();
  EXPECT_TRUE(label.IsScrolling());
  label.SetAutoScroll(false);
  EXPECT_FALSE(label.IsScrolling());
}

// An idle label is not repainted; setting the text it already shows repaints nothing either.
TEST(LedLabel, IdleLabelIsNotRepainted) {
  TestApplication();
  TMMLEDLabel label;
  label.SetNumChars(10);
  label.SetCaption(QStringLiteral("STOPPED"));
  ShowAndWait(label);
  PaintCounter paints(&label);
  QTest::qWait(4 * TMMLEDLabel::kScrollIntervalMs);
  label.SetCaption(QStringLiteral("STOPPED"));
  label.SetAutoScroll(false);
  label.SetCurrentStep(0);
  QTest::qWait(TMMLEDLabel::kScrollIntervalMs);
  EXPECT_EQ(paints.count, 0);
  label.SetCaption(QStringLiteral("PAUSED"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 5000));
}

// The number panel right-aligns its digits and shows nothing at all for zero.
TEST(LedPanel, DigitsRightAlignedAndBlankAtZero) {
  TestApplication();
  TMMLEDPanel panel;
  panel.SetDigits(4);
  QImage image = Grab(panel);
  for (int cell = 0; cell < 4; ++cell)
    EXPECT_TRUE(CellBlank(image, cell)) << cell;
  EXPECT_EQ(panel.Text(), QStringLiteral("    "));

  panel.SetValue(42);
  image = Grab(panel);
  EXPECT_TRUE(CellBlank(image, 0));
  EXPECT_TRUE(CellBlank(image, 1));
  EXPECT_EQ(Px(image, 2 * led::kCellWidth + 1, 3), kAqua);  // 4: left post
  EXPECT_EQ(Px(image, 3 * led::kCellWidth + 3, 1), kAqua);  // 2: top bar

  panel.SetValue(-7);
  EXPECT_EQ(panel.Text(), QStringLiteral("  -7"));
  panel.SetZeroBlank(false);
  panel.SetValue(0);
  EXPECT_EQ(panel.Text(), QStringLiteral("   0"));
  EXPECT_FALSE(CellBlank(Grab(panel), 3));
}

// The gauge lights round(spots × position / 100) spots from the left.
TEST(LedGauge, LitLengthFollowsThePosition) {
  TestApplication();
  TMMLEDGauge gauge;
  gauge.resize(92, 10);
  ASSERT_EQ(gauge.Spots(), 30);
  const QRgb unlit = 0x003030;
  struct Case {
    int position, litSpots;
  };
  for (Case c : {Case{0, 0}, Case{50, 15}, Case{100, 30}, Case{150, 30}, Case{-3, 0}}) {
    gauge.SetPosition(c.position);
    const QImage image = Grab(gauge);
    int lit = 0;
    for (int s = 0; s < gauge.Spots(); ++s) {
      const int x = 1 + s * (TMMLEDGauge::kSpotWidth + TMMLEDGauge::kSpotSpace);
      const QRgb p = Px(image, x, 5);
      EXPECT_EQ(Px(image, x + 1, 5), p);  // spots are two pixels wide
      EXPECT_EQ(Px(image, x + 2, 5), kBlack) << "the gap after spot " << s;
      if (p != unlit) {
        EXPECT_EQ(lit, s) << "lit spots are contiguous from the left";
        ++lit;
      }
    }
    EXPECT_EQ(lit, c.litSpots) << "position " << c.position;
  }
}

}  // namespace
