/*
 * Builds a fixed-size window of skinned controls for the sound effects and keeps it in step with a
 * DspPanel, which holds the state. User input travels from a widget's signal to a panel call; in
 * the other direction ControlChanged reads the current value from the panel and puts it into the
 * widget. The Build functions fill the widget arrays that ControlChanged indexes, so they have to
 * run before the form is registered with SetView. The panel timer runs from the time the form is
 * shown until it is hidden. Dialogs and a helper for long work complete the view.
 */
#include "dsp/qt/dsp_form.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <exception>
#include <thread>

#include "platform/app_error.h"
#include "platform/data_dir.h"
#include "widgets/bitmap_button.h"
#include "widgets/caption_label.h"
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

constexpr const char* kPresetFilter = "Gildmark 1.0 Presets (*.dsp)";
constexpr const char* kPluginFilter = "Winamp Plugins (*.so)";

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// toStdString gives UTF-8, and on POSIX systems a path keeps those bytes unchanged.
std::filesystem::path Path(const QString& s) {
  return std::filesystem::path(s.toStdString());
}

// A group's etched frame with its caption set into the top edge, drawn on the wallpaper.
class TDspGroup : public skin::TMMSkinned<QWidget> {
 public:
  TDspGroup(const QString& caption, QWidget* parent) : TMMSkinned(parent), caption_(caption) {
    // The caption is only painted, so without this name a screen reader would have nothing to read
    // for the group.
    setAccessibleName(caption);
  }

 protected:
  void Render(QPainter& p) const override {
    const QFont font = skin::PixelFont(9, true);
    // The top edge is drawn in two pieces to leave a gap for the caption: a short stub at the
    // left, then the rest from here. A caption 60 pixels wide, with 6 before it and 3 after, lets
    // the line resume at x = 69.
    const int captionEnd = 6 + QFontMetrics(font).horizontalAdvance(caption_) + 3;
    const int top = 5;
    // The frame starts 5 pixels down so that its top edge runs through the middle of the 11-pixel
    // caption line. Two pixels are kept free at the right and bottom because the light pass is
    // shifted by one.
    const QRect r = rect().adjusted(0, top, -2, -2);
    const auto frame = [&](const QColor& color, int o) {
      p.setPen(color);
      p.drawLine(r.left() + o, r.top() + o, r.left() + 3 + o, r.top() + o);
      p.drawLine(captionEnd + o, r.top() + o, r.right() + o, r.top() + o);
      p.drawLine(r.left() + o, r.top() + o, r.left() + o, r.bottom() + o);
      p.drawLine(r.left() + o, r.bottom() + o, r.right() + o, r.bottom() + o);
      p.drawLine(r.right() + o, r.top() + o, r.right() + o, r.bottom() + o);
    };
    // The order of the passes makes the etched look: light lines one pixel down and right first,
    // then the shadow lines over them where the two cross.
    frame(skin::kLight, 1);
    frame(skin::kShadow, 0);
    p.setFont(font);
    p.setPen(skin::kGlyph);
    p.drawText(QRect(6, 0, width() - 8, 11), Qt::AlignLeft | Qt::AlignVCenter, caption_);
  }

 private:
  QString caption_;
};

// The master volume's scale: eleven ticks along the slider's travel.
class TDspTicks : public skin::TMMSkinned<QWidget> {
 public:
  using TMMSkinned::TMMSkinned;

 protected:
  void Render(QPainter& p) const override {
    p.setPen(skin::kDark);
    // The thumb's centre travels from 7 pixels below the top to 7 above the bottom.
    const int first = 7, travel = height() - 15;
    for (int i = 0; i <= 10; ++i) {
      // Adding 5 before dividing by 10 rounds to the nearest pixel. At a height of 76 the travel
      // is 61, so ticks 0, 5 and 10 fall at y = 7, 38 and 68; these three are drawn over the full
      // width, the others two pixels shorter.
      const int y = first + (travel * i + 5) / 10;
      p.drawLine(0, y, i % 5 == 0 ? width() - 1 : width() - 3, y);
    }
  }
};

}  // namespace

