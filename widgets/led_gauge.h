// TMMLEDGauge: a horizontal LED bar for a percentage (the DSP panel's processor and DSP load).
// Inside a one-pixel sunken frame the bar is a row of spots two pixels wide with one pixel
// between them; Position (0..100, clamped) lights the first round(spots × Position / 100) of
// them, in aqua, then white above 70 % of the spots and red above 85 %. Unlit spots are dark.
#pragma once

#include <QWidget>

#include "widgets/skin.h"

class TMMLEDGauge : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  static constexpr int kSpotWidth = 2;
  static constexpr int kSpotSpace = 1;

  explicit TMMLEDGauge(QWidget* parent = nullptr);

  int Position() const { return position_; }
  void SetPosition(int percent);
  int Spots() const;
  int LitSpots() const;

  QSize sizeHint() const override { return {92, 10}; }

  QAccessible::Role AccessibleRole() const override { return QAccessible::ProgressBar; }
  QString AccessibleValue() const override { return QStringLiteral("%1 %").arg(position_); }
  std::optional<skin::AccessibleRange> AccessibleNumber() const override {
    return skin::AccessibleRange{double(position_), 0, 100};
  }

 protected:
  void Render(QPainter& p) const override;

 private:
  int position_ = 0;
};
