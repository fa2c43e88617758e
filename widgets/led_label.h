// TMMLEDLabel: a line of LED characters, aqua on black, NumChars cells of 11 × 13 pixels (the
// main window's text display and track number).
//
// With AutoScroll on, the label advances CurrentStep (the index of the first character shown)
// by one every 100 ms and, after the last character, starts again at step 0; turning AutoScroll
// on or off resets CurrentStep to 0. The scrolling timer runs only while the label is shown.
// Setters ignore an unchanged value and repaint only on a change.
#pragma once

#include <QTimer>
#include <QWidget>
#include <string>

#include "widgets/skin.h"

class TMMLEDLabel : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  static constexpr int kScrollIntervalMs = 100;

  explicit TMMLEDLabel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  int NumChars() const { return numChars_; }
  // At least 1; the label's size follows (11 pixels a cell, 13 high).
  void SetNumChars(int n);
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool on);
  int CurrentStep() const { return step_; }
  void SetCurrentStep(int step);
  // One step of the scrolling (what the timer does every 100 ms).
  void AdvanceStep();
  // Whether the scrolling timer runs now.
  bool IsScrolling() const { return timer_.isActive(); }

  QSize sizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  QString AccessibleValue() const override { return caption_.trimmed(); }

 protected:
  void Render(QPainter& p) const override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void UpdateTimer();

  QString caption_;
  std::u32string chars_;  // the caption by code point: one cell each
  int numChars_ = 1;
  bool autoScroll_ = false;
  int step_ = 0;
  QTimer timer_;
};