// A sunken static text (a plug-in's description), cut to its width.
class TDspSunkenText : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
 public:
  using TMMSkinned::TMMSkinned;

  void SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The tooltip carries the whole text, since Render may show it shortened.
    setToolTip(text);
    update();
  }
  QString Text() const { return text_; }

  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  QString AccessibleValue() const override { return text_; }

 protected:
  void Render(QPainter& p) const override {
    skin::DrawSunken(p, rect());
    const QFont font = skin::PixelFont(9);
    p.setFont(font);
    p.setPen(isEnabled() ? skin::kGlyph : skin::kDisabled);
    // The text is shortened to this inner width, measured with the font it is painted in, so a
    // long description ends in an ellipsis instead of being clipped at the sunken edge.
    const QRect inside = rect().adjusted(4, 0, -3, 0);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(text_, Qt::ElideRight, inside.width()));
  }

 private:
  QString text_;
};

TDspForm::TDspForm(DspPanel& panel, bool resetWindowPos, QWidget* parent)
    : QWidget(parent, Qt::Window), panel_(panel) {
  setWindowTitle(tr("Digital Sound Processor"));
  setFixedSize(kDspFormWidth, kDspFormHeight);
  // Closing the main window ends the program even while the panel is shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  styler_ = new TMMWindowStyler(this);
  wall_ = new TMMWallpaper(this);
  wall_->setGeometry(rect());
  styler_->AddDragArea(wall_);
  styler_->OnDragStart = [this](QPoint p) { frame_.MouseDown({p.x(), p.y()}); };
  styler_->OnDragMove = [this](QPoint p) {
    // Without a screen the form's own size stands in for it. The frame_ object works out the
    // target from the pointer, the form's position and the screen size, and the form moves only
    // when it answers with one.
    const QSize screen = this->screen() ? this->screen()->size() : size();
    if (const auto to =
            frame_.MouseMove({p.x(), p.y()}, {x(), y()}, {screen.width(), screen.height()})) {
      move(to->X, to->Y);
    }
  };
  styler_->OnDragEnd = [this] { frame_.MouseUp(); };

  BuildTitleStrip();
  BuildEffects();
  BuildPhaser();
  BuildEqualizer();
  BuildSlots();
  BuildControl();
  BuildPopup();

  timer1_ = new QTimer(this);
  timer1_->setInterval(kTimer1IntervalMs);
  connect(timer1_, &QTimer::timeout, this, [this] { panel_.Timer1Timer(); });

  // Everything shows the panel's state from here on, the preset applied at creation included.
  panel_.SetView(this);
  // Runs for every wheel, though only four have an LED label; for the others the Display case
  // finds no label and changes nothing.
  for (int i = 0; i < kDspWheelCount; ++i) {
    ControlChanged(DspControl::Wheel, i);
    ControlChanged(DspControl::Display, i);
  }
  for (int i = 0; i < kDspLightCount; ++i)
    ControlChanged(DspControl::Light, i);
  for (int i = 0; i < kEqBands; ++i)
    ControlChanged(DspControl::EqSlider, i);
  for (int i = 0; i < kDspSlots; ++i)
    ControlChanged(DspControl::Slot, i);
  ControlChanged(DspControl::Edits, 0);
  ControlChanged(DspControl::Gauges, 0);

  frame_.FormCreate(resetWindowPos);
  // Comes after the widgets exist and the view is set, so a change made in here can already be
  // shown.
  panel_.FormCreate();
}

TDspForm::~TDspForm() {
  // Detaches the view first, so the panel cannot call into a form whose widgets are being deleted.
  panel_.SetView(nullptr);
  // The controls go first: the mixer sliders are bound to the panel's models.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Runs a handler inside a Qt slot and turns a std::exception into an error display. Qt does not
// support exceptions passing through its signal delivery, so panel calls that may throw go through
// here. The handler runs at once, which is why callers may capture by reference in the inner
// lambda.
template <class F>
void TDspForm::Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception&) {
    ShowApplicationError(std::current_exception());
  }
}

// --- Building -------------------------------------------------------------------------------

QWidget* TDspForm::Group(const QString& caption, QRect r) {
  // The frame is a sibling of the controls drawn inside it, not their parent, so they all use
  // wallpaper coordinates. Qt stacks later siblings on top, so a group has to be created before
  // its controls. It also covers the wallpaper, hence its own registration as a drag area.
  auto* group = new TDspGroup(caption, wall_);
  group->setGeometry(r);
  styler_->AddDragArea(group);
  return group;
}

