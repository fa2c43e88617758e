/*
 * Paints a percentage as a row of spots, working out the number of spots from the current width at
 * each call, so a resized gauge needs no other update.
 */
#include "widgets/led_gauge.h"

TMMLEDGauge::TMMLEDGauge(QWidget* parent) : TMMSkinned(parent) {
  resize(sizeHint());
}

void TMMLEDGauge::SetPosition(int percent) {
  percent = qBound(0, percent, 100);
  if (percent == position_) return;
  const QString before = AccessibleValue();
  position_ = percent;
  update();
  skin::AnnounceChange(this, before);
}

// The last spot needs no gap after it, hence the added space: width 92 gives 91 / 3 = 30 spots.
int TMMLEDGauge::Spots() const {
  return qMax(0, (width() - 2 + kSpotSpace) / (kSpotWidth + kSpotSpace));
}

int TMMLEDGauge::LitSpots() const {
  return (Spots() * position_ + 50) / 100;
}

void TMMLEDGauge::Render(QPainter& p) const {
  const QRect r = rect();
  p.fillRect(r, skin::kBlack);
  skin::DrawSunken(p, r);
  const int spots = Spots(), lit = LitSpots();
  const bool enabled = isEnabled();
  for (int s = 0; s < spots; ++s) {
    QColor c = QColor(0, 48, 48);
    if (s < lit) {
      if (!enabled) {
        c = skin::kDisabled;
      } else {
        // With 30 spots, white starts at spot 21 and red at 25.
        c = s >= spots * 85 / 100 ? skin::kRed : s >= spots * 70 / 100 ? skin::kWhite : skin::kAqua;
      }
    }
    p.fillRect(1 + s * (kSpotWidth + kSpotSpace), 2, kSpotWidth, r.height() - 4, c);
  }
}
