// What every skinned control shares: the palette, the pixel-art painting, the zoom, the
// accessibility hook and the small pixel font.
//
// Pixel art and zoom. A window and its controls live in logical pixels (the main window is
// 348 × 190 of them). Each control draws its picture into an image of its logical size
// (TMMSkinned::Render); the image is put on the screen through the window's one painter
// transform, Qt's device pixel ratio, with nearest-neighbour sampling. The programs make that
// ratio a whole number (ChooseZoom, before the application object exists), so a picture at 2×
// is the 1× picture with every pixel doubled, and controls placed side by side at 1× stay side
// by side at any factor.
//
// Accessibility. Buttons and sliders answer through Qt's own accessible interfaces (they derive
// from QAbstractButton and QAbstractSlider); the display controls implement
// TMMAccessibleControl, which gives their role, the text they show and, for a gauge, its number;
// screen readers read them through the text and value interfaces (widgets/accessible_display.cpp)
// and hear of a change through AnnounceChange.
//
// Threads: everything here runs on the main thread.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <optional>

namespace skin {

// The palette of the skin: LED aqua on black, and the grey faces of buttons and strips.
inline const QColor kBlack{0, 0, 0};
inline const QColor kAqua{0, 255, 255};
inline const QColor kAquaDim{0, 72, 72};
inline const QColor kWhite{255, 255, 255};
inline const QColor kRed{255, 0, 0};
inline const QColor kFace{200, 200, 196};      // button face, active title strip
inline const QColor kFaceHot{222, 222, 218};   // button face under the mouse
inline const QColor kFaceDown{176, 176, 172};  // pressed button face
inline const QColor kSilver{192, 192, 192};    // inactive title strip
inline const QColor kLight{255, 255, 255};     // bevel light
inline const QColor kShadow{128, 128, 128};    // bevel shadow
inline const QColor kDark{64, 64, 64};         // outer bevel shadow, glyphs
inline const QColor kGlyph{16, 16, 16};        // glyphs and captions
inline const QColor kDisabled{128, 128, 128};  // disabled glyphs and captions

// The font of captions in pixel art: small, without antialiasing, so it doubles cleanly.
QFont PixelFont(int pixelSize = 9, bool bold = false);

// The zoom: call before the QApplication is made. `userZoom` 1..3 fixes the factor; 0 takes the
// screen's device pixel ratio rounded to a whole number.
void ChooseZoom(int userZoom);

// Bevels as the classic desktop draws them, inside `r` (logical pixels).
void DrawRaised(QPainter& p, QRect r);
void DrawSunken(QPainter& p, QRect r);
// A one-pixel dotted focus frame inside `r`.
void DrawFocusFrame(QPainter& p, QRect r, const QColor& color);

// The mouse wheel moves `slider` by one single step per notch (120 eighths of a degree;
// finer wheels add up in `remainder`), up or away from the user meaning more.
void WheelSteps(QAbstractSlider& slider, QWheelEvent* event, int& remainder);

// A number shown within limits (a gauge's position).
struct AccessibleRange {
  double value = 0;
  double minimum = 0;
  double maximum = 0;
};

// A display control's role and shown text for assistive technology.
class TMMAccessibleControl {
 public:
  virtual ~TMMAccessibleControl() = default;
  virtual QAccessible::Role AccessibleRole() const = 0;
  virtual QString AccessibleValue() const = 0;
  // A control that shows a number within limits gives it through the value interface as well.
  virtual std::optional<AccessibleRange> AccessibleNumber() const { return std::nullopt; }
};

// Registers the accessible interface of the display controls with Qt (once per process; the
// skinned controls call it when they are made).
void InstallAccessibility();

// Tells assistive technology that what `control` (a TMMAccessibleControl) shows changed: its
// text, which was `before`, and its number, if it has one. A setter calls it after a change.
void AnnounceChange(QWidget* control, const QString& before);

// A control painted as pixel art. `Base` is QWidget, QAbstractButton or QAbstractSlider; the
// control implements Render, which paints in logical pixels onto a transparent image of the
// widget's size. The control asks for a repaint with update() when what it shows changes, and
// only then.
template <class Base>
class TMMSkinned : public Base {
 public:
  explicit TMMSkinned(QWidget* parent = nullptr) : Base(parent) { InstallAccessibility(); }

  // The control's picture as it is now, in logical pixels.
  QImage Picture() const {
    QImage image(this->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Render(p);
    return image;
  }

 protected:
  virtual void Render(QPainter& p) const = 0;

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(0, 0, Picture());
  }
};

}  // namespace skin
