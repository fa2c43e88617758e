// The main window's commands beyond the player: the window menu "ZUB 1.0", the tray icon, the
// nine hot keys, the About box, and the dialogs TWindowCommands runs through this window
// (preferences, CDDB query, entry editor).
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <exception>
#include <optional>
#include <vector>

#include "cddb/qt/cddb_form.h"
#include "platform/app_error.h"
#include "platform/wave_out_device.h"
#include "player/qt/about_box.h"
#include "player/qt/main_window.h"
#include "prefs/config_model.h"
#include "prefs/qt/config_form.h"
#include "tagwell/tagwell.h"
#include "widgets/popup_menu.h"
#include "widgets/skin.h"

namespace {

// The tray's picture: a disc in the display's colours.
QIcon TrayIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(skin::kBlack, 2));
  p.setBrush(skin::kAqua);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setBrush(skin::kBlack);
  p.drawEllipse(QRectF(12, 12, 8, 8));
  return QIcon(pixmap);
}

}  // namespace

void TMainWindow::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception&) {
    ShowApplicationError(std::current_exception());
  }
}

void TMainWindow::Transport(TPlayerControl control) {
  constexpr TCommandSource kControl = TCommandSource::Control;
  switch (control) {
    case TPlayerControl::prev:
      return controller_->prevClick(kControl);
    case TPlayerControl::stop:
      return commands_->stopClick(kControl);
    case TPlayerControl::play:
      return controller_->playClick(kControl);
    case TPlayerControl::pause:
      return controller_->pauseClick(kControl);
    case TPlayerControl::next:
      return controller_->nextClick(kControl);
    case TPlayerControl::eject:
      return controller_->ejectClick(kControl);
    case TPlayerControl::properties:
      return Guarded([this] { commands_->PropertiesBtnClick(); });
  }
}

// --- The window menu ------------------------------------------------------------------------

void TMainWindow::BuildWindowMenu() {
  windowMenu_ = new TMMPopupMenu(QStringLiteral("ZUB 1.0"), this);
  windowMenu_->setObjectName(QStringLiteral("FomrPopup"));
  windowMenu_->addSection(windowMenu_->title());
  windowMenu_->addMenu(trackMenu_);
  windowMenu_->addSeparator();

  auto* play = windowMenu_->addMenu(tr("Play Control"));
  const std::pair<TPlayerControl, const char*> transport[] = {
      {TPlayerControl::prev, QT_TR_NOOP("Previous Track")},
      {TPlayerControl::stop, QT_TR_NOOP("Stop")},
      {TPlayerControl::play, QT_TR_NOOP("Play")},
      {TPlayerControl::pause, QT_TR_NOOP("Pause")},
      {TPlayerControl::next, QT_TR_NOOP("Next Track")},
      {TPlayerControl::eject, QT_TR_NOOP("Eject Disc")}};
  for (const auto& [control, caption] : transport) {
    if (control == TPlayerControl::eject) play->addSeparator();
    QAction* item = play->addAction(tr(caption), this, [this, c = control] { Transport(c); });
    item->setEnabled(controller_->ControlEnabled(control));
    menuItems_[static_cast<size_t>(control)] = item;
  }

  auto* cddb = windowMenu_->addMenu(tr("CDDB"));
  cddb->addAction(tr("Get CD Data"), this,
                  [this] { Guarded([this] { commands_->CddbBtnClick(); }); });
  cddb->addAction(tr("Edit CD Data"), this,
                  [this] { Guarded([this] { commands_->CDDBEditCDData1Click(); }); });
  windowMenu_->addSeparator();

  onTopItem_ = windowMenu_->addAction(tr("Allways On Top"), this, [this] { ToggleOnTop(); });
  onTopItem_->setCheckable(true);
  onTopItem_->setChecked(frame_.OnTopChecked());
  windowMenu_->addSeparator();

  windowMenu_->addMenu(styleMenu_);
  QAction* preferences = windowMenu_->addAction(tr("Preferences"), this,
                                                [this] { Transport(TPlayerControl::properties); });
  preferences->setEnabled(controller_->ControlEnabled(TPlayerControl::properties));
  menuItems_[static_cast<size_t>(TPlayerControl::properties)] = preferences;
  windowMenu_->addSeparator();
  windowMenu_->addAction(tr("Close"), this, &QWidget::close);
}

// --- Tray -----------------------------------------------------------------------------------

void TMainWindow::BuildTray() {
  trayControl_ = new QSystemTrayIcon(TrayIcon(), this);
  trayControl_->setToolTip(QStringLiteral("Zubrano Gildmark"));
  trayControl_->setContextMenu(windowMenu_);
  connect(trayControl_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) commands_->TrayControlDblClick();
          });
  if (QSystemTrayIcon::isSystemTrayAvailable()) trayControl_->show();
}

bool TMainWindow::TrayIconShown() const {
  return trayControl_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainWindow::HideToTray() {
  hide();
}

void TMainWindow::ShowFromTray() {
  // Coming back while a track plays keeps the track list and the current track: the disc
  // cannot have changed under a playing chain.
  if (controller_->Playing() && !isVisible()) frame_.SkipNextShowRebuild();
  showNormal();
  raise();
  activateWindow();
}

void TMainWindow::Minimise() {
  showMinimized();
}

// --- Hot keys -------------------------------------------------------------------------------

void TMainWindow::BuildHotKeys() {
  for (size_t i = 0; i < kHotKeys.size(); ++i) {
    const THotKey& key = kHotKeys[i];
    const QKeySequence sequence(key.Ctrl ? QKeyCombination(Qt::CTRL, Qt::Key(key.Key))
                                         : QKeyCombination(Qt::Key(key.Key)));
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::ApplicationShortcut);
    shortcut->setEnabled(false);  // until the window shows in an active application
    connect(shortcut, &QShortcut::activated, this, [this, i] {
      Guarded([this, i] { commands_->HotKeysHotKey(static_cast<int32_t>(i)); });
    });
    hotKeys_[i] = shortcut;
  }
  const auto follow = [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
      commands_->AppActivated();
    } else {
      commands_->AppDeactivated();
    }
  };
  connect(qApp, &QGuiApplication::applicationStateChanged, this, follow);
  follow(QGuiApplication::applicationState());
}

void TMainWindow::RegisterHotKeys(bool on) {
  for (QShortcut* key : hotKeys_)
    key->setEnabled(on);
}

// --- Dialogs --------------------------------------------------------------------------------

bool TMainWindow::RunPreferences() {
  TConfigDevices devices;
  devices.cdDevices = controller_->CDReader().Devices();
  devices.soundCards = ListSoundCards(*waveDriver_);
  return TConfigForm::Run(this, devices);
}

bool TMainWindow::RunCddbQuery(const std::string&, int) {
  // The lookup carries what the query string and count say, and the disc's MusicBrainz table and
  // present names for the dialog's second source.
  std::string discTitle;
  return TCddbForm::Run(this, controller_->DiscToLookUp(), &discTitle);
}

bool TMainWindow::RunEntryEditor(const std::string& discId, int trackCount) {
  // A disc without a cache file starts from its CD-Text names, when it has them.
  const std::optional<CddbEntry> start = controller_->EntryToStartFrom();
  if (!start) return EditCDDBEntry(discId.c_str(), trackCount);
  std::vector<const char*> names;
  for (const std::string& name : start->tracks)
    names.push_back(name.c_str());
  return EditCDDBEntryFrom(discId.c_str(), trackCount, start->title.c_str(), names.data(),
                           static_cast<int32_t>(names.size()));
}

void TMainWindow::ShowAbout() {
  TAboutBox box(this);
  box.exec();
}
