// TMMBitmapButton: a push button drawn as pixel art, with a glyph of our own (the transport
// glyphs, the three window glyphs of the title strip) or a text caption. It shows four looks:
// normal, under the mouse, pressed, and disabled (an embossed grey glyph); a dotted frame marks
// keyboard focus. Space presses it; a "&" in the caption makes an Alt shortcut.
#pragma once

#include <QAbstractButton>

#include "widgets/skin.h"

enum class TMMGlyph {
  None,
  Prev,
  Stop,
  Play,
  Pause,
  Next,
  Eject,
  ToTray,        // the title strip: hide the window in the tray
  HeightToggle,  // the title strip: full height <-> title strip only
  Close,         // the title strip: close
};

class TMMBitmapButton : public skin::TMMSkinned<QAbstractButton> {
  Q_OBJECT

 public:
  explicit TMMBitmapButton(QWidget* parent = nullptr);
  TMMBitmapButton(TMMGlyph glyph, QWidget* parent);
  TMMBitmapButton(const QString& caption, QWidget* parent);

  TMMGlyph Glyph() const { return glyph_; }
  // Also names the button for assistive technology when it has no name of its own.
  void SetGlyph(TMMGlyph glyph);
  // A flat button shows its bevel only under the mouse and while pressed.
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);

  QSize sizeHint() const override;

 protected:
  void Render(QPainter& p) const override;

 private:
  TMMGlyph glyph_ = TMMGlyph::None;
  bool flat_ = false;
};

// Draws `glyph` centred in `r` (logical pixels).
void DrawGlyph(QPainter& p, QRect r, TMMGlyph glyph, const QColor& color);
