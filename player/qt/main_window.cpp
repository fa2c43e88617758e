/*
 * Builds the player window from child widgets and carries traffic both ways. Clicks, drops and
 * menu picks go to the controller or the window commands, while height, staying on top and
 * dragging are decided by the frame object and applied here. Results come back through the
 * TPlayerView overrides, which set captions, tool tips, menus and enabled states. Order matters in
 * the constructor: the controller comes first because the level and spectrum views draw its
 * objects, then the widgets, then FormCreate. The destructor takes the views down before the
 * controller.
 */
#include "player/qt/main_window.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QUrl>

#include "platform/app_error.h"
#include "player/zub_options.h"
#include "widgets/bitmap_button.h"
#include "widgets/bitmap_label.h"
#include "widgets/caption_label.h"
#include "widgets/display_views.h"
#include "widgets/led_label.h"
#include "widgets/popup_menu.h"
#include "widgets/skin.h"
#include "widgets/window_styler.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A plain child widget does not paint its own background, so the colour goes into the palette's
// Window role and auto-fill is switched on to paint it.
QWidget* FilledPanel(QWidget* parent, QRect r, const QColor& color) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(r);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, color);
  panel->setPalette(pal);
  panel->setAutoFillBackground(true);
  return panel;
}

// The parts, sharing the wave-out driver the window keeps for listing the sound cards.
TPlayerParts WithDriver(TPlayerParts parts, std::shared_ptr<WaveOutDriver> driver) {
  parts.WaveDriver = std::move(driver);
  return parts;
}

// With TabFocus a button is reached by the Tab key but takes no focus when clicked. The accessible
// name matters most for the glyph buttons, which carry no text.
TMMBitmapButton* PlaceButton(TMMBitmapButton* b, QRect r, const QString& name) {
  b->setGeometry(r);
  b->setAccessibleName(name);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

}  // namespace

// Members are initialised in the order the header declares them, and this relies on it:
// waveDriver_ copies the driver out of `parts` before the controller's initialiser moves `parts`
// away, and commands_ needs an existing controller. The controller receives this window as its
// view while the labels are still null, and the Show methods use them unchecked, so the panels are
// built before FormCreate.
TMainWindow::TMainWindow(const TMainWindowOptions& options, TPlayerParts parts, QWidget* parent)
    : QWidget(parent),
      waveDriver_(parts.WaveDriver ? parts.WaveDriver : MakePulseWaveOutDriver()),
      controller_(
          std::make_unique<TPlayerController>(*this, WithDriver(std::move(parts), waveDriver_))),
      commands_(std::make_unique<TWindowCommands>(*controller_, *this)) {
  setWindowTitle(QStringLiteral("Zubrano Gildmark Edition"));
  styler_ = new TMMWindowStyler(this);
  setAcceptDrops(true);
  BuildTitleStrip();
  BuildBasePanel();
  BuildStyleMenu();
  trackMenu_ = new TMMPopupMenu(tr("Track Selection"), this);

  styler_->AddDragArea(strip_);
  styler_->AddDragArea(basePanel_);
  styler_->AddDragArea(level1_);
  styler_->AddDragArea(level2_);
  // Where the window goes is the frame's decision (kept on the primary screen, stored).
  styler_->OnDragStart = [this](QPoint p) { frame_.MouseDown({p.x(), p.y()}); };
  styler_->OnDragMove = [this](QPoint p) {
    // Without a screen the window's own size stands in, so the frame still gets a usable width and
    // height. When MouseMove returns no position, the window stays where it is.
    const QSize screen = this->screen() ? this->screen()->size() : QSize(width(), height());
    if (const auto to =
            frame_.MouseMove({p.x(), p.y()}, {x(), y()}, {screen.width(), screen.height()})) {
      move(to->X, to->Y);
    }
  };
  styler_->OnDragEnd = [this] { frame_.MouseUp(); };

  if (options.VirtualDrive) controller_->UseVirtualDrive();
  if (options.PlayWhenSeen) controller_->PlayOnceDiscIsSeen();
  controller_->FormCreate();
  frame_.FormCreate(options.Args);
  setFixedSize(kMainWindowWidth, frame_.Height());
  ApplyOnTop(frame_.OnTop());
  BuildWindowMenu();
  BuildTray();
  BuildHotKeys();
  WatchCloseWhileBlocked();
  // The tray hides the DSP panel's window and gives it back through the panel's own switches.
  commands_->SetDspPanel({[this] { return DspPanelVisible(); },
                          [this](bool visible) { SetDspPanelVisible(visible); }});
}

