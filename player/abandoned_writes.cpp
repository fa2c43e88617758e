#include "player/abandoned_writes.h"

#include <string_view>

#include "cddb/cddb_file.h"
#include "platform/data_dir.h"
#include "platform/settings.h"
#include "player/autoplay.h"

size_t RemoveAbandonedWrites(std::chrono::seconds age) {
  size_t removed = 0;
  removed += RemoveAbandonedTempFiles(
      SettingsDir(),
      [](std::string_view name) {
        return IsAtomicTempName(name,
                                SettingsFile(SettingsRoot::CurrentUser).filename().string()) ||
               IsAtomicTempName(name, SettingsFile(SettingsRoot::LocalMachine).filename().string());
      },
      age);
  // The desktop's own folder: only the temporary name of our write of mimeapps.list.
  const std::filesystem::path mimeApps = MimeAppsFile();
  removed += RemoveAbandonedTempFiles(
      mimeApps.parent_path(),
      [target = mimeApps.filename().string()](std::string_view name) {
        return IsAtomicTempName(name, target);
      },
      age);
  // The data folder may be the program's own (a build tree): only cache files and presets.
  removed += RemoveAbandonedTempFiles(
      DataDir(),
      [](std::string_view name) {
        if (IsCddbTempName(name)) return true;
        // ".<name>.dsp.XXXXXX"
        return name.size() > 12 && name.substr(name.size() - 11, 4) == ".dsp" &&
               IsAtomicTempName(name, name.substr(1, name.size() - 8));
      },
      age);
  return removed;
}
