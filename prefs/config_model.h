// The logic of the preferences dialog ("Zubrano Config") without its widgets: which items its
// drop-down lists hold, which of them the stored settings select when it opens, and what OK
// stores. The dialog changes nothing in the running player; the main window applies the stored
// values itself once the dialog ends with OK.
//
// Every value is a string under the program key (kProgramKey), holding a decimal number
// (an item index), except "CddbServer", which holds a host name. A value that is missing, not a
// number or of another type selects item 0; a number outside its list selects nothing, and OK
// then stores "-1" for that list.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/cd_reader.h"

class WaveOutDriver;

// One drop-down list: its items and the selected one (−1: none).
struct TConfigList {
  std::vector<std::string> items;
  int32_t itemIndex = -1;

  // Selects `index`, or nothing when it lies outside the list.
  void Select(int32_t index);
  // The selected item's text; empty when nothing is selected.
  std::string Text() const;
};

// What the dialog offers besides its fixed lists, gathered by whoever opens it.
struct TConfigDevices {
  TMMCDDeviceList cdDevices;            // the CD reader's device list
  std::vector<std::string> soundCards;  // product names, one per wave output device
  bool windows98 = false;               // the only system with the multi-monitor option
};

// The product names of the driver's devices 0 .. NumDevs() − 1; an empty text for a device whose
// capabilities cannot be read. On PulseAudio: the sinks' descriptions, in the server's order.
std::vector<std::string> ListSoundCards(WaveOutDriver& driver);

class TConfigModel {
 public:
  // Fills the lists from `devices` and shows the stored values (the dialog's creation).
  explicit TConfigModel(const TConfigDevices& devices);

  // OK: writes "DriveIndex", "DriveType", "CopyMode", "CddbServer", "SoundCard", "Callback" in
  // this order, then "MultiMon" on Windows 98 only. Raises EMMSettingsError when the settings
  // cannot be written; the values written before the failure stay written.
  void Save() const;

  TConfigList cdlist;    // "DriveIndex"; items "name (letter)", or the name alone without a letter
  TConfigList cdtype;    // "DriveType"
  TConfigList ripmode;   // "CopyMode"
  TConfigList cddblist;  // "CddbServer"
  TConfigList CardList;  // "SoundCard"
  TConfigList cbtype;    // "Callback"
  bool multiMonEnabled = false;
  bool multiMonChecked = false;

 private:
  void Load();

  bool windows98_;
};
