/*
 * Builds one fixed-size window that shows the widgets side by side in their different states, at
 * pixel positions set by hand. The constructor binds the mixer controls, lays a wallpaper over the
 * whole window and sets the widgets on it, on a title strip or on black panels. The spectrum and
 * the two level meters are members of the window, and the views merely refer to them. Feed turns a
 * block number into synthetic stereo sound and passes it to those three. On destruction the
 * widgets have to go before the members they refer to.
 */
#include "widgets/gallery/gallery.h"

#include <QContextMenuEvent>
#include <cmath>
#include <numbers>

#include "vis/main_window_displays.h"
#include "widgets/bitmap_button.h"
#include "widgets/bitmap_label.h"
#include "widgets/caption_label.h"
#include "widgets/display_views.h"
#include "widgets/led_gauge.h"
#include "widgets/led_label.h"
#include "widgets/led_light.h"
#include "widgets/led_panel.h"
#include "widgets/mixer_slider.h"
#include "widgets/popup_menu.h"
#include "widgets/slider.h"
#include "widgets/spin_wheel.h"
#include "widgets/transparent_button.h"
#include "widgets/wallpaper.h"
#include "widgets/window_styler.h"

namespace {

// A black strip to set displays on.
QWidget* BlackPanel(QWidget* parent, QRect r) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(r);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::black);
  panel->setPalette(pal);
  // Without this a plain child widget does not paint its background, and the black palette would
  // have no visible effect.
  panel->setAutoFillBackground(true);
  return panel;
}

// Returns the widget in its own type, so a call can be chained or the result kept. An empty name
// leaves alone whatever accessible name the widget has already.
template <class W>
W* Put(W* widget, int x, int y, const QString& name = {}) {
  widget->move(x, y);
  if (!name.isEmpty()) widget->setAccessibleName(name);
  return widget;
}

}  // namespace

