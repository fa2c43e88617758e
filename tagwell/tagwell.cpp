#include "tagwell/tagwell.h"

#include <QApplication>
#include <memory>

#include "tagwell/cddb_edit_form.h"

extern "C" bool EditCDDBEntry(const char* discId, int32_t trackCount) {
  // Nothing may escape through the C boundary.
  try {
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) {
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
    return form.exec() == QDialog::Accepted;
  } catch (...) {
    return false;
  }
}
