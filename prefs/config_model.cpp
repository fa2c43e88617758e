#include "prefs/config_model.h"

#include <array>
#include <charconv>

#include "cddb/cddb_query.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/wave_out_device.h"

namespace {

const std::array<const char*, dtYAMAHA + 1> kDriveTypeItems = {
    // Index k is the k-th TCDDeviceType.
    "AUTO (Recommended)",
    "ATAPI",
    "CYBER",
    "DEC",
    "GRUNDIG",
    "HITACHI",
    "HP",
    "IBM",
    "IMS",
    "KODAK",
    "MATSHITA",
    "MITSUMI",
    "MP",
    "MS",
    "NEC",
    "PHILIPS",
    "PIONEER",
    "PLASMON",
    "PLEXTOR",
    "RICOH",
    "SONY",
    "TOSHIBA",
    "TEAC",
    "YAMAHA"};

const std::array<const char*, 3> kRipModeItems = {"Burst Copy", "Sector Synchronization",
                                                  "Normal Copy"};

const std::array<const char*, 3> kCallbackItems = {"Thread", "Window", "Callback"};

// The public server first, then its short name, the hosts of the older public network (for those
// who still reach a copy of it) and a server on this machine.
const std::array<const char*, 11> kCddbServerItems = {
    kDefaultCddbHost, "gnudb.org",     "freedb.freedb.org", "freedb.musicbrainz.org",
    "us.freedb.org",  "de.freedb.org", "at.freedb.org",     "ca.freedb.org",
    "uk.freedb.org",  "ru.freedb.org", "localhost"};

template <size_t N>
std::vector<std::string> Items(const std::array<const char*, N>& texts) {
  return {texts.begin(), texts.end()};
}

// The stored text, or empty when the value is missing or not a string.
std::string ReadText(const char* name) {
  return ReadSetting(SettingsRoot::CurrentUser, kProgramKey, name, "");
}

// The whole text as a decimal int32; 0 for anything else, as for a missing value.
int32_t ReadIndex(const char* name) {
  const std::string text = ReadText(name);
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end ? value : 0;
}

void WriteText(const char* name, const std::string& text) {
  WriteSetting(SettingsRoot::CurrentUser, kProgramKey, name, text);
}

// The virtual drive has no letter while it holds no disc image; it shows its name alone.
std::string CDDeviceItem(const TMMCDDeviceInfo& device) {
  if (device.DriveLetter.empty()) return device.DeviceName;
  return device.DeviceName + " (" + device.DriveLetter + ")";
}

}  // namespace

void TConfigList::Select(int32_t index) {
  itemIndex = index >= 0 && index < static_cast<int32_t>(items.size()) ? index : -1;
}

std::string TConfigList::Text() const {
  return itemIndex >= 0 ? items[static_cast<size_t>(itemIndex)] : std::string();
}

std::vector<std::string> ListSoundCards(WaveOutDriver& driver) {
  std::vector<std::string> names;
  const int count = driver.NumDevs();
  for (int id = 0; id < count; ++id) {
    WaveOutCaps caps;
    names.push_back(driver.GetDevCaps(id, caps) == kWaveOutOk ? caps.productName : "");
  }
  return names;
}

TConfigModel::TConfigModel(const TConfigDevices& devices) : windows98_(devices.windows98) {
  for (const TMMCDDeviceInfo& device : devices.cdDevices)
    cdlist.items.push_back(CDDeviceItem(device));
  cdtype.items = Items(kDriveTypeItems);
  ripmode.items = Items(kRipModeItems);
  cddblist.items = Items(kCddbServerItems);
  CardList.items = devices.soundCards;
  cbtype.items = Items(kCallbackItems);
  multiMonEnabled = windows98_;
  Load();
}

void TConfigModel::Load() {
  cdlist.Select(ReadIndex("DriveIndex"));
  cdtype.Select(ReadIndex("DriveType"));
  ripmode.Select(ReadIndex("CopyMode"));
  CardList.Select(ReadIndex("SoundCard"));
  cbtype.Select(ReadIndex("Callback"));

  // A server the user stored by hand stays selectable, so OK keeps it.
  const std::string server = ReadText("CddbServer");
  cddblist.Select(0);
  if (!server.empty()) {
    auto& items = cddblist.items;
    size_t i = 0;
    while (i < items.size() && !EqualsNoCase(items[i], server))
      ++i;
    if (i == items.size()) items.push_back(server);
    cddblist.Select(static_cast<int32_t>(i));
  }

  if (windows98_) multiMonChecked = ReadText("MultiMon") == "1";
}

void TConfigModel::Save() const {
  WriteText("DriveIndex", std::to_string(cdlist.itemIndex));
  WriteText("DriveType", std::to_string(cdtype.itemIndex));
  WriteText("CopyMode", std::to_string(ripmode.itemIndex));
  WriteText("CddbServer", cddblist.Text());
  WriteText("SoundCard", std::to_string(CardList.itemIndex));
  WriteText("Callback", std::to_string(cbtype.itemIndex));
  if (windows98_) WriteText("MultiMon", multiMonChecked ? "1" : "0");
}
