/*
 * Puts both C entry points on one helper that runs the dialog modally and reports whether it was
 * accepted. The second entry point first packs its C strings into an optional entry. Exceptions
 * turn into false, the same result as Cancel.
 */
#include "tagwell/tagwell.h"

#include <QApplication>
#include <memory>
#include <optional>

#include "tagwell/cddb_edit_form.h"

namespace {

bool RunEditor(const char* discId, int32_t trackCount, std::optional<CddbEntry> start) {
  // Nothing may escape through the C boundary.
  try {
    // Declared before the form, so an application created here outlives the dialog's widgets.
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
      // QApplication keeps referring to argc and argv for its whole life, so they are static.
      static int argc = 1;
      static char name[] = "tagwell";
      static char* argv[] = {name, nullptr};
      own = std::make_unique<QApplication>(argc, argv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return false;  // a program without widgets cannot show the dialog
    }
    Tcddbeditform form;
    form.SetTrackCount(trackCount);
    form.SetDiscId(discId ? discId : "");
    form.SetStart(std::move(start));
    return form.exec() == QDialog::Accepted;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" bool EditCDDBEntry(const char* discId, int32_t trackCount) {
  return RunEditor(discId, trackCount, std::nullopt);
}

extern "C" bool EditCDDBEntryFrom(const char* discId, int32_t trackCount, const char* title,
                                  const char* const* trackNames, int32_t nameCount) {
  std::optional<CddbEntry> start;
  try {
    if (title) {
      start.emplace();
      start->title = title;
      // A null name becomes an empty one, which Load leaves as "Track K".
      for (int32_t i = 0; trackNames && i < nameCount; ++i)
        start->tracks.push_back(trackNames[i] ? trackNames[i] : "");
    }
  } catch (...) {
    return false;
  }
  return RunEditor(discId, trackCount, std::move(start));
}
