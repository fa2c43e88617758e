/*
 * Paints a window's caption strip, moves a frameless window by its drag areas and lists the usable
 * area of each screen. The styler works as an event filter on the added areas: a left press stores
 * last_, a move goes to OnDragMove or shifts the window by the distance from last_, and the left
 * release ends the drag. Strip and styler share no state; a strip drags the window only once it is
 * passed to AddDragArea.
 */
#include "widgets/window_styler.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

TMMTitleStrip::TMMTitleStrip(QWidget* parent) : TMMSkinned(parent) {
  resize(sizeHint());
}

void TMMTitleStrip::SetCaption(const QString& company, const QString& application,
                               const QString& caption) {
  if (company == company_ && application == application_ && caption == caption_) return;
  company_ = company;
  application_ = application;
  caption_ = caption;
  update();
}

QString TMMTitleStrip::Caption() const {
  QStringList parts;
  for (const QString* s : {&company_, &application_, &caption_}) {
    if (!s->isEmpty()) parts << *s;
  }
  return parts.join(u' ');
}

bool TMMTitleStrip::Active() const {
  return isActiveWindow();
}

void TMMTitleStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The background depends on Active(), which is read while painting, so a change of activation
  // needs a repaint.
  if (event->type() == QEvent::ActivationChange) update();
}

void TMMTitleStrip::Render(QPainter& p) const {
  const QRect r = rect();
  p.fillRect(r, Active() ? skin::kFace : skin::kSilver);
  skin::DrawRaised(p, r);
  // Company in grey, application in bold, the caption itself plain.
  int x = 5;
  const struct {
    const QString& text;
    bool bold;
    QColor color;
  } parts[] = {{company_, false, skin::kShadow},
               {application_, true, skin::kGlyph},
               {caption_, false, skin::kGlyph}};
  for (const auto& part : parts) {
    if (part.text.isEmpty()) continue;
    const QFont font = skin::PixelFont(9, part.bold);
    p.setFont(font);
    p.setPen(part.color);
    p.drawText(QRect(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, part.text);
    x += QFontMetrics(font).horizontalAdvance(part.text) + 4;
  }
}

TMMWindowStyler::TMMWindowStyler(QWidget* window) : QObject(window), window_(window) {
  // Changing the flags hides a window that is already shown, so it needs a show() afterwards.
  window_->setWindowFlag(Qt::FramelessWindowHint, true);
}

void TMMWindowStyler::AddDragArea(QWidget* area) {
  area->installEventFilter(this);
}

bool TMMWindowStyler::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      if (QGuiApplication::platformName().startsWith(u"wayland")) {
        if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
        // dragging_ stays false on this path, so none of the OnDrag handlers run and later moves
        // pass through to the area.
        return true;
      }
      dragging_ = true;
      last_ = e->globalPosition().toPoint();
      if (OnDragStart) OnDragStart(last_);
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      // Global coordinates are needed because the area moves along with the window, which would
      // shift local ones during the drag.
      const QPoint pos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (OnDragMove) {
        OnDragMove(pos);
      } else {
        // From last_ (100, 50) to (104, 47) the window moves by (4, -3).
        window_->move(window_->pos() + (pos - last_));
      }
      last_ = pos;
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!dragging_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      // Cleared before the handler runs, so Dragging() is already false inside OnDragEnd, while
      // OnDragStart sees it true.
      dragging_ = false;
      if (OnDragEnd) OnDragEnd();
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

std::vector<TScreenArea> ScreenAreas() {
  std::vector<TScreenArea> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->availableGeometry();
    areas.push_back({r.x(), r.y(), r.width(), r.height()});
  }
  return areas;
}