TMainWindow::~TMainWindow() {
  blockedClose_.reset();  // it refers to the close button
  // The views go before the controller whose displays they show.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  // Left to Qt, the children would be deleted in ~QWidget, after the members are gone, so widgets
  // and shortcuts are both removed by hand here.
  qDeleteAll(findChildren<QShortcut*>(Qt::FindDirectChildrenOnly));
  // The commands were built on *controller_, so they go first.
  commands_.reset();
  controller_.reset();
}

void TMainWindow::BuildTitleStrip() {
  auto* strip = new TMMTitleStrip(this);
  strip->setGeometry(0, 0, kMainWindowWidth, kTitleStripHeight);
  strip->setAccessibleName(QStringLiteral("Zubrano Gildmark Edition"));
  strip_ = strip;

  struct TransportButton {
    TPlayerControl control;
    TMMGlyph glyph;
    const char* name;
  };
  // Rows stand in screen order from left to right. The slot in buttons_ comes from the enum value
  // instead, so reordering rows moves the buttons without upsetting Button().
  const TransportButton transport[] = {
      {TPlayerControl::prev, TMMGlyph::Prev, QT_TR_NOOP("Previous Track")},
      {TPlayerControl::stop, TMMGlyph::Stop, QT_TR_NOOP("Stop")},
      {TPlayerControl::play, TMMGlyph::Play, QT_TR_NOOP("Play")},
      {TPlayerControl::pause, TMMGlyph::Pause, QT_TR_NOOP("Pause")},
      {TPlayerControl::next, TMMGlyph::Next, QT_TR_NOOP("Next Track")},
      {TPlayerControl::eject, TMMGlyph::Eject, QT_TR_NOOP("Eject Disc")},
  };
  // Buttons are 25 pixels wide and 26 apart, which leaves one pixel between them. The six start at
  // 4, 30, 56, 82, 108 and 134; the last ends at 159, just short of the level meters at 161. A
  // seventh button would run into them.
  int x = 4;
  for (const TransportButton& t : transport) {
    auto* b = PlaceButton(new TMMBitmapButton(t.glyph, strip), QRect(x, 4, 25, 13), tr(t.name));
    b->setToolTip(tr(t.name));
    // Copied for the lambda, because the table is local and gone by the time of a click.
    const TPlayerControl control = t.control;
    connect(b, &QAbstractButton::clicked, this, [this, control] { Transport(control); });
    buttons_[static_cast<size_t>(t.control)] = b;
    x += 26;
  }

  level1_ = new TMMLevelView(controller_->Level1(), strip);
  level1_->setGeometry(161, 4, 112, 6);
  level1_->setAccessibleName(tr("Left level"));
  level2_ = new TMMLevelView(controller_->Level2(), strip);
  level2_->setGeometry(161, 11, 112, 6);
  level2_->setAccessibleName(tr("Right level"));
  for (QWidget* level : {static_cast<QWidget*>(level1_), static_cast<QWidget*>(level2_)})
    level->installEventFilter(this);

  auto* toTray = PlaceButton(new TMMBitmapButton(TMMGlyph::ToTray, strip), QRect(279, 4, 21, 13),
                             tr("To tray"));
  auto* height = PlaceButton(new TMMBitmapButton(TMMGlyph::HeightToggle, strip),
                             QRect(301, 4, 21, 13), tr("Height"));
  auto* close = closeButton_ =
      PlaceButton(new TMMBitmapButton(TMMGlyph::Close, strip), QRect(323, 4, 21, 13), tr("Close"));
  toTray->setToolTip(tr("To tray"));
  connect(toTray, &QAbstractButton::clicked, this, [this] { commands_->MMBitmapButton7Click(); });
  connect(height, &QAbstractButton::clicked, this, [this] { ToggleHeight(); });
  // Goes through QWidget::close, so the button ends up in closeEvent and the controller's
  // FormClose runs.
  connect(close, &QAbstractButton::clicked, this, &QWidget::close);
}