TMMSpinWheel* TDspForm::PlaceWheel(DspWheel wheel, Qt::Orientation orientation, QRect r,
                                   const QString& name) {
  auto* w = new TMMSpinWheel(orientation, wall_);
  const DspWheelRange range = WheelRange(wheel);
  w->setRange(range.min, range.max);
  w->SetStep(range.step);
  // Needs the range set first, because QAbstractSlider limits a value to the range it has at that
  // moment. It also precedes the connect below, so the starting value is not sent back to the
  // panel as if the user had turned the wheel.
  w->setValue(panel_.Wheel(wheel));
  w->setGeometry(r);
  w->setAccessibleName(name);
  w->setToolTip(name);
  w->setFocusPolicy(Qt::StrongFocus);
  connect(w, &QAbstractSlider::valueChanged, this,
          [this, wheel](int value) { panel_.SetWheel(wheel, value); });
  wheels_[static_cast<size_t>(wheel)] = w;
  return w;
}

TMMLEDLight* TDspForm::PlaceLight(DspLight light, QPoint at, const QString& hint) {
  auto* l = new TMMLEDLight(wall_);
  l->move(at);
  l->resize(l->sizeHint());
  l->setAccessibleName(hint);
  l->setToolTip(hint);
  // The click is only passed on; the lit state is set from the panel's answer in ControlChanged,
  // so the panel can refuse or alter the switch.
  connect(l, &QAbstractButton::clicked, this, [this, light] { panel_.LightClick(light); });
  lights_[static_cast<size_t>(light)] = l;
  return l;
}

namespace {

TMMLEDLabel* LedText(QWidget* parent, int chars, QPoint at, const QString& name) {
  auto* label = new TMMLEDLabel(parent);
  label->SetNumChars(chars);
  label->move(at);
  label->resize(label->sizeHint());
  label->setAccessibleName(name);
  return label;
}

TMMCaptionLabel* Caption(QWidget* parent, const QString& text, QPoint at) {
  auto* label = new TMMCaptionLabel(text, parent);
  label->move(at);
  label->resize(label->sizeHint());
  return label;
}

}  // namespace

void TDspForm::BuildTitleStrip() {
  auto* strip = new TMMTitleStrip(wall_);
  strip->setGeometry(0, 0, kDspFormWidth, 21);
  strip->SetCaption({}, QStringLiteral("Zubrano Gildmark Edition -"),
                    QStringLiteral("Digital Sound Processor v1.3"));
  styler_->AddDragArea(strip);
  closeBtn_ = new TMMBitmapButton(TMMGlyph::Close, strip);
  closeBtn_->setGeometry(kDspFormWidth - 25, 4, 21, 13);
  closeBtn_->setFocusPolicy(Qt::TabFocus);
  closeBtn_->setToolTip(tr("Hides the Digital Effects Processor Window"));
  // closeBtnClick: hidden, "DspVisible" stays as it is.
  connect(closeBtn_, &QAbstractButton::clicked, this, &QWidget::hide);
}

