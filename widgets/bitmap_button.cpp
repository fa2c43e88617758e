/*
 * Draws a small push button that shows either a pixel glyph or a caption. The constructors and
 * setters store the content, and the size hint follows from whether there is a caption. Render
 * derives the face, edge and content offset from the enabled, pressed and hover states, then hands
 * glyphs to DrawGlyph, which builds them from filled rectangles around the centre.
 */
#include "widgets/bitmap_button.h"

namespace {

// Spoken names for buttons that have no caption.
const char* GlyphName(TMMGlyph glyph) {
  switch (glyph) {
    case TMMGlyph::None:
      return "";
    case TMMGlyph::Prev:
      return "Previous Track";
    case TMMGlyph::Stop:
      return "Stop";
    case TMMGlyph::Play:
      return "Play";
    case TMMGlyph::Pause:
      return "Pause";
    case TMMGlyph::Next:
      return "Next Track";
    case TMMGlyph::Eject:
      return "Eject Disc";
    case TMMGlyph::ToTray:
      return "To Tray";
    case TMMGlyph::HeightToggle:
      return "Toggle Height";
    case TMMGlyph::Close:
      return "Close";
  }
  return "";
}

// A triangle pointing right (dir 1) or left (dir -1), `h` rows high (odd), its flat side at x.
void Triangle(QPainter& p, int x, int top, int h, int dir, const QColor& c) {
  // Rows are drawn in pairs from the top and bottom towards the middle: 7 rows get lengths 1, 2,
  // 3, 4, 3, 2, 1.
  const int half = h / 2;
  for (int i = 0; i <= half; ++i) {
    const int len = i + 1;
    // A left-pointing row ends at x instead of starting there, so x is the flat side in both
    // directions.
    const int x0 = dir > 0 ? x : x - len + 1;
    p.fillRect(x0, top + i, len, 1, c);
    p.fillRect(x0, top + h - 1 - i, len, 1, c);
  }
}

}  // namespace

void DrawGlyph(QPainter& p, QRect r, TMMGlyph glyph, const QColor& c) {
  const int cx = r.left() + r.width() / 2;
  const int cy = r.top() + r.height() / 2;
  const int top = cy - 3;  // glyphs are 7 rows high
  switch (glyph) {
    case TMMGlyph::None:
      break;
    case TMMGlyph::Play:
      Triangle(p, cx - 2, top, 7, 1, c);
      break;
    case TMMGlyph::Pause:
      p.fillRect(cx - 3, top, 2, 7, c);
      p.fillRect(cx + 1, top, 2, 7, c);
      break;
    case TMMGlyph::Stop:
      p.fillRect(cx - 3, top + 1, 6, 6, c);
      break;
    case TMMGlyph::Prev:
      p.fillRect(cx - 4, top, 1, 7, c);
      // Each triangle is 4 columns wide, so flat sides 4 apart make the pair touch without
      // overlapping.
      Triangle(p, cx - 1, top, 7, -1, c);
      Triangle(p, cx + 3, top, 7, -1, c);
      break;
    case TMMGlyph::Next:
      Triangle(p, cx - 3, top, 7, 1, c);
      Triangle(p, cx + 1, top, 7, 1, c);
      p.fillRect(cx + 4, top, 1, 7, c);
      break;
    case TMMGlyph::Eject:
      // Rows of 1, 3, 5 and 7 pixels form the arrow; the row below stays empty to part it from the
      // bar.
      for (int i = 0; i < 4; ++i)
        p.fillRect(cx - i, top + i, 2 * i + 1, 1, c);
      p.fillRect(cx - 3, top + 5, 7, 2, c);
      break;
    case TMMGlyph::ToTray:
      p.fillRect(cx - 3, top + 5, 6, 2, c);
      break;
    case TMMGlyph::HeightToggle:
      // Two stacked window outlines: the strip above, the full window below.
      p.fillRect(cx - 2, top, 6, 2, c);
      p.fillRect(cx + 3, top, 1, 4, c);
      p.fillRect(cx - 4, top + 2, 6, 2, c);
      p.fillRect(cx - 4, top + 2, 1, 5, c);
      p.fillRect(cx + 1, top + 2, 1, 5, c);
      p.fillRect(cx - 4, top + 6, 6, 1, c);
      break;
    case TMMGlyph::Close:
      // Two diagonals, each two pixels wide, cross within 6 columns and 6 rows.
      for (int i = 0; i < 6; ++i) {
        p.fillRect(cx - 3 + i, top + i, 2, 1, c);
        p.fillRect(cx + 2 - i, top + i, 2, 1, c);
      }
      break;
  }
}

TMMBitmapButton::TMMBitmapButton(QWidget* parent) : TMMSkinned(parent) {
  // Makes Qt repaint when the pointer enters or leaves, which the hot look in Render depends on.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  resize(sizeHint());
}

TMMBitmapButton::TMMBitmapButton(TMMGlyph glyph, QWidget* parent) : TMMBitmapButton(parent) {
  SetGlyph(glyph);
  resize(sizeHint());
}

TMMBitmapButton::TMMBitmapButton(const QString& caption, QWidget* parent)
    : TMMBitmapButton(parent) {
  setText(caption);
  // Sized again because the delegated constructor ran without a caption and chose 25 by 13 instead
  // of 57 by 19.
  resize(sizeHint());
}

void TMMBitmapButton::SetGlyph(TMMGlyph glyph) {
  if (glyph == glyph_) return;
  glyph_ = glyph;
  // A name already set is kept, and a caption needs no substitute.
  if (accessibleName().isEmpty() && text().isEmpty()) {
    setAccessibleName(QString::fromLatin1(GlyphName(glyph)));
  }
  update();
}

void TMMBitmapButton::SetFlat(bool flat) {
  if (flat == flat_) return;
  flat_ = flat;
  update();
}

QSize TMMBitmapButton::sizeHint() const {
  return text().isEmpty() ? QSize(25, 13) : QSize(57, 19);
}

void TMMBitmapButton::Render(QPainter& p) const {
  const QRect r = rect();
  const bool enabled = isEnabled();
  // A disabled button shows neither the pressed nor the hover look, whatever the mouse does.
  const bool down = enabled && isDown();
  const bool hot = enabled && underMouse();
  p.fillRect(r, down ? skin::kFaceDown : hot ? skin::kFaceHot : skin::kFace);
  if (down) {
    skin::DrawSunken(p, r);
  } else if (!flat_ || hot) {
    skin::DrawRaised(p, r);
  }
  // The content moves one pixel down and right while pressed.
  const QRect content = r.adjusted(1, 1, -1, -1).translated(down ? 1 : 0, down ? 1 : 0);
  auto draw = [&](QRect at, const QColor& color) {
    // A glyph takes precedence over a caption when both are set.
    if (glyph_ != TMMGlyph::None) {
      DrawGlyph(p, at, glyph_, color);
    } else {
      p.setFont(skin::PixelFont(9));
      p.setPen(color);
      p.drawText(at, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
  };
  if (enabled) {
    draw(content, skin::kGlyph);
  } else {
    // The light copy, one pixel down and right, goes first so that the grey one covers it and
    // leaves only an engraved edge.
    draw(content.translated(1, 1), skin::kLight);
    draw(content, skin::kDisabled);
  }
  // Drawn last so that neither the face nor the content covers it.
  if (hasFocus()) skin::DrawFocusFrame(p, r.adjusted(2, 2, -3, -3), skin::kDark);
}