void TMainWindow::BuildBasePanel() {
  basePanel_ = FilledPanel(this, QRect(0, kTitleStripHeight, kMainWindowWidth, kBasePanelHeight),
                           skin::kFace);
  QWidget* black = FilledPanel(basePanel_, QRect(4, 4, 340, 112), skin::kBlack);
  styler_->AddDragArea(black);
  // The panel's menu is the window menu; the display and the spectrum have their own.
  basePanel_->installEventFilter(this);

  trk_ = new TMMLEDLabel(black);
  trk_->SetNumChars(2);
  trk_->SetCaption(QStringLiteral("00"));
  trk_->move(6, 6);
  trk_->resize(trk_->sizeHint());
  trk_->setAccessibleName(tr("Track number"));
  display_ = new TMMLEDLabel(black);
  display_->SetNumChars(kDisplayChars);
  display_->move(38, 6);
  display_->resize(display_->sizeHint());
  display_->setAccessibleName(tr("Display"));
  display_->installEventFilter(this);

  spectrum_ = new TMMSpectrumView(controller_->Spectrum(), black);
  spectrum_->setGeometry(5, 21, 331, 73);
  spectrum_->setAccessibleName(tr("Spectrum"));
  controller_->Spectrum().OnClick = [this](TMMSpectrum&) { controller_->SpectrumClick(); };
  spectrum_->installEventFilter(this);

  // The time strip along the bottom of the black panel: caption, value, caption, value...
  struct Time {
    const char* caption;
    // Address of the member that receives the new label, which lets one loop fill all four fields.
    TMMBitmapLabel** label;
    int chars;
    const char* initial;
  };
  const Time times[] = {{QT_TR_NOOP("Play Time:"), &playtime_, 5, "00:00"},
                        {QT_TR_NOOP("Track Time:"), &tracktime_, 5, "00:00"},
                        {QT_TR_NOOP("Disc Time:"), &disctime_, 5, "00:00"},
                        {QT_TR_NOOP("Track Count: "), &tc_, 2, "00"}};
  // The strip is tight: one pixel between a caption and its value, three before the next caption.
  int x = 4;
  for (const Time& t : times) {
    auto* caption = new TMMCaptionLabel(tr(t.caption), black);
    caption->SetFontColor(skin::kAqua);
    // Sized before anything is placed, since x advances by the caption's width and the value is
    // centred on the caption's height. A caption 13 pixels high beside a value 9 high, for
    // example, puts the value at 97 + 2 = 99.
    caption->resize(caption->sizeHint());
    caption->move(x, 97);
    x += caption->width() + 1;
    auto* value = new TMMBitmapLabel(black);
    value->SetNumChars(t.chars);
    value->SetCaption(Q(t.initial));
    value->resize(value->sizeHint());
    value->move(x, 97 + (caption->height() - value->height()) / 2);
    // The caption is translated with its punctuation and then cleaned for screen readers: "Track
    // Count: " becomes "Track Count".
    value->setAccessibleName(tr(t.caption).remove(u':').trimmed());
    *t.label = value;
    x += value->width() + 3;
  }

  struct Push {
    const char* caption;
    QRect r;
    std::function<void()> click;
  };
  // The CDDB command runs inside Guarded, so an error it raises reaches the application's error
  // box rather than leaving the click handler. "Properties" goes through Transport like the
  // buttons of the title strip.
  const Push pushes[] = {
      {QT_TR_NOOP("Vis Style"), {6, 119, 57, 19}, [this] { controller_->MMBitmapButton4Click(); }},
      {QT_TR_NOOP("CDDB"),
       {67, 119, 57, 19},
       [this] { Guarded([this] { commands_->CddbBtnClick(); }); }},
      {QT_TR_NOOP("Properties"),
       {127, 119, 57, 19},
       [this] { Transport(TPlayerControl::properties); }},
      {QT_TR_NOOP("About"), {284, 119, 57, 19}, [this] { commands_->MMBitmapButton3Click(); }},
      {QT_TR_NOOP("DSP"), {284, 142, 57, 19}, [this] { MMBitmapButton1Click(); }}};
  for (const Push& p : pushes) {
    auto* b = PlaceButton(new TMMBitmapButton(tr(p.caption), basePanel_), p.r, tr(p.caption));
    // The object name is the untranslated caption, so the findChild lookups below work in every
    // language. Renaming "Properties" or "DSP" in the table means changing its lookup too: a
    // missed "DSP" would leave dspButton_ null just before it is used.
    b->setObjectName(Q(p.caption));
    connect(b, &QAbstractButton::clicked, this, p.click);
  }
  // Entered in buttons_ so that EnableControl reaches it like the transport buttons.
  buttons_[static_cast<size_t>(TPlayerControl::properties)] =
      basePanel_->findChild<TMMBitmapButton*>(QStringLiteral("Properties"));
  // The "DSP" button is on once the panel's window is there (SetDspPanel).
  dspButton_ = basePanel_->findChild<TMMBitmapButton*>(QStringLiteral("DSP"));
  dspButton_->setEnabled(false);
  auto* edition =
      new TMMCaptionLabel(QStringLiteral("ZUB (TM) Player - Gildmark Edition"), basePanel_);
  edition->resize(edition->sizeHint());
  edition->move(6, 141);
}

