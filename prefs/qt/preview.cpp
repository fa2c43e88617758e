// zub-prefs-preview: the preferences dialog on its own, over this machine's real drives and sound
// server, for looking at it and for setting the preferences by hand.
//
//   zub-prefs-preview [--disc FILE]
//
// --disc loads a disc image into the virtual drive first. Prints "OK" (exit 0) when the dialog
// ended with OK and stored its values, "Cancel" (exit 1) otherwise.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "platform/qt/qt_mainloop.h"
#include "platform/system.h"
#include "platform/wave_out_device.h"
#include "player/cd_reader.h"
#include "prefs/qt/config_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QtMainLoopBinding binding;
  TConfigDevices devices;
  if (argc == 3 && std::strcmp(argv[1], "--disc") == 0) {
    auto library = LoadCddaLibrary();
    if (!library || library->LoadImage(argv[2]) != 0) {
      std::cerr << "zub-prefs-preview: cannot load " << argv[2] << "\n";
      return 2;
    }
  } else if (argc != 1) {
    std::cerr << "usage: zub-prefs-preview [--disc FILE]\n";
    return 2;
  }
  try {
    TMMCDReader reader;
    devices.cdDevices = reader.Devices();
  } catch (const EMMError& e) {
    std::cerr << "zub-prefs-preview: " << e.what() << "\n";  // the list stays empty
  }
  devices.soundCards = ListSoundCards(*DefaultWaveOutDriver());
  devices.windows98 = QueryOsVersion().windows98;
  const bool ok = TConfigForm::Run(nullptr, devices);
  std::cout << (ok ? "OK" : "Cancel") << std::endl;
  return ok ? 0 : 1;
}
