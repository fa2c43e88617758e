// zub: the player.
//
//   zub [-resetwinpos] [--disc FILE] [--play] [--version] [--help]
//
// Takes over the desktop's audio-CD handler for its run, binds the main loop to Qt, and shows
// the main window (and with it the DSP panel when it was left shown); closing the main window
// ends the program with the drive closed. --disc puts an image into the virtual drive and plays
// from it; --play presses Play once the disc is seen.
// First: the X11 headers that Qt brings in declare names of their own (Display).
#include "player/qt/zub_windows.h"

#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/qt/qt_mainloop.h"
#include "platform/qt/quit_signals.h"
#include "platform/text.h"
#include "player/autoplay.h"
#include "player/desktop_entry.h"
#include "player/qt/mpris_service.h"
#include "player/qt/translations.h"
#include "player/zub_options.h"
#include "widgets/skin.h"

int main(int argc, char** argv) {
  // The user's language, for the command line's texts too (the translator lives until the end).
  TTranslations translations;
  SetTextTranslator([&translations](const char* context, const char* english) {
    return translations.Text(context, english);
  });
  const std::vector<std::string> args(argv + 1, argv + argc);
  ZubOptions options;
  std::string error;
  if (!ParseZubOptions(args, options, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  if (options.version) {
    std::cout << "zub " << ZUB_VERSION << "\n" << ZubLicenceText();
    return 0;
  }
  if (options.help) {
    std::cout << ZubUsage();
    return 0;
  }

  const TAutoplayScope autoplay;
  skin::ChooseZoom(0);
  QApplication app(argc, argv);
  translations.Install();
  QApplication::setApplicationName(QStringLiteral("zub"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zubrano Gildmark Edition"));
  // The desktop entry the window belongs to: its icon and name on Wayland.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
  const QtMainLoopBinding mainLoop;

  const auto box = [](const std::string& caption, const std::string& text) {
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  };
  SetMessageBoxHandler(box);
  SetApplicationErrorHandler(
      [box](const std::string& message) { box(ZUB_TR("Main", "Error"), message); });

  if (!options.disc.empty() && !LoadDiscImage(options.disc, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  int status = 0;
  {
    TZubWindows windows({args, !options.disc.empty(), options.play});
    // The desktop's media keys and controls, for as long as the windows live.
    const TMprisService mpris(windows.Main().Controller(), windows.Main());
    windows.Main().show();
    // A session ending or an interrupt closes the window as its close button does.
    const QuitOnSignals quit([&windows] {
      windows.Main().close();
      QApplication::quit();
    });
    status = QApplication::exec();
  }
  SetApplicationErrorHandler({});
  SetMessageBoxHandler({});
  SetTextTranslator({});
  return status;
}