void TMainWindow::BuildStyleMenu() {
  styleMenu_ = new TMMPopupMenu(tr("Visualisation Style"), this);
  struct Item {
    const char* caption;
    void (TPlayerController::*click)();
  };
  const Item items[] = {{QT_TR_NOOP("Bars"), &TPlayerController::Bars1Click},
                        {QT_TR_NOOP("Dots"), &TPlayerController::Dots1Click},
                        {QT_TR_NOOP("Lines"), &TPlayerController::Lines1Click},
                        {QT_TR_NOOP("Peaks"), &TPlayerController::Peaks1Click},
                        {QT_TR_NOOP("Vertical Lines"), &TPlayerController::VerticalLines1Click},
                        {QT_TR_NOOP("Time Scroll"), &TPlayerController::TimeScroll1Click}};
  for (const Item& item : items) {
    // The member pointer is copied because the table does not outlive this method; controller_
    // itself is read at click time.
    const auto click = item.click;
    styleMenu_->addAction(tr(item.caption), this, [this, click] { (controller_.get()->*click)(); });
  }
  styleMenu_->addSeparator();
  disableVisualisation_ = styleMenu_->addAction(tr("Disable Visualisation"));
  disableVisualisation_->setCheckable(true);
  // Qt has already flipped the tick when `triggered` arrives. The handler then sets it from the
  // controller's state, so the menu shows what was decided and not merely what was clicked.
  // setChecked does not emit `triggered`, so this cannot loop.
  connect(disableVisualisation_, &QAction::triggered, this, [this] {
    controller_->DisableVisualisation2Click(isVisible());
    disableVisualisation_->setChecked(controller_->VisualisationDisabled());
  });
}

// Null for a control that has no button.
TMMBitmapButton* TMainWindow::Button(TPlayerControl control) const {
  return buttons_[static_cast<size_t>(control)];
}

// --- Window behaviour ---------------------------------------------------------------------

void TMainWindow::ToggleHeight() {
  // The constructor pinned the size with setFixedSize, so a plain resize would be held at the old
  // height; moving the fixed height changes both limits and the window with them.
  setFixedHeight(frame_.ToggleHeight());
}

void TMainWindow::ToggleOnTop() {
  ApplyOnTop(frame_.ToggleOnTop());
  // The tick is taken from the frame, so it stays right whichever way the toggle was called.
  onTopItem_->setChecked(frame_.OnTopChecked());
}

// Once the native window exists, an unchanged flag returns early and spares the window being
// hidden and shown again. Before that the flag is simply set: the window is not visible yet, so no
// show() follows.
void TMainWindow::ApplyOnTop(bool onTop) {
  if (testAttribute(Qt::WA_WState_Created) &&
      windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
    return;
  }
  // Must be read before setWindowFlag, which hides the window; afterwards the answer would be
  // false and the window would stay hidden.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a flag hides a shown window; the show that follows skips the rebuild.
  if (visible) show();
}

void TMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore from the task bar. Only
  // shows made by the program go on to the controller, the positioning and the commands.
  if (event->spontaneous()) return;
  controller_->FormShow(frame_.TakeSkipShowRebuild());
  // With no screen, QSize() passes -1 by -1 to the frame. An empty result from PositionOnShow
  // leaves the window where it is.
  const QSize screen = this->screen() ? this->screen()->size() : QSize();
  if (const auto at = frame_.PositionOnShow({screen.width(), screen.height()}, ScreenAreas()))
    move(at->X, at->Y);
  commands_->FormShow();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Runs on each close, before the event is accepted; nothing here refuses a close.
  controller_->FormClose();
  event->accept();
  // Closed from the tray icon's menu, the window is already hidden: closing it is then not the
  // last window closing, and the program has to be ended here.
  if (!isVisible()) QCoreApplication::quit();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL is accepted while dragging; whether it names a disc is only found out on the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  event->acceptProposedAction();
  // Only the first of several dropped items is used.
  const QUrl& url = urls.front();
  // A local URL becomes a decoded path, so "My%20Disc.cue" ends as "My Disc.cue". Other schemes
  // stay complete URLs with their percent codes, for ResolveDisc to interpret.
  const std::string given =
      (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)).toStdString();
  TDiscSource disc;
  std::string error;
  // The two steps share `error`: if resolving fails, OpenDisc is not called, and the box shows the
  // text of the step that failed. The `true` asks for playback.
  if (!ResolveDisc(given, false, disc, error) ||
      !controller_->OpenDisc(disc.Path, disc.Device, true, error))
    ShowMessageBox("zub", error);
}