void TDspForm::BuildEffects() {
  Group(tr("Preamplification"), QRect(4, 24, 100, 96));
  PlaceWheel(DspWheel::PreampWheel, Qt::Vertical, QRect(14, 42, 14, 68), "Preamp");
  preampDisplay_ = LedText(wall_, 4, {38, 52}, tr("Preamp, percent"));
  PlaceLight(DspLight::PreampCheckbox, {38, 76}, tr("Enable/Disable the Preamp"));

  Group(tr("Pitch Shifter"), QRect(108, 24, 84, 96));
  PlaceWheel(DspWheel::PitchWheel, Qt::Vertical, QRect(118, 42, 14, 68), "Pitch");
  pitchDisplay_ = LedText(wall_, 3, {142, 52}, tr("Pitch, percent"));
  PlaceLight(DspLight::PitchCheck, {142, 76}, tr("Enable/Disable the Pitch Shifter"));

  Group(tr("Delay"), QRect(196, 24, 140, 96));
  Caption(wall_, tr("Left"), {206, 38});
  PlaceWheel(DspWheel::dLeftWheel, Qt::Vertical, QRect(206, 52, 14, 58), "Delay left");
  dLeft_ = LedText(wall_, 3, {226, 62}, tr("Delay left, ms"));
  Caption(wall_, tr("Right"), {268, 38});
  PlaceWheel(DspWheel::dRightWheel, Qt::Vertical, QRect(268, 52, 14, 58), "Delay right");
  dRight_ = LedText(wall_, 3, {288, 62}, tr("Delay right, ms"));
  PlaceLight(DspLight::DelayCheck, {226, 88}, tr("Enable/Disable the Delay"));

  Group(tr("Master"), QRect(340, 24, 106, 96));
  // Both sliders here are bound directly to models owned by the panel. That is why ControlChanged
  // has no case for them, and why they have to be deleted before those models.
  auto* volume = new TMMMixerSliderWidget(panel_.MasterVolume(), Qt::Vertical, wall_);
  volume->setGeometry(350, 38, 17, 76);
  volume->setAccessibleName(tr("Master volume"));
  volume->setToolTip(tr("Master volume"));
  auto* ticks = new TDspTicks(wall_);
  // Same top and height as the volume slider, so that the ticks line up with the travel of its
  // thumb. Moving or resizing one means changing the other.
  ticks->setGeometry(368, 38, 6, 76);
  Caption(wall_, tr("Balance"), {382, 58});
  auto* panner = new TMMMixerSliderWidget(panel_.Panner(), Qt::Horizontal, wall_);
  panner->SetThumb(TMMSlider::ThumbStyle::Bar);
  panner->setGeometry(380, 72, 60, 17);
  panner->setAccessibleName(tr("Balance"));
  panner->setToolTip(tr("Balance"));
  for (TMMMixerSliderWidget* s : {volume, panner}) {
    connect(s, &TMMMixerSliderWidget::Failed, this,
            [this](const QString& message) { ShowError(message.toStdString()); });
  }
}

void TDspForm::BuildPhaser() {
  Group(tr("Phase Shifter"), QRect(4, 124, 442, 72));
  struct Row {
    DspWheel wheel;
    DspEdit edit;
    const char* caption;
  };
  // The order matters: the loop puts the first three rows in the left column with whole-number
  // edits, and the last three in the right column with free text.
  const Row rows[] = {
      {DspWheel::DryMixWheel, DspEdit::edDryMix, "Dry Mix"},
      {DspWheel::WetMixWheel, DspEdit::edWetMix, "Wet Mix"},
      {DspWheel::FeedBackWheel, DspEdit::edFeedBack, "Feedback"},
      {DspWheel::SweepWheel, DspEdit::edSweep, "Sweep"},
      {DspWheel::ModRateWheel, DspEdit::edRate, "M. Rate"},
      {DspWheel::ModDepthWheel, DspEdit::edDepth, "M. Depth"},
  };
  for (int i = 0; i < 6; ++i) {
    const Row& row = rows[i];
    // Fills column by column: row 4 (M. Rate) lands at x = 206, y = 140 + 1 * 18 = 158.
    const int x = i < 3 ? 12 : 206;
    const int y = 140 + (i % 3) * 18;
    Caption(wall_, QString::fromLatin1(row.caption), {x, y + 2});
    PlaceWheel(row.wheel, Qt::Horizontal, QRect(x + 50, y, 80, 14),
               QString::fromLatin1(row.caption));
    auto* edit = new QLineEdit(wall_);
    edit->setGeometry(x + 136, y - 1, 44, 16);
    edit->setFont(skin::PixelFont(9));
    edit->setAccessibleName(QString::fromLatin1(row.caption));
    const bool integer = i < 3;
    // Whole-number edits take up to three characters and are validated as 0 to 100. The others
    // take up to six characters without a validator, so the panel has to cope with whatever text
    // arrives.
    edit->setMaxLength(integer ? 3 : 6);
    if (integer) edit->setValidator(new QIntValidator(0, 100, edit));
    const DspEdit which = row.edit;
    // textEdited fires only for typing, not for setText, so refreshing the edits from
    // ControlChanged does not echo back into the panel.
    connect(edit, &QLineEdit::textEdited, this,
            [this, which](const QString& text) { panel_.SetEditText(which, text.toStdString()); });
    // GeneralEditChange: leaving an edit (or Enter) moves the wheels to the edits.
    connect(edit, &QLineEdit::editingFinished, this, [this] { panel_.GeneralEditChange(); });
    edits_[static_cast<size_t>(row.edit)] = edit;
  }
  PlaceLight(DspLight::PhaseShifterCheck, {424, 140}, tr("Enable/Disable the Phase Shifter"));
}

