// TMainWindow: the player's main window, a thin view over TPlayerController.
//
// The window is frameless and 348 pixels wide: the 21-pixel title strip with the transport
// buttons, the two level meters and the three window buttons, and below it the 169-pixel panel
// with the black display panel (track number, LED text display, spectrum, time strip) and the
// buttons "Vis Style", "CDDB", "Properties", "About" and "DSP". It draws with the widget set,
// hands every click to the controller and shows what the controller tells it (TPlayerView).
// Its own behaviour (heights, staying on top, the stored position, dragging) is TMainWindowFrame.
//
// Threads: main thread.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "player/app_settings.h"
#include "player/player_controller.h"
#include "player/player_view.h"

class QAction;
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

class TMainWindow : public QWidget, public TPlayerView {
  Q_OBJECT

 public:
  explicit TMainWindow(const TMainWindowOptions& options, TPlayerParts parts = {},
                       QWidget* parent = nullptr);
  ~TMainWindow() override;

  TPlayerController& Controller() { return *controller_; }
  const TMainWindowFrame& Frame() const { return frame_; }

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

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTitleStrip();
  void BuildBasePanel();
  void BuildStyleMenu();
  void ToggleHeight();
  void ToggleOnTop();
  void ApplyOnTop(bool onTop);
  // The end of every show: the panel is shown too when "DspVisible" is 1.
  void ShowStoredDspPanel();

  TMainWindowFrame frame_;
  std::unique_ptr<TPlayerController> controller_;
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
  TMMBitmapButton* dspButton_ = nullptr;
  QWidget* dspPanel_ = nullptr;
  // The track list lies below the window's full height and is never shown; it keeps the rows.
  std::vector<TTrackRow> trackRows_;
};
