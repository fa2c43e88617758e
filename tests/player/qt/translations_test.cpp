// zub's texts in German and as written, through the translation the build makes
// (translations/zub_de.ts): the windows' menus, buttons and captions, the player's fixed
// texts from the core and the command line's. The language chosen from LANG is the installed
// program's part (tests/install: zub --help under LANG=de_DE.UTF-8 and LANG=C).
#include "player/qt/translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "dsp/qt/dsp_form.h"
#include "platform/qt/qt_mainloop.h"
#include "platform/text.h"
#include "player/qt/zub_windows.h"
#include "player/zub_options.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"
#include "widgets/bitmap_button.h"
#include "widgets/caption_label.h"
#include "widgets/popup_menu.h"

namespace {

// Runs while the program's globals are initialised, ahead of the test body, because Qt reads the
// variable when the application object is created; the constant exists only to make that call
// happen.
const bool kOffscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

// Every item's text in `menu` and its submenus.
QStringList MenuTexts(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) {
    // Depth first: a submenu's own title comes before its items, and nesting levels are flattened,
    // so a caller can look for a text without knowing which submenu holds it.
    out << a->text();
    if (a->menu()) out << MenuTexts(a->menu());
  }
  return out;
}

TEST(Translations, GermanReachesTheWindowItsMenusAndTheCoreAndCKeepsTheTextsAsWritten) {
  // The menu lists are subsets: each entry must appear somewhere, and extra items in the window do
  // no harm. `usage` and `unknown` are only the beginnings of the real texts.
  struct Case {
    const char* locale;
    bool loaded;
    QStringList menuItems;
    QStringList dspMenuItems;
    QString timeCaption;
    QString aboutButton;
    std::string track;
    std::string usage;
    std::string unknown;
  };
  // The "C" row expects no translation to load, so its texts must match the English in the sources
  // letter for letter; rewording one there means changing it here too.
  const Case cases[] = {
      {"de_DE",
       true,
       {"Wiedergabesteuerung", "Vorheriger Titel", "CD-Daten holen", "Immer im Vordergrund",
        "Visualisierungsstil", "Balken", "Einstellungen", "Schließen"},
       {"Equalizer zurücksetzen", "Bedienfeld ausblenden"},
       "Spielzeit:",
       "Info",
       "Titel 1",
       "Aufruf: zub",
       "zub: unbekanntes Argument „--bogus“"},
      {"C",
       false,
       {"Play Control", "Previous Track", "Get CD Data", "Allways On Top", "Visualisation Style",
        "Bars", "Preferences", "Close"},
       {"Reset EQ", "Hide Controller"},
       "Play Time:",
       "About",
       "Track 1",
       "Usage: zub",
       "zub: unknown argument \"--bogus\""},
  };
  // Widgets need an application object, so this comes before the loop builds any window.
  TestApplication();
  const QtMainLoopBinding mainLoop;
  const TempDir dir("zub_translations_");
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const ScopedEnv data("ZUB_DATA_DIR", dir.Path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TTranslations translations{QLocale(QString::fromLatin1(c.locale))};
    EXPECT_EQ(translations.Loaded(), c.loaded);
    translations.Install();
    // The function keeps a reference to this pass's `translations`, so it has to be replaced
    // before that object goes out of scope at the end of the pass.
    SetTextTranslator([&translations](const char* context, const char* english) {
      return translations.Text(context, english);
    });
    {
      // Built only after both translation routes are in place, so texts looked up during
      // construction are already in the case's language. The inner block destroys the windows
      // while `translations` still exists.
      TZubWindows windows({});
      TMainWindow& window = windows.Main();
      const QStringList items = MenuTexts(window.WindowMenu());
      for (const QString& item : c.menuItems)
        EXPECT_TRUE(items.contains(item))
            << item.toStdString() << " not in " << items.join(u'|').toStdString();
      QStringList captions;
      for (const auto* label : window.findChildren<TMMCaptionLabel*>())
        captions << label->Caption();
      EXPECT_TRUE(captions.contains(c.timeCaption)) << captions.join(u'|').toStdString();
      QStringList buttons;
      for (const auto* button : window.findChildren<TMMBitmapButton*>())
        buttons << button->accessibleName();
      EXPECT_TRUE(buttons.contains(c.aboutButton)) << buttons.join(u'|').toStdString();
      const QStringList dspItems = MenuTexts(windows.DspForm().Popup());
      for (const QString& item : c.dspMenuItems)
        EXPECT_TRUE(dspItems.contains(item))
            << item.toStdString() << " not in " << dspItems.join(u'|').toStdString();
    }
    // The core's texts: a track's name, the command line's help and errors.
    EXPECT_EQ(FillIn(ZUB_TR("TPlayerController", "Track %1"), "1"), c.track);
    // `rfind` with position 0 can match only at the very start, so a result of 0 means "begins
    // with" and anything else gives npos.
    EXPECT_EQ(ZubUsage().rfind(c.usage, 0), 0u) << ZubUsage();
    ZubOptions options;
    std::string error;
    EXPECT_FALSE(ParseZubOptions({"--bogus"}, options, error));
    EXPECT_EQ(error.rfind(c.unknown, 0), 0u) << error;
    // Drops the reference to `translations` before it is destroyed, and lets the next locale start
    // without this one's texts.
    SetTextTranslator({});
  }
}

}  // namespace