// block_ holds what Feed writes: 2048 stereo frames with left and right interleaved, 4096 samples.
TMMGallery::TMMGallery(PeakTimerService& peaks, std::shared_ptr<MixerService> mixer,
                       QWidget* parent)
    : QWidget(parent),
      spectrum_(&peaks),
      level1_(&peaks),
      level2_(&peaks),
      mixer_(std::make_unique<TMMWaveOutMixer>(std::move(mixer))),
      block_(2 * 2048) {
  setWindowTitle(QStringLiteral("Zubrano Widget Gallery"));
  setFixedSize(kWidth, kHeight);
  // Both controls are bound here, ahead of the mixer sliders built on them further down. The
  // addresses lead into the object mixer_ owns, so that object must not be replaced while they are
  // in use.
  masterVolume_.SetControl(&mixer_->VolumeControl);
  panner_.SetControl(&mixer_->PanControl);

  auto* wall = new TMMWallpaper(this);
  wall->setGeometry(0, 0, kWidth, kHeight);
  auto caption = [wall](const QString& text, int x, int y) {
    auto* label = new TMMCaptionLabel(text, wall);
    label->SetBold(true);
    label->move(x, y);
    return label;
  };

  // Title strip with the three window buttons.
  auto* strip = new TMMTitleStrip(wall);
  strip->setGeometry(0, 0, kWidth, 21);
  strip->SetCaption(QStringLiteral("Ferrowind Entertainment"), QStringLiteral("Zubrano -"),
                    QStringLiteral("Widget Gallery"));
  // The buttons are 21 wide and 22 apart, which leaves a one-pixel gap between them and four
  // pixels at the right edge.
  auto* toTray = Put(new TMMBitmapButton(TMMGlyph::ToTray, strip), kWidth - 69, 4);
  auto* height = Put(new TMMBitmapButton(TMMGlyph::HeightToggle, strip), kWidth - 47, 4);
  auto* close = Put(new TMMBitmapButton(TMMGlyph::Close, strip), kWidth - 25, 4);
  for (TMMBitmapButton* b : {toTray, height, close}) {
    // With TabFocus the keyboard reaches the buttons, but a mouse click does not move the focus to
    // them.
    b->resize(21, 13);
    b->setFocusPolicy(Qt::TabFocus);
  }
  toTray->setToolTip(QStringLiteral("Minimise"));
  height->setToolTip(QStringLiteral("Title strip only / full height"));
  close->setToolTip(QStringLiteral("Close the gallery"));
  connect(toTray, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  // The present height is the toggle's state: kHeight becomes 21, the strip's own height, and 21
  // becomes kHeight. It takes setFixedHeight because a plain resize would be held to the fixed
  // size. "this->" is needed, as the local button named height hides the method.
  connect(height, &QAbstractButton::clicked, this,
          [this] { setFixedHeight(this->height() == kHeight ? 21 : kHeight); });
  connect(close, &QAbstractButton::clicked, this, &QWidget::close);
  styler_ = new TMMWindowStyler(this);
  styler_->AddDragArea(strip);

  // LED text labels: plain, scrolling, outside the LED font, disabled.
  caption(QStringLiteral("LED text label"), 8, 26);
  auto* plain = Put(new TMMLEDLabel(wall), 8, 39, QStringLiteral("Display"));
  plain->SetNumChars(27);
  plain->SetCaption(QStringLiteral("DISC INSERTED"));
  scrolling_ = Put(new TMMLEDLabel(wall), 8, 54, QStringLiteral("Scrolling display"));
  scrolling_->SetNumChars(27);
  // 27 blanks, one for each cell, put a full display width of empty space ahead of the text.
  scrolling_->SetCaption(QString(27, u' ') +
                         QStringLiteral("THE ARTIST - A TITLE TOO LONG FOR THE DISPLAY"));
  scrolling_->SetAutoScroll(true);
  scrolling_->SetCurrentStep(20);
  auto* foreign = Put(new TMMLEDLabel(wall), 8, 69, QStringLiteral("Display, other scripts"));
  foreign->SetNumChars(27);
  foreign->SetCaption(QStringLiteral("МУЗЫКА ΩΜΕΓΑ ÄÖÜ ß ÇÃ"));
  auto* punctuation = Put(new TMMLEDLabel(wall), 8, 84, QStringLiteral("Display, disabled"));
  punctuation->SetNumChars(27);
  punctuation->SetCaption(QStringLiteral("#01 (A/B) 'X'. 12:34 - OK!"));
  punctuation->setEnabled(false);
  auto* track = Put(new TMMLEDLabel(wall), 8, 99, QStringLiteral("Track number"));
  track->SetNumChars(2);
  track->SetCaption(QStringLiteral("07"));
  plain->setToolTip(QStringLiteral("DISC INSERTED"));

  // LED number panels and gauges.
  caption(QStringLiteral("LED number panel"), 320, 26);
  // The last value takes four characters with its minus sign, as many as the digits set below.
  const int values[] = {0, 42, -100};
  for (int i = 0; i < 3; ++i) {
    auto* panel =
        Put(new TMMLEDPanel(wall), 320 + i * 49, 39, QStringLiteral("Number %1").arg(i + 1));
    panel->SetDigits(4);
    panel->SetValue(values[i]);
  }
  caption(QStringLiteral("LED gauge"), 320, 56);
  for (int i = 0; i < 3; ++i) {
    auto* gauge =
        Put(new TMMLEDGauge(wall), 320 + i * 76, 69, QStringLiteral("Gauge %1").arg(i + 1));
    gauge->resize(71, 10);
    gauge->SetPosition(i * 50);
  }
  auto* dimGauge = Put(new TMMLEDGauge(wall), 320, 83, QStringLiteral("Gauge, disabled"));
  dimGauge->resize(71, 10);
  dimGauge->SetPosition(60);
  dimGauge->setEnabled(false);

  // Bitmap labels on a black strip.
  caption(QStringLiteral("Bitmap label"), 400, 83);
  // Five cells of 6 make a label 30 wide, so at steps of 36 the labels start at 3, 39 and 75 and
  // the last ends at 105 of 110. The blank in " 5:09" keeps its colon in the same cell as the
  // others.
  QWidget* times = BlackPanel(wall, QRect(400, 96, 110, 13));
  const char* texts[] = {"00:00", "47:05", " 5:09"};
  for (int i = 0; i < 3; ++i) {
    auto* label = Put(new TMMBitmapLabel(times), 3 + i * 36, 2, QStringLiteral("Time"));
    label->SetCaption(QString::fromLatin1(texts[i]));
  }

  // Bitmap buttons: the transport glyphs, then every state.
  caption(QStringLiteral("Bitmap buttons"), 8, 116);
  const TMMGlyph transport[] = {TMMGlyph::Prev,  TMMGlyph::Stop, TMMGlyph::Play,
                                TMMGlyph::Pause, TMMGlyph::Next, TMMGlyph::Eject};
  for (int i = 0; i < 6; ++i) {
    auto* b = Put(new TMMBitmapButton(transport[i], wall), 8 + 26 * i, 129);
    // Put got no name here, so the tooltip repeats the one the button already carries.
    b->setToolTip(b->accessibleName());
  }
  const char* states[] = {"Normal", "Hover", "Pressed", "Disabled"};
  for (int i = 0; i < 4; ++i) {
    auto* text = Put(new TMMBitmapButton(QString::fromLatin1(states[i]), wall), 170 + 59 * i, 126);
    // Named explicitly, since four Play buttons would otherwise sound alike to a screen reader.
    auto* glyph = Put(new TMMBitmapButton(TMMGlyph::Play, wall), 186 + 59 * i, 148,
                      QStringLiteral("Play, %1").arg(QString::fromLatin1(states[i])));
    for (TMMBitmapButton* b : {text, glyph}) {
      // The looks are forced by hand. Qt normally sets WA_UnderMouse when the pointer enters and
      // clears it when it leaves, so the hover look lasts until a real pointer has passed over the
      // button. setDown shows the button pressed without emitting clicked. Index 0 is left as it
      // is.
      if (i == 1) b->setAttribute(Qt::WA_UnderMouse);
      if (i == 2) b->setDown(true);
      if (i == 3) b->setEnabled(false);
    }
  }
  auto* flat = Put(new TMMBitmapButton(QStringLiteral("&Flat"), wall), 406, 126);
  flat->SetFlat(true);
  auto* window = BlackPanel(wall, QRect(8, 146, 72, 17));
  Put(new TMMBitmapButton(TMMGlyph::ToTray, window), 2, 2)->resize(21, 13);
  Put(new TMMBitmapButton(TMMGlyph::HeightToggle, window), 25, 2)->resize(21, 13);
  Put(new TMMBitmapButton(TMMGlyph::Close, window), 48, 2)->resize(21, 13);

  // LED lights.
  caption(QStringLiteral("LED light"), 8, 170);
  // Together with the enabling below, this gives the four combinations in order: lit, unlit, lit
  // but disabled, unlit and disabled.
  const bool lit[] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    auto* light =
        Put(new TMMLEDLight(wall), 8 + 16 * i, 183, QStringLiteral("Light %1").arg(i + 1));
    light->SetLit(lit[i]);
    light->setEnabled(i < 2);
    // The light is also the connection's context object, so the lambda cannot run after the light
    // it captures is gone.
    connect(light, &QAbstractButton::clicked, light, [light] { light->SetLit(!light->Lit()); });
  }

  // Transparent buttons.
  caption(QStringLiteral("Transparent button"), 90, 170);
  const char* tstates[] = {"Normal", "Hover", "Disabled"};
  for (int i = 0; i < 3; ++i) {
    auto* b =
        Put(new TMMTransparentButton(QString::fromLatin1(tstates[i]), wall), 88 + 50 * i, 182);
    b->resize(48, 15);
    if (i == 1) b->setAttribute(Qt::WA_UnderMouse);
    if (i == 2) b->setEnabled(false);
  }

  // Spin wheels.
  caption(QStringLiteral("Spin wheel"), 250, 170);
  // Vertical wheels stand side by side and horizontal ones are stacked; the second of each is
  // disabled.
  for (int i = 0; i < 2; ++i) {
    auto* v = Put(new TMMSpinWheel(Qt::Vertical, wall), 250 + 18 * i, 183,
                  QStringLiteral("Wheel %1").arg(i + 1));
    v->setRange(0, 100);
    v->setValue(50);
    v->setEnabled(i == 0);
    auto* h = Put(new TMMSpinWheel(Qt::Horizontal, wall), 288, 183 + 20 * i,
                  QStringLiteral("Horizontal wheel %1").arg(i + 1));
    h->setRange(-50, 50);
    h->setValue(7);
    h->setEnabled(i == 0);
  }

  // Sliders: knob and bar thumbs, vertical equalizer bands, disabled; the mixer sliders.
  caption(QStringLiteral("Sliders"), 340, 170);
  auto* knob = Put(new TMMSlider(Qt::Horizontal, wall), 340, 183, QStringLiteral("Volume"));
  knob->setRange(0, 32);
  knob->setValue(24);
  auto* bar = Put(new TMMSlider(Qt::Horizontal, wall), 340, 202, QStringLiteral("Balance"));
  bar->SetThumb(TMMSlider::ThumbStyle::Bar);
  bar->setRange(0, 32);
  bar->setValue(16);
  auto* off = Put(new TMMSlider(Qt::Horizontal, wall), 340, 221, QStringLiteral("Off"));
  off->setRange(0, 32);
  off->setValue(8);
  off->setEnabled(false);
  for (int i = 0; i < 5; ++i) {
    auto* band = Put(new TMMSlider(Qt::Vertical, wall), 448 + 20 * i, 183,
                     QStringLiteral("Band %1").arg(i + 1));
    band->resize(17, 60);
    band->setRange(-20, 20);
    // Gives -16, -8, 0, 8 and 16, a rising line inside the range of -20 to 20; the last band is
    // disabled.
    band->setValue(-16 + 8 * i);
    band->setEnabled(i < 4);
  }
  caption(QStringLiteral("Mixer sliders"), 250, 230);
  // Unlike the sliders above, these get neither range nor value here, just the control each one
  // works on.
  auto* master = Put(new TMMMixerSliderWidget(masterVolume_, Qt::Horizontal, wall), 250, 243,
                     QStringLiteral("Master volume"));
  master->setToolTip(QStringLiteral("Master volume"));
  auto* balance = Put(new TMMMixerSliderWidget(panner_, Qt::Horizontal, wall), 250, 262,
                      QStringLiteral("Balance"));
  balance->SetThumb(TMMSlider::ThumbStyle::Bar);
  balance->setToolTip(QStringLiteral("Balance"));

  // The displays on the main window's black panel.
  caption(QStringLiteral("Spectrum and level meters"), 8, 230);
  QWidget* displays = BlackPanel(wall, QRect(8, 243, 235, 116));
  SetupMainWindowSpectrum(spectrum_);
  // Set after the setup call, so that this choice of style is the one that stands.
  spectrum_.SetKind(skBars);
  spectrum_.OnClick = [](TMMSpectrum& s) { ToggleSpectrumView(s); };
  SetupMainWindowLevel(level1_, chLeft);
  SetupMainWindowLevel(level2_, chRight);
  // The spectrum is shown narrower here than on the main window, so the gallery stays small.
  spectrum_.SetBounds(229, 73);
  // The bounds must be final by now: the view reads its size from the control when it is built and
  // again in the resize below, and later bounds would not resize it.
  auto* spectrumView = Put(new TMMSpectrumView(spectrum_, displays), 3, 3);
  spectrumView->resize(spectrumView->sizeHint());
  spectrumView->setToolTip(QStringLiteral("Click: logarithmic / linear view"));
  // Both views call themselves "Level" when built; the names given here tell the channels apart.
  auto* levelView1 = Put(new TMMLevelView(level1_, displays), 3, 82, QStringLiteral("Left level"));
  auto* levelView2 = Put(new TMMLevelView(level2_, displays), 3, 90, QStringLiteral("Right level"));
  for (TMMLevelView* v : {levelView1, levelView2}) {
    v->resize(v->sizeHint());
    v->setToolTip(QStringLiteral("DISC INSERTED"));
    styler_->AddDragArea(v);
  }
  auto* dim = new TMMCaptionLabel(QStringLiteral("ZUB (TM) Player - Gildmark Edition"), displays);
  dim->setAccessibleName(QStringLiteral("Edition"));
  dim->SetFontColor(skin::kAqua);
  dim->move(3, 100);

  menu_ = new TMMPopupMenu(QStringLiteral("Gallery"), this);
  menu_->SetWallpaper(true);
  for (const char* item : {"Bars", "Dots", "Lines", "Peaks", "Vertical Lines", "Time Scroll"}) {
    menu_->addAction(QString::fromLatin1(item));
  }
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Close"), this, &QWidget::close);
}

