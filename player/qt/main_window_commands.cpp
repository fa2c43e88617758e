// The main window's commands beyond the player: the window menu "ZUB 1.0", the tray icon, the
// nine hot keys, the About box, and the dialogs TWindowCommands runs through this window
// (preferences, CDDB query, entry editor).
#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>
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
#include "widgets/bitmap_button.h"
#include "widgets/popup_menu.h"
#include "widgets/skin.h"

#ifdef ZUB_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace {

// Whether something on the desktop takes a minimised window off the screen. An X server without
// a window manager leaves it where it is, and the toolkit then stops the displays of a window
// that is still in sight. A window manager names itself on the root window
// (_NET_SUPPORTING_WM_CHECK); every other platform has a compositor that minimises.
bool DesktopMinimises() {
#ifdef ZUB_HAVE_XCB
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  static constexpr char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kCheck - 1, kCheck), nullptr),
      &std::free);
  if (!screen || !atom) return true;              // cannot tell: as elsewhere
  if (atom->atom == XCB_ATOM_NONE) return false;  // nobody ever named it
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
      &std::free);
  return property && xcb_get_property_value_length(property.get()) > 0;
#else
  return true;
#endif
}

#ifdef ZUB_HAVE_XCB
// A button event of the X Input extension (version 2), which Qt selects in place of the core
// ones, as xcb hands it over: the protocol's layout, with xcb's full sequence number after the
// first 32 bytes. Positions are 16.16 fixed point.
struct XiButtonEvent {
  uint8_t responseType;
  uint8_t extension;
  uint16_t sequence;
  uint32_t length;
  uint16_t eventType;
  uint16_t deviceId;
  uint32_t time;
  uint32_t detail;
  uint32_t root;
  uint32_t event;
  uint32_t child;
  uint32_t fullSequence;
  int32_t rootX;
  int32_t rootY;
  int32_t eventX;
  int32_t eventY;
};
constexpr uint16_t kXiButtonRelease = 5;

// Watches the X server's events for `window` while a modal box blocks it: a left click released
// on `closeButton`, or the desktop's close request (WM_DELETE_WINDOW), calls `close`.
class BlockedCloseFilter : public QAbstractNativeEventFilter {
 public:
  BlockedCloseFilter(xcb_connection_t* c, QWidget& window, QWidget& closeButton,
                     std::function<void()> close)
      : window_(window), closeButton_(closeButton), close_(std::move(close)) {
    protocols_ = Atom(c, "WM_PROTOCOLS");
    deleteWindow_ = Atom(c, "WM_DELETE_WINDOW");
    static constexpr char kXi[] = "XInputExtension";
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> xi(
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kXi - 1, kXi), nullptr),
        &std::free);
    if (xi && xi->present) xiOpcode_ = xi->major_opcode;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !QApplication::activeModalWidget() ||
        !window_.windowHandle())
      return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = static_cast<xcb_window_t>(window_.windowHandle()->winId());
    switch (event->response_type & 0x7f) {
      case XCB_BUTTON_RELEASE: {
        const auto* b = reinterpret_cast<const xcb_button_release_event_t*>(event);
        if (b->event != id || b->detail != 1 || !OnCloseButton(b->event_x, b->event_y))
          return false;
        break;
      }
      case XCB_GE_GENERIC: {
        const auto* b = reinterpret_cast<const XiButtonEvent*>(event);
        if (xiOpcode_ < 0 || b->extension != xiOpcode_ || b->eventType != kXiButtonRelease ||
            b->event != id || b->detail != 1 || !OnCloseButton(b->eventX >> 16, b->eventY >> 16))
          return false;
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->window != id || m->type != protocols_ || m->data.data32[0] != deleteWindow_)
          return false;
        break;
      }
      default:
        return false;
    }
    // The event loop of the box that blocks the window calls this; the closing itself runs
    // once that event has been handled.
    QTimer::singleShot(0, &window_, close_);
    return true;
  }

 private:
  // Whether the window's own pixel (x, y) lies on the close button.
  bool OnCloseButton(int x, int y) const {
    const qreal ratio = window_.devicePixelRatioF();
    const QPoint at(qRound(x / ratio), qRound(y / ratio));
    const QRect button(closeButton_.mapTo(&window_, QPoint(0, 0)), closeButton_.size());
    return closeButton_.isVisible() && button.contains(at);
  }

  static xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  QWidget& window_;
  QWidget& closeButton_;
  std::function<void()> close_;
  xcb_atom_t protocols_ = XCB_ATOM_NONE;
  xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
  int xiOpcode_ = -1;  // the X Input extension's, if the server has it
};
#endif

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

void TMainWindow::WatchCloseWhileBlocked() {
#ifdef ZUB_HAVE_XCB
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  blockedClose_ = std::make_unique<BlockedCloseFilter>(x11->connection(), *this, *closeButton_,
                                                       [this] { CloseWithModals(); });
  QCoreApplication::instance()->installNativeEventFilter(blockedClose_.get());
#endif
}

void TMainWindow::CloseWithModals() {
  // Each box closes as its own close would (cancelled); a box within a box closes too.
  while (QWidget* box = QApplication::activeModalWidget()) {
    box->close();
    if (QApplication::activeModalWidget() == box) break;  // it refused: tried again below
  }
  CloseOnceModalsEnd();
}

void TMainWindow::CloseOnceModalsEnd() {
  // The command that ran a box goes on once its box's loop has returned; the window closes
  // after that, back in the program's own loop.
  if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1) {
    QTimer::singleShot(20, this, [this] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
      CloseOnceModalsEnd();
    });
    return;
  }
  close();
}

void TMainWindow::Minimise() {
  // Where nothing would take the window away, it stays as it is, its displays running.
  if (DesktopMinimises()) showMinimized();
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
