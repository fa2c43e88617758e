/*
 * Paints a caption cell by cell from dot patterns built into the code, one filled square per lit
 * dot, so no system font is involved. Caption and cell count are independent: text beyond the last
 * cell is not drawn, and cells beyond the text stay empty. The setters ignore an unchanged value
 * and otherwise ask for a repaint; a new cell count also resizes the widget.
 */
#include "widgets/bitmap_label.h"

#include <array>

namespace {

// 5 × 7 glyphs, one string per row, '#' lit.
using Glyph = std::array<const char*, 7>;

// The tables are static, so the returned pointer stays valid. A space gives null too, which Render
// takes as an empty cell.
const Glyph* GlyphOf(QChar c) {
  static const std::array<Glyph, 10> digits = {{
      {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
      {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
      {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
      {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
      {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
      {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
      {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
      {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
      {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
      {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
  }};
  static const Glyph colon = {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "};
  static const Glyph dot = {"     ", "     ", "     ", "     ", "     ", "  #  ", "  #  "};
  static const Glyph minus = {"     ", "     ", "     ", " ### ", "     ", "     ", "     "};
  if (c >= u'0' && c <= u'9') return &digits[static_cast<size_t>(c.unicode() - u'0')];
  if (c == u':') return &colon;
  if (c == u'.') return &dot;
  if (c == u'-') return &minus;
  return nullptr;
}

}  // namespace

TMMBitmapLabel::TMMBitmapLabel(QWidget* parent) : TMMSkinned(parent) {
  resize(sizeHint());
}

void TMMBitmapLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  // Read before the assignment, because AccessibleValue() returns caption_ itself.
  const QString before = AccessibleValue();
  caption_ = caption;
  update();
  skin::AnnounceChange(this, before);
}

void TMMBitmapLabel::SetNumChars(int n) {
  n = qMax(1, n);
  if (n == numChars_) return;
  numChars_ = n;
  updateGeometry();
  resize(sizeHint());
  update();
}

void TMMBitmapLabel::SetFontColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QSize TMMBitmapLabel::sizeHint() const {
  return {numChars_ * kCellWidth, kCellHeight};
}

void TMMBitmapLabel::Render(QPainter& p) const {
  const QColor color = isEnabled() ? color_ : skin::kDisabled;
  for (int cell = 0; cell < numChars_ && cell < caption_.size(); ++cell) {
    const Glyph* glyph = GlyphOf(caption_[cell]);
    if (!glyph) continue;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 5; ++x) {
        if ((*glyph)[static_cast<size_t>(y)][x] == '#') {
          // Cell 2, column 4 lands at x = 2 * 6 + 4 = 16; x = 17 stays clear as the gap. Rows 1 to
          // 7 of the 9 are used.
          p.fillRect(cell * kCellWidth + x, 1 + y, 1, 1, color);
        }
      }
    }
  }
}
