// TMainWindow: the player's main window, a thin view over TPlayerController.
//
// The window is frameless and 348 pixels wide: the 21-pixel title strip with the transport
// buttons, the two level meters and the three window buttons, and below it the 169-pixel panel
// with the black display panel (track number, LED text display, spectrum, time strip) and the
// buttons "Vis Style", "CDDB", "Properties", "About" and "DSP". It draws with the widget set,
// hands every click to the controller and shows what the controller tells it (TPlayerView).
// Its own behaviour (heights, staying on top, the stored position, dragging) is TMainWindowFrame;
// when the hot keys act, the tray and the commands that open the other windows are
// TWindowCommands, whose host this window is. The window menu "ZUB 1.0", the tray icon, the hot
// keys' shortcuts and the dialogs it runs are in main_window_commands.cpp.
//
// Threads: main thread.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/app_settings.h"
#include "player/player_controller.h"
#include "player/player_view.h"
#include "player/window_commands.h"

class QAbstractNativeEventFilter;
class QAction;
class QShortcut;
class QSystemTrayIcon;
class WaveOutDriver;
class TMMBitmapButton;
class TMMBitmapLabel;
class TMMLEDLabel;
class TMMLevelView;
class TMMPopupMenu;
class TMMSpectrumView;
class TMMWindowStyler;

struct TMainWindowOptions {
  std::vector<std::string> Args;  // the command line after the program's name
  bool VirtualDrive = false;      // play the image in the virtual drive
  bool PlayWhenSeen = false;      // press Play once the disc is seen
};

class TMainWindow : public QWidget, public TPlayerView, public TWindowCommandHost {
  Q_OBJECT

 public:
  explicit TMainWindow(const TMainWindowOptions& options, TPlayerParts parts = {},
                       QWidget* parent = nullptr);
  ~TMainWindow() override;

  TPlayerController& Controller() { return *controller_; }
  const TMainWindowFrame& Frame() const { return frame_; }
  TWindowCommands& Commands() { return *commands_; }

  // The DSP panel's window, which the "DSP" button shows and hides (main_window_dsp.cpp); the
  // button is enabled once there is one.
  void SetDspPanel(QWidget* panel);
  bool DspPanelVisible() const;
  void SetDspPanelVisible(bool visible);
  // The "DSP" button: the panel's visibility is inverted and stored as "DspVisible".
  void MMBitmapButton1Click();

  // The controls, for the tests.
  TMMLEDLabel* Display() const { return display_; }
  TMMBitmapButton* Button(TPlayerControl control) const;
  TMMPopupMenu* TrackMenu() const { return trackMenu_; }
  TMMPopupMenu* StyleMenu() const { return styleMenu_; }
  TMMPopupMenu* WindowMenu() const { return windowMenu_; }
  QSystemTrayIcon* TrayControl() const { return trayControl_; }
  QShortcut* HotKey(size_t index) const { return hotKeys_[index]; }

  // TPlayerView
  void ShowDisplay(const TDisplayText& text) override;
  int32_t DisplayStep() const override;
  void ShowLevelHints(const std::string& text) override;
  void ShowTrackNumber(const std::string& text) override;
  void ShowPlayTime(const std::string& text) override;
  void ShowTrackTime(const std::string& text) override;
  void ShowDiscTime(const std::string& text) override;
  void ShowTrackCount(const std::string& text) override;
  void EnableControl(TPlayerControl control, bool enabled) override;
  void ShowTrackList(const std::vector<TTrackRow>& rows) override;
  void ShowTrackMenu(const std::vector<TTrackMenuItem>& items) override;
  void RunPendingMessages() override;
  void RepaintDisplay() override;

  // TWindowCommandHost
  void RegisterHotKeys(bool on) override;
  bool RunPreferences() override;
  bool RunCddbQuery(const std::string& queryString, int trackCount) override;
  bool RunEntryEditor(const std::string& discId, int trackCount) override;
  void ShowAbout() override;
  void ToggleOnTop() override;
  bool TrayIconShown() const override;
  void HideToTray() override;
  void ShowFromTray() override;
  void Minimise() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A disc dropped on the window (an image file, a drive, an audio CD's address) plays.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTitleStrip();
  void BuildBasePanel();
  void BuildStyleMenu();
  void ToggleHeight();
  void ApplyOnTop(bool onTop);
  // main_window_commands.cpp: the window menu, the tray icon, the hot keys, the About box.
  void BuildWindowMenu();
  void BuildTray();
  void BuildHotKeys();
  // A transport command from a button or menu item (stop runs with the hot keys off).
  void Transport(TPlayerControl control);
  // Runs a command; an error it raises goes to the application's error box.
  void Guarded(const std::function<void()>& command);
  // While a modal box is up the toolkit drops every click on this window: the close button's
  // click and the desktop's close request are then taken from the display server's events
  // (X11), and close the boxes and the window together.
  void WatchCloseWhileBlocked();
  void CloseWithModals();
  // Closes the window once every box has gone and its event loop has returned.
  void CloseOnceModalsEnd();

  TMainWindowFrame frame_;
  std::shared_ptr<WaveOutDriver> waveDriver_;  // lists the sound cards for the preferences
  std::unique_ptr<TPlayerController> controller_;
  std::unique_ptr<TWindowCommands> commands_;
  TMMWindowStyler* styler_ = nullptr;
  QWidget* strip_ = nullptr;
  QWidget* basePanel_ = nullptr;
  std::array<TMMBitmapButton*, kPlayerControlCount> buttons_{};
  TMMLevelView* level1_ = nullptr;
  TMMLevelView* level2_ = nullptr;
  TMMLEDLabel* display_ = nullptr;
  TMMLEDLabel* trk_ = nullptr;
  TMMSpectrumView* spectrum_ = nullptr;
  TMMBitmapLabel* playtime_ = nullptr;
  TMMBitmapLabel* tracktime_ = nullptr;
  TMMBitmapLabel* disctime_ = nullptr;
  TMMBitmapLabel* tc_ = nullptr;
  TMMPopupMenu* trackMenu_ = nullptr;
  TMMPopupMenu* styleMenu_ = nullptr;
  QAction* disableVisualisation_ = nullptr;
  TMMPopupMenu* windowMenu_ = nullptr;
  // The window menu's items that follow the buttons' enabled state (transport, "Preferences").
  std::array<QAction*, kPlayerControlCount> menuItems_{};
  QAction* onTopItem_ = nullptr;
  QSystemTrayIcon* trayControl_ = nullptr;
  std::array<QShortcut*, kHotKeys.size()> hotKeys_{};
  TMMBitmapButton* dspButton_ = nullptr;
  TMMBitmapButton* closeButton_ = nullptr;
  std::unique_ptr<QAbstractNativeEventFilter> blockedClose_;
  QWidget* dspPanel_ = nullptr;
  // The track list lies below the window's full height and is never shown; it keeps the rows.
  std::vector<TTrackRow> trackRows_;
};