void TDspForm::BuildEqualizer() {
  Group(tr("Graphic Equalizer"), QRect(4, 198, 442, 104));
  const char* bands[kEqBands] = {"400 Hz", "1 Khz",  "3 Khz",  "4 Khz",  "5 Khz",
                                 "8 Khz",  "12 Khz", "16 Khz", "18 Khz", "22 Khz"};
  for (int i = 0; i < kEqBands; ++i) {
    // Each band has a column 40 pixels wide: band 0 starts at x = 10, band 9 at x = 370. The
    // slider, gain display and caption are placed relative to it.
    const int x = 10 + 40 * i;
    auto* slider = new TMMSlider(Qt::Vertical, wall_);
    slider->setRange(-20, 20);
    slider->setPageStep(5);
    slider->setGeometry(x + 11, 212, 17, 60);
    slider->setAccessibleName(QString::fromLatin1(bands[i]));
    slider->setToolTip(QString::fromLatin1(bands[i]));
    // Sends the value to the panel only. The gain display is not wired to the slider; it follows
    // when ControlChanged handles the band, so both show what the panel holds.
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, i](int value) { panel_.SetEqSlider(i, value); });
    sliders_[static_cast<size_t>(i)] = slider;
    auto* gain = new TMMLEDPanel(wall_);
    gain->SetDigits(3);
    gain->move(x + 3, 274);
    gain->resize(gain->sizeHint());
    gain->setAccessibleName(tr("Gain, %1").arg(QString::fromLatin1(bands[i])));
    gains_[static_cast<size_t>(i)] = gain;
    auto* caption = new TMMCaptionLabel(QString::fromLatin1(bands[i]), wall_);
    caption->resize(caption->sizeHint());
    // Centres the caption in the column: a label 31 pixels wide is moved in by (39 - 31) / 2 = 4.
    // The resize has to come first, as the result depends on the final width.
    caption->move(x + (39 - caption->width()) / 2, 289);
  }
  PlaceLight(DspLight::EqCheck, {424, 212}, tr("Enable/Disable the Equalizer"));
}

void TDspForm::BuildSlots() {
  Group(tr("External Plugins"), QRect(4, 304, 290, 104));
  for (int k = 0; k < kDspSlots; ++k) {
    const int y = 320 + 21 * k;
    SlotRow& row = slotRows_[static_cast<size_t>(k)];
    Caption(wall_, QStringLiteral("DSP %1 :").arg(k + 1), {10, y + 3});
    auto* browse = new TMMBitmapButton(QStringLiteral("..."), wall_);
    browse->setGeometry(46, y + 1, 17, 15);
    browse->setAccessibleName(tr("Load a plugin into DSP %1").arg(k + 1));
    browse->setToolTip(browse->accessibleName());
    // The slot number is captured by value because the connection outlives this loop; a captured
    // reference to k would dangle.
    connect(browse, &QAbstractButton::clicked, this,
            [this, k] { Guarded([&] { panel_.DspBrowseClick(k); }); });
    row.name = new TDspSunkenText(wall_);
    row.name->setGeometry(66, y, 100, 17);
    row.name->setAccessibleName(QStringLiteral("DSP %1 plugin").arg(k + 1));
    row.module = new TMMTransparentButton({}, wall_);
    row.module->setGeometry(170, y + 1, 100, 15);
    row.module->setAccessibleName(QStringLiteral("DSP %1 module").arg(k + 1));
    row.menu = new TMMPopupMenu(QStringLiteral("DSP %1 modules").arg(k + 1), this);
    row.menu->SetWallpaper(true);
    connect(row.module, &QAbstractButton::clicked, this, [this, k] {
      SlotRow& r = slotRows_[static_cast<size_t>(k)];
      // ShowSlot fills this menu, and it leaves it empty for a slot without modules, so in that
      // case the click does nothing. The menu opens with its corner at the button's lower left.
      if (!r.menu->isEmpty()) r.menu->popup(r.module->mapToGlobal(QPoint(0, r.module->height())));
    });
    row.light = new TMMLEDLight(wall_);
    row.light->move(276, y + 2);
    row.light->resize(row.light->sizeHint());
    row.light->setAccessibleName(QStringLiteral("DSP %1 on").arg(k + 1));
    row.light->setToolTip(row.light->accessibleName());
    connect(row.light, &QAbstractButton::clicked, this,
            [this, k] { Guarded([&] { panel_.DspCheckClick(k); }); });
  }
}

