// The frameless windows: TMMTitleStrip, the strip across the top of a window that shows its
// caption (up to three parts: company, application, caption) and holds its window buttons, and
// TMMWindowStyler, which takes the system frame away and lets the user drag the window by the
// title strip and by whatever other panels the window names.
//
// The strip is button-face grey while its window is active and silver while it is not.
//
// Dragging: a left-button press on a drag area starts a drag. Where the platform does not let
// a program place its windows (Wayland), the press hands the move to the compositor
// (QWindow::startSystemMove). Elsewhere the styler reports the drag in screen coordinates
// (OnDragStart, OnDragMove, OnDragEnd) to the window's logic, which decides where the window goes
// (keeping it on the screen, storing the position); without a handler the window simply follows
// the mouse. Other buttons pass through (context menus keep working).
#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/window_drag.h"
#include "widgets/skin.h"

// The areas windows may take on every screen (panels and docks left out), in the desktop's
// coordinates; where the window goes on opening is checked against these.
std::vector<TScreenArea> ScreenAreas();

class TMMTitleStrip : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  explicit TMMTitleStrip(QWidget* parent = nullptr);

  // The three parts of the caption; empty parts are left out.
  void SetCaption(const QString& company, const QString& application, const QString& caption);
  QString Caption() const;
  bool Active() const;

  QSize sizeHint() const override { return {348, 21}; }

  QAccessible::Role AccessibleRole() const override { return QAccessible::TitleBar; }
  QString AccessibleValue() const override { return Caption(); }

 protected:
  void Render(QPainter& p) const override;
  void changeEvent(QEvent* event) override;

 private:
  QString company_, application_, caption_;
};

class TMMWindowStyler : public QObject {
  Q_OBJECT

 public:
  // Makes `window` frameless; it drags by the areas added with AddDragArea.
  explicit TMMWindowStyler(QWidget* window);

  void AddDragArea(QWidget* area);
  bool Dragging() const { return dragging_; }

  std::function<void(QPoint globalPos)> OnDragStart;
  std::function<void(QPoint globalPos)> OnDragMove;
  std::function<void()> OnDragEnd;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  bool dragging_ = false;
  QPoint last_;
};