// Handles context-menu events and passes the others on. Such an event, when a child ignores it,
// travels up to its parent, so the filter on basePanel_ also serves widgets inside it that have no
// filter of their own. The global position stays valid whichever widget was hit.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu) return QWidget::eventFilter(watched, event);
  const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
  // The spectrum's own menu is the style menu; the display and the level meters show the tracks;
  // the rest of the panel shows the window menu.
  if (watched == spectrum_) {
    styleMenu_->popup(at);
  } else if (watched == basePanel_) {
    windowMenu_->popup(at);
  } else if (!trackMenu_->isEmpty()) {
    trackMenu_->popup(at);
  }
  // Consumed even when the track list is empty and no menu opened; otherwise the event would climb
  // to basePanel_ and bring up the window menu instead.
  return true;
}

// --- TPlayerView --------------------------------------------------------------------------

void TMainWindow::ShowDisplay(const TDisplayText& text) {
  display_->SetCaption(Q(text.Caption));
  display_->SetAutoScroll(text.AutoScroll);  // resets the step
  display_->SetCurrentStep(text.CurrentStep);
}

int32_t TMainWindow::DisplayStep() const {
  return display_->CurrentStep();
}

void TMainWindow::ShowLevelHints(const std::string& text) {
  level1_->setToolTip(Q(text));
  level2_->setToolTip(Q(text));
}

void TMainWindow::ShowTrackNumber(const std::string& text) {
  trk_->SetCaption(Q(text));
}

void TMainWindow::ShowPlayTime(const std::string& text) {
  playtime_->SetCaption(Q(text));
}

void TMainWindow::ShowTrackTime(const std::string& text) {
  tracktime_->SetCaption(Q(text));
}

void TMainWindow::ShowDiscTime(const std::string& text) {
  disctime_->SetCaption(Q(text));
}

void TMainWindow::ShowTrackCount(const std::string& text) {
  tc_->SetCaption(Q(text));
}

void TMainWindow::EnableControl(TPlayerControl control, bool enabled) {
  // Both arrays start out null and a control may lack a button or a menu item, so each is checked.
  // That also lets the controller call this before the window menu is built.
  if (TMMBitmapButton* b = Button(control)) b->setEnabled(enabled);
  if (QAction* item = menuItems_[static_cast<size_t>(control)]) item->setEnabled(enabled);
}

void TMainWindow::ShowTrackList(const std::vector<TTrackRow>& rows) {
  trackRows_ = rows;
}

void TMainWindow::ShowTrackMenu(const std::vector<TTrackMenuItem>& items) {
  // The menu is rebuilt from scratch, and clearing it drops the old items along with their
  // connections. A caption of "-" makes a separator and its tag is ignored. An empty list leaves
  // the menu empty, which eventFilter takes as a reason not to open it.
  trackMenu_->clear();
  for (const TTrackMenuItem& item : items) {
    if (item.Caption == "-") {
      trackMenu_->addSeparator();
      continue;
    }
    const int32_t tag = item.Tag;
    connect(trackMenu_->AddNameItem(Q(item.Caption)), &QAction::triggered, this,
            [this, tag] { controller_->TrackClicked(tag); });
  }
}

void TMainWindow::RunPendingMessages() {
  // repaint() draws at once, so the new text is visible before the queue is worked through.
  // processEvents() then delivers waiting clicks and timers, which can call back into the
  // controller before this returns; a caller must have its state in order first.
  display_->repaint();
  QCoreApplication::processEvents();
}

void TMainWindow::RepaintDisplay() {
  // Draws immediately without running the event queue, so unlike RunPendingMessages it lets no
  // queued click in between.
  display_->repaint();
}
