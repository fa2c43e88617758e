// TMMLEDLight: a round LED, lit or off, that the user clicks (the DSP panel's switches). A click
// only reports itself (clicked); the handler decides whether the light changes, so the light
// shows exactly what the handler set. Space clicks it from the keyboard.
#pragma once

#include <QAbstractButton>

#include "widgets/skin.h"

class TMMLEDLight : public skin::TMMSkinned<QAbstractButton> {
  Q_OBJECT

 public:
  explicit TMMLEDLight(QWidget* parent = nullptr);

  bool Lit() const { return isChecked(); }
  void SetLit(bool lit) { setChecked(lit); }

  QSize sizeHint() const override { return {13, 13}; }

 protected:
  void Render(QPainter& p) const override;
  // A click leaves the state to the handler.
  void nextCheckState() override {}
};
