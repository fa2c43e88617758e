/*
 * Keeps the hot keys in step with the window's state and runs the commands that open dialogs or
 * move the player to the tray. Changes of state set a flag or a counter and then call Update, the
 * one place that asks the host to register or withdraw keys. Commands that may wait hold a Busy
 * object for their whole run, and a key press must pass HotKeyAllowed before its action starts.
 */
#include "player/window_commands.h"

#include "cddb/disc_id.h"
#include "player/app_settings.h"
#include "player/reader_disc_id.h"

// A scope guard, so every way out of a command restores the state. busy_ is a counter because
// guards can nest: with two alive it goes from 2 to 1 when the inner one ends, and the keys stay
// off until it reaches 0.
class TWindowCommands::Busy {
 public:
  explicit Busy(TWindowCommands& owner, bool dialog = false) : owner_(owner), dialog_(dialog) {
    ++owner_.busy_;
    // Without `dialog`, as in stopClick, only the keys go off; the dialog commands are not held
    // back.
    if (dialog_) owner_.dialogOpen_ = true;
    owner_.Update();
  }
  ~Busy() {
    --owner_.busy_;
    // Clearing the flag outright relies on the dialog commands returning early while it is set, so
    // that guards of this kind do not overlap.
    if (dialog_) owner_.dialogOpen_ = false;
    owner_.Update();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  TWindowCommands& owner_;
  bool dialog_;
};

TWindowCommands::TWindowCommands(TPlayerController& player, TWindowCommandHost& host)
    : player_(player), host_(host) {}

// --- Hot keys -------------------------------------------------------------------------------

void TWindowCommands::Update() {
  const bool on = shown_ && appActive_ && busy_ == 0;
  // The host hears of changes only. registered_ is stored before the call, so an Update that runs
  // inside RegisterHotKeys compares with the new state.
  if (on == registered_) return;
  registered_ = on;
  host_.RegisterHotKeys(on);
}

void TWindowCommands::AppActivated() {
  appActive_ = true;
  Update();
}

void TWindowCommands::AppDeactivated() {
  appActive_ = false;
  Update();
}

void TWindowCommands::FormShow() {
  shown_ = true;
  Update();
  // Runs on every show, so a return from the tray passes here too.
  if (StoredDspVisible()) SetPanelVisible(true);
}

bool TWindowCommands::HotKeyAllowed(int32_t index) const {
  // With nine keys the valid indexes are 0 to 8; -1 and 9 are refused before the array is read.
  if (index < 0 || index >= static_cast<int32_t>(kHotKeys.size())) return false;
  switch (kHotKeys[static_cast<size_t>(index)].Action) {
    case THotKeyAction::prev:
      return player_.ControlEnabled(TPlayerControl::prev);
    case THotKeyAction::stop:
      return player_.ControlEnabled(TPlayerControl::stop);
    case THotKeyAction::play:
      return player_.ControlEnabled(TPlayerControl::play);
    case THotKeyAction::pause:
      return player_.ControlEnabled(TPlayerControl::pause);
    case THotKeyAction::next:
      return player_.ControlEnabled(TPlayerControl::next);
    case THotKeyAction::Properties:
      return player_.ControlEnabled(TPlayerControl::properties) && !player_.Playing();
    case THotKeyAction::GetCdData:
    case THotKeyAction::EditCdData:
    case THotKeyAction::OnTop:
      return true;
  }
  return false;
}

// HotKeyAllowed also checks the range, so kHotKeys can be indexed below without another test.
void TWindowCommands::HotKeysHotKey(int32_t index) {
  // A key that was withdrawn cannot act, even if its press was already queued.
  if (!registered_ || !HotKeyAllowed(index)) return;
  constexpr TCommandSource kKey = TCommandSource::HotKey;
  switch (kHotKeys[static_cast<size_t>(index)].Action) {
    case THotKeyAction::prev:
      return player_.prevClick(kKey);
    case THotKeyAction::stop:
      // Goes through this class's stopClick, not straight to player_, so that the keys are off
      // while it runs.
      return stopClick(kKey);
    case THotKeyAction::play:
      return player_.playClick(kKey);
    case THotKeyAction::pause:
      return player_.pauseClick(kKey);
    case THotKeyAction::next:
      return player_.nextClick(kKey);
    case THotKeyAction::GetCdData:
      return CddbBtnClick();
    case THotKeyAction::EditCdData:
      return CDDBEditCDData1Click();
    case THotKeyAction::OnTop:
      return host_.ToggleOnTop();
    case THotKeyAction::Properties:
      return PropertiesBtnClick();
  }
}

// --- Commands -------------------------------------------------------------------------------

void TWindowCommands::stopClick(TCommandSource source) {
  const Busy busy(*this);
  player_.stopClick(source);
}

void TWindowCommands::PropertiesBtnClick() {
  // The settings are never applied under a playing chain, whatever the button showed last.
  if (dialogOpen_ || player_.Playing()) return;
  // The guard lives to the end of the function, so the keys stay off while the accepted settings
  // are applied as well.
  const Busy busy(*this, true);
  if (host_.RunPreferences()) player_.PreferencesAccepted();
}

bool TWindowCommands::DiscQuery(std::string& queryString, int& trackCount) {
  // Without track rows the drive is not read at all, and both outputs keep the caller's values.
  if (player_.TrackRows().empty()) return false;
  trackCount = 0;
  queryString = DiscQueryString(player_.CDReader(), trackCount);
  return trackCount > 0;
}

void TWindowCommands::CddbBtnClick() {
  if (dialogOpen_) return;
  std::string queryString;
  int trackCount = 0;
  if (!DiscQuery(queryString, trackCount)) return;
  // Made only after DiscQuery succeeds, so a command without a disc ends without withdrawing the
  // keys.
  const Busy busy(*this, true);
  if (host_.RunCddbQuery(queryString, trackCount)) player_.ApplyCddbCache();
}

void TWindowCommands::CDDBEditCDData1Click() {
  if (dialogOpen_) return;
  std::string queryString;
  int trackCount = 0;
  if (!DiscQuery(queryString, trackCount)) return;
  const Busy busy(*this, true);
  // The identifier is taken from the query string just built, so it and trackCount describe the
  // same reading of the disc.
  if (host_.RunEntryEditor(DiscIdFromQueryString(queryString), trackCount))
    player_.ApplyCddbCache();
}

void TWindowCommands::MMBitmapButton3Click() {
  if (dialogOpen_) return;
  const Busy busy(*this, true);
  host_.ShowAbout();
}

// --- Tray -----------------------------------------------------------------------------------

void TWindowCommands::MMBitmapButton7Click() {
  // A second run would find the panel already hidden and overwrite dspWasVisible_ with false.
  if (inTray_) return;
  // Without a tray there would be no way back from a hidden window.
  if (!host_.TrayIconShown()) {
    host_.Minimise();
    return;
  }
  host_.HideToTray();
  inTray_ = true;
  // Must be read before the next line hides the panel, or the return from the tray would never
  // show it again.
  dspWasVisible_ = PanelVisible();
  SetPanelVisible(false);
  player_.Conn().SetEnabled(false);
  player_.UpdateConnectTimer();
}

void TWindowCommands::TrayControlDblClick() {
  if (!inTray_) {
    host_.ShowFromTray();  // raises a window that is merely covered or minimised
    return;
  }
  inTray_ = false;
  // "Disable Visualisation" keeps the displays off across the tray.
  player_.Conn().SetEnabled(!player_.VisualisationDisabled());
  player_.UpdateConnectTimer();
  host_.ShowFromTray();
  // Comes last because the show steps run FormShow, which may show the panel from the stored
  // setting; the state remembered on the way into the tray has the final word.
  SetPanelVisible(dspWasVisible_);
}