void TDspForm::BuildControl() {
  Group(QStringLiteral("DSP Control"), QRect(298, 304, 72, 104));
  struct Button {
    const char* caption;
    const char* hint;
    // A pointer to a panel method lets one connect in the loop below serve all three buttons.
    void (DspPanel::*click)();
  };
  // QT_TR_NOOP only marks the literals for the translation tools; the lookup happens in the tr
  // calls of the loop, so a new row needs both.
  const Button buttons[] = {
      {QT_TR_NOOP("Reset DSP"), QT_TR_NOOP("resets all the effects"), &DspPanel::btnResetClick},
      {QT_TR_NOOP("Load DSP"), QT_TR_NOOP("Load an effect profile from the disc"),
       &DspPanel::btnLoadClick},
      {QT_TR_NOOP("Save DSP"), QT_TR_NOOP("Save to disc this effect profile"),
       &DspPanel::btnSaveClick},
  };
  for (int i = 0; i < 3; ++i) {
    auto* b = new TMMTransparentButton(tr(buttons[i].caption), wall_);
    b->setGeometry(305, 322 + 22 * i, 58, 15);
    b->setToolTip(tr(buttons[i].hint));
    b->setAccessibleName(tr(buttons[i].caption));
    // Copied out of the table because the lambda lives as long as the button, while the table is
    // gone when this function returns.
    const auto click = buttons[i].click;
    connect(b, &QAbstractButton::clicked, this,
            [this, click] { Guarded([&] { (panel_.*click)(); }); });
  }

  Group(tr("Performance"), QRect(374, 304, 72, 104));
  Caption(wall_, QStringLiteral("CPU"), {382, 322});
  // Both gauges get their positions from the Gauges case of ControlChanged; nothing is connected
  // to them here.
  cpu_ = new TMMLEDGauge(wall_);
  cpu_->setGeometry(382, 335, 56, 10);
  cpu_->setAccessibleName(QStringLiteral("CPU"));
  Caption(wall_, QStringLiteral("DSP"), {382, 356});
  dsp_ = new TMMLEDGauge(wall_);
  dsp_->setGeometry(382, 369, 56, 10);
  dsp_->setAccessibleName(QStringLiteral("DSP"));
}

void TDspForm::BuildPopup() {
  popup_ = new TMMPopupMenu(QStringLiteral("DSP"), this);
  popup_->SetWallpaper(true);
  popup_->addAction(tr("Reset Preamp"), this, [this] { panel_.ResetPreamp1Click(); });
  popup_->addAction(tr("Reset Pitch Shifter"), this, [this] { panel_.ResetPitchShifter1Click(); });
  popup_->addAction(tr("Reset Delay"), this, [this] { panel_.ResetDelay1Click(); });
  popup_->addAction(tr("Reset Frequency Shifter"), this,
                    [this] { panel_.ResetFrequencyShifter1Click(); });
  popup_->addAction(tr("Reset EQ"), this, [this] { panel_.ResetEQ1Click(); });
  popup_->addSeparator();
  popup_->addAction(tr("Hide Controller"), this, [this] {
    // Unlike the close button, this entry also records the window as not visible.
    hide();
    StoreDspVisible(false);
  });
}

// --- Window events --------------------------------------------------------------------------

void TDspForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored. They neither place the form nor touch the timer, and hideEvent has the same test, so
  // minimising leaves the timer running.
  if (event->spontaneous()) return;
  // Placed at the first show only; hiding and showing the form again keeps it where the user left
  // it.
  if (!placed_) {
    placed_ = true;
    const QSize screen = this->screen() ? this->screen()->size() : QSize(width(), height());
    // Without an anchor window this is a null rectangle, so the position is worked out from the
    // origin with a size of zero.
    const QRect main = anchor_ ? anchor_->frameGeometry() : QRect();
    const TPoint at = frame_.OpeningPosition({main.x(), main.y()}, {main.width(), main.height()},
                                             {screen.width(), screen.height()}, ScreenAreas());
    move(at.X, at.Y);
  }
  timer1_->start();
}

void TDspForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) timer1_->stop();
}

void TDspForm::contextMenuEvent(QContextMenuEvent* event) {
  popup_->popup(event->globalPos());
}

// --- DspPanelView ---------------------------------------------------------------------------

TMMLEDLabel* TDspForm::Display(DspWheel wheel) const {
  switch (wheel) {
    case DspWheel::PreampWheel:
      return preampDisplay_;
    case DspWheel::PitchWheel:
      return pitchDisplay_;
    case DspWheel::dLeftWheel:
      return dLeft_;
    case DspWheel::dRightWheel:
      return dRight_;
    // The phaser wheels have no LED label, their values being shown in the edits, so callers have
    // to check for null.
    default:
      return nullptr;
  }
}

// Copies one piece of panel state into its widget. The index means a wheel, light, band or slot
// depending on the control, and has to lie within that array; Edits and Gauges ignore it. Nothing
// is taken from the caller except what changed, so repeating a call is harmless.
void TDspForm::ControlChanged(DspControl control, int index) {
  switch (control) {
    case DspControl::Wheel: {
      const auto wheel = static_cast<DspWheel>(index);
      // A changed value makes the wheel emit valueChanged, which calls SetWheel with the value the
      // panel already holds. Setting an equal value emits nothing, and that is what ends the round
      // trip.
      wheels_[static_cast<size_t>(index)]->setValue(panel_.Wheel(wheel));
      break;
    }
    case DspControl::Display: {
      const auto wheel = static_cast<DspWheel>(index);
      const std::string* text = nullptr;
      if (wheel == DspWheel::PreampWheel) text = &panel_.PreampDisplay();
      if (wheel == DspWheel::PitchWheel) text = &panel_.PitchDisplay();
      if (wheel == DspWheel::dLeftWheel) text = &panel_.dLeft();
      if (wheel == DspWheel::dRightWheel) text = &panel_.dRight();
      // With three cells, "-5" becomes " -5"; a text longer than the cells is passed on whole, as
      // rightJustified does not cut it by default.
      if (TMMLEDLabel* label = Display(wheel); label && text) {
        // Right-aligned in its cells, as a number reads.
        label->SetCaption(Q(*text).rightJustified(label->NumChars()));
      }
      break;
    }
    case DspControl::Light:
      lights_[static_cast<size_t>(index)]->SetLit(panel_.Light(static_cast<DspLight>(index)));
      break;
    case DspControl::Edits:
      // All edits are refreshed together. Comparing first matters because setText moves the cursor
      // to the end, which would disturb someone typing in the middle.
      for (int i = 0; i < kDspEditCount; ++i) {
        const QString text = Q(panel_.EditText(static_cast<DspEdit>(i)));
        // The edit being typed into keeps its cursor.
        if (edits_[static_cast<size_t>(i)]->text() != text)
          edits_[static_cast<size_t>(i)]->setText(text);
      }
      break;
    case DspControl::EqSlider:
      sliders_[static_cast<size_t>(index)]->setValue(panel_.EqSlider(index));
      gains_[static_cast<size_t>(index)]->SetValue(panel_.EqSlider(index));
      break;
    case DspControl::Slot:
      ShowSlot(index);
      break;
    case DspControl::Gauges:
      cpu_->SetPosition(panel_.Cpu());
      dsp_->SetPosition(panel_.DspGauge());
      break;
  }
}

// Shows one plug-in slot and rebuilds its module menu from the panel's list. The entry at position
// i reports index i, so the menu has to be rebuilt whenever the list changes.
void TDspForm::ShowSlot(int slot) {
  const DspSlotState& state = panel_.Slot(slot);
  SlotRow& row = slotRows_[static_cast<size_t>(slot)];
  row.name->SetText(Q(state.name));
  row.module->setText(Q(state.module));
  row.module->setToolTip(Q(state.module));
  row.light->SetLit(state.light);
  // Clearing also deletes the actions the menu owns, and their connections with them, so old
  // entries cannot report stale indexes.
  row.menu->clear();
  for (size_t i = 0; i < state.modules.size(); ++i) {
    const QString caption = Q(state.modules[i]);
    const auto index = static_cast<int32_t>(i);
    row.menu->addAction(caption, this, [this, slot, index] {
      Guarded([&] { panel_.DspModuleClick(slot, index); });
    });
  }
  // The configure entry is added only when there are modules. An empty slot therefore keeps a
  // truly empty menu, which the module button tests for before opening it.
  if (!state.modules.empty()) {
    row.menu->addSeparator();
    row.menu->addAction(tr("Configure Plugin"), this,
                        [this, slot] { Guarded([&] { panel_.DspConfigureClick(slot); }); });
  }
}

