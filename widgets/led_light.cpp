/*
 * Draws the lens row by row from a table of column spans, first the rim and then the body over it,
 * with the colours chosen from the checked and enabled states.
 */
#include "widgets/led_light.h"

#include <array>

namespace {

// A disc 9 pixels across: the first and last column of each row.
constexpr std::array<std::pair<int, int>, 9> kDisc = {
    {{3, 5}, {1, 7}, {1, 7}, {0, 8}, {0, 8}, {0, 8}, {1, 7}, {1, 7}, {3, 5}}};

}  // namespace

TMMLEDLight::TMMLEDLight(QWidget* parent) : TMMSkinned(parent) {
  // Needed for SetLit(): Qt ignores setChecked() on a button that is not checkable.
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  resize(sizeHint());
}

void TMMLEDLight::Render(QPainter& p) const {
  const bool enabled = isEnabled();
  const QColor rim = skin::kDark;
  QColor body = Lit() ? QColor(0, 230, 64) : QColor(0, 72, 24);
  if (!enabled) body = Lit() ? QColor(120, 150, 128) : QColor(96, 104, 98);
  const int ox = (width() - 9) / 2, oy = (height() - 9) / 2;
  for (int y = 0; y < 9; ++y) {
    const auto [x0, x1] = kDisc[static_cast<size_t>(y)];
    p.fillRect(ox + x0, oy + y, x1 - x0 + 1, 1, rim);
    // The body leaves one rim pixel at either end: row 1 has rim at x 1..7 and body at 2..6.
    if (y > 0 && y < 8) p.fillRect(ox + x0 + 1, oy + y, x1 - x0 - 1, 1, body);
  }
  // The glint of a lit lens.
  if (Lit() && enabled) p.fillRect(ox + 2, oy + 2, 2, 2, QColor(200, 255, 210));
  if (hasFocus()) skin::DrawFocusFrame(p, rect(), skin::kDark);
}