// Left to the QWidget base, the children would be deleted after this class's members, and the
// views would outlive the controls they hold by reference. Direct children are enough, since each
// deletes its own; a recursive list would delete the deeper ones twice.
TMMGallery::~TMMGallery() {
  // The controls go first: some of them are bound to the members below.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// The frame number is the sole clock: block 10 starts at 10 * 2048 / 44100, about 0.46 s.
// Consecutive numbers therefore continue the sine waves without a jump in phase, and the same
// number gives the same samples again.
void TMMGallery::Feed(int frame) {
  // A few partials whose loudness swells and fades, different in the two channels.
  const double t0 = frame * 2048.0 / 44100.0;
  for (size_t i = 0; i < 2048; ++i) {
    const double t = t0 + static_cast<double>(i) / 44100.0;
    double left = 0, right = 0;
    const double partials[] = {110, 220, 330, 440, 880, 1760, 3520, 7040};
    for (size_t k = 0; k < std::size(partials); ++k) {
      // Runs between 0 and 1 over about 9 s, shifted by k so the partials peak at different times.
      // It uses t0, not t, and so stays constant within a block.
      const double swell = 0.5 + 0.5 * std::sin(0.7 * t0 + static_cast<double>(k));
      const double v = swell / (1.0 + static_cast<double>(k)) *
                       std::sin(2.0 * std::numbers::pi * partials[k] * t);
      left += v;
      // Odd k, that is 220, 440, 1760 and 7040 Hz, are halved on the right.
      right += v * (k % 2 ? 0.5 : 1.0);
    }
    // The weights 1 + 1/2 + ... + 1/8 add up to about 2.72, so a sample stays within 9000 * 2.72,
    // about 24,500, and fits 16 bits. A factor much above 12,000 could overflow the cast.
    block_[2 * i] = static_cast<int16_t>(std::lround(9000.0 * left));
    block_[2 * i + 1] = static_cast<int16_t>(std::lround(9000.0 * right));
  }
  // All three get the same interleaved block as a bare pointer without a length, so its size has
  // to match what they read.
  spectrum_.ProcessPCMBlock(block_.data());
  level1_.ProcessPCMBlock(block_.data());
  level2_.ProcessPCMBlock(block_.data());
}

void TMMGallery::contextMenuEvent(QContextMenuEvent* event) {
  // popup returns at once with the menu still open, so the menu has to outlive this call; it is
  // built once and kept in a member. It expects screen coordinates, hence globalPos.
  menu_->popup(event->globalPos());
}