// No is the default button and also what Escape gives, so only a deliberate Yes returns true.
bool TDspForm::Confirm(const std::string& text) {
  return QMessageBox::question(this, QApplication::applicationDisplayName(), Q(text),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TDspForm::ShowError(const std::string& text) {
  QMessageBox::critical(this, QApplication::applicationDisplayName(), Q(text));
}

void TDspForm::ShowMessage(const std::string& text) {
  // Built by hand because the static helpers such as information() bring their own icon, and this
  // box is to have none.
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), Q(text),
                  QMessageBox::Ok, this);
  box.exec();
}

std::optional<std::filesystem::path> TDspForm::ChoosePlugin() {
  const QString file =
      QFileDialog::getOpenFileName(this, tr("Choose a DSP Plugin"), Q(ProgramDir().string()),
                                   QString::fromLatin1(kPluginFilter));
  // An empty name means the dialog was cancelled; the caller gets no path and has to treat that as
  // no choice.
  if (file.isEmpty()) return std::nullopt;
  return Path(file);
}

// Runs work on a second thread while a nested event loop keeps the window painting, and returns
// only when the work has ended. The work must not touch widgets, since Qt allows that on the main
// thread only. Other events, timer ticks included, are still handled meanwhile, so panel code can
// be entered during the wait.
void TDspForm::RunBusy(const std::function<void()>& work) {
  // Disabling the form disables its controls too, so the user cannot start a second operation from
  // here while the nested loop runs.
  setEnabled(false);
  setCursor(Qt::BusyCursor);
  QEventLoop loop;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // An exception leaving the thread function would end the program, so it is stored and
      // carried over to the calling thread.
      error = std::current_exception();
    }
    // Queued on purpose: if the work ends before loop.exec() starts, the request waits in the
    // queue and stops the loop once it runs. A direct quit() at that moment would be lost and the
    // loop would never end.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Ends when the work has ended, or earlier when the program quits; either way the work is
  // waited for before anything it uses may go.
  loop.exec();
  // After the join the worker can no longer write to error or use the loop, so both may be read or
  // destroyed without a lock.
  worker.join();
  unsetCursor();
  setEnabled(true);
  // Rethrown only after the cursor and the controls are restored, so a failure does not leave the
  // form disabled. From here it reaches the caller on its own thread.
  if (error) std::rethrow_exception(error);
}

namespace {

// Shared by loading and saving; the accept mode decides title, file mode and suggested name. Being
// a free function it borrows TDspForm::tr, which keeps its texts in the form's translation
// context.
std::optional<std::filesystem::path> PresetDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
  const bool save = mode == QFileDialog::AcceptSave;
  QFileDialog dialog(parent,
                     save ? TDspForm::tr("Save a DSP Preset") : TDspForm::tr("Load a DSP Preset"),
                     Q(DataDir().string()), QString::fromLatin1(kPresetFilter));
  dialog.setAcceptMode(mode);
  // Saving accepts a name that does not exist yet, while loading insists on an existing file.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Typing "rock" without an extension gives "rock.dsp".
  dialog.setDefaultSuffix(QStringLiteral("dsp"));
  if (save) dialog.selectFile(QStringLiteral("Default.dsp"));
  // Cancelling and an empty selection both give no path, so front() below is reached only with at
  // least one file.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Path(dialog.selectedFiles().front());
}

}  // namespace

std::optional<std::filesystem::path> TDspForm::ChoosePresetToLoad() {
  return PresetDialog(this, QFileDialog::AcceptOpen);
}

std::optional<std::filesystem::path> TDspForm::ChoosePresetToSave() {
  return PresetDialog(this, QFileDialog::AcceptSave);
}
