/*
 * Fills the About dialog once, in its constructor, with labels and an OK button stacked in one
 * vertical layout. Texts are marked for translation where they are written and looked up through
 * one helper as the box is built, so it speaks the language in force at that moment. The widgets
 * are children of the dialog and are deleted with it.
 */
#include "player/qt/about_box.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The macro only marks the text for the translation tools and yields the English string; the
// lookup waits for Tr(), because constants exist before any translator is installed.
constexpr const char* kLicence = QT_TRANSLATE_NOOP(
    "TAboutBox",
    "zub is free software under the GNU General Public License, version 3 or later. "
    "It comes with no warranty.");

// The libraries zub and its CD library are built on, and what each does here.
constexpr const char* kLibraries[][2] = {
    {"Qt", QT_TRANSLATE_NOOP("TAboutBox", "windows, painting, the tray, the network")},
    {"libcdio and libcdio-paranoia", QT_TRANSLATE_NOOP("TAboutBox", "CD drives and disc images")},
    {"PulseAudio (libpulse)", QT_TRANSLATE_NOOP("TAboutBox", "sound output and volume")},
    {"libdiscid", QT_TRANSLATE_NOOP("TAboutBox", "MusicBrainz disc identifiers")},
    {"nlohmann/json", QT_TRANSLATE_NOOP("TAboutBox", "MusicBrainz replies")},
};

// The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup finds nothing and
// returns the English text.
QString Tr(const char* text) {
  return QCoreApplication::translate("TAboutBox", text);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(Tr(QT_TRANSLATE_NOOP("TAboutBox", "About ZUB")));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  auto* name = new QLabel(QStringLiteral("<b>ZUB (TM) Player - Gildmark Edition</b>"), this);
  auto* version =
      new QLabel(Tr(QT_TRANSLATE_NOOP("TAboutBox", "Zubrano Gildmark Edition, version %1"))
                     .arg(QStringLiteral(ZUB_VERSION)),
                 this);
  version->setObjectName(QStringLiteral("version"));
  auto* licence = new QLabel(Tr(kLicence), this);
  licence->setWordWrap(true);
  QString libraries = Tr(QT_TRANSLATE_NOOP("TAboutBox", "Built on:"));
  for (const auto& [library, use] : kLibraries) {
    QString text = QString::fromUtf8(library);
    if (text == u"Qt") text += u' ' + QString::fromUtf8(qVersion());  // the one loaded
    libraries += QStringLiteral("\n  %1: %2").arg(text, Tr(use));
  }
  auto* built = new QLabel(libraries, this);
  built->setObjectName(QStringLiteral("libraries"));
  // As plain text the line breaks and the two-space indents stay; rich text would collapse them.
  built->setTextFormat(Qt::PlainText);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  for (QWidget* w :
       {static_cast<QWidget*>(name), static_cast<QWidget*>(version), static_cast<QWidget*>(licence),
        static_cast<QWidget*>(built), static_cast<QWidget*>(buttons)})
    layout->addWidget(w);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(360);
}
