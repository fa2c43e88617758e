// zub: the player.
//
//   zub [-resetwinpos] [--disc FILE] [--play | COMMAND] [DISC] [--version] [--help]
//
// One player per session: when another zub owns the session's name (single_instance.h), the
// disc and --play go to it, it comes to the front, and this launch ends; a COMMAND only drives
// the running player. Otherwise this zub binds the main loop to Qt, takes over the desktop's
// audio-CD handler once its window can open, and shows the main window (and with it the DSP
// panel when it was left shown); closing the main window ends the program with the drive closed
// and the handler given back.
// First: the X11 headers that Qt brings in declare names of their own (Display).
#include "player/qt/zub_windows.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/qt/qt_mainloop.h"
#include "platform/qt/quit_signals.h"
#include "platform/text.h"
#include "player/abandoned_writes.h"
#include "player/autoplay.h"
#include "player/desktop_entry.h"
#include "player/qt/desktop_window.h"
#include "player/qt/mpris_service.h"
#include "player/qt/single_instance.h"
#include "player/qt/translations.h"
#include "player/zub_options.h"
#include "widgets/skin.h"

namespace {

// A command for the running player, from a process without windows.
int RunCommand(int argc, char** argv, const TLaunchRequest& request) {
  const QCoreApplication app(argc, argv);
  std::string error;
  if (TSingleInstance::Forward(QDBusConnection::sessionBus(), request, error)) return 0;
  std::cerr << error << "\n";
  return 1;
}

// What the running player does with a launch handed to it.
std::string TakeLaunch(TZubWindows& windows, TMprisService& mpris, const TLaunchRequest& request) {
  TPlayerController& controller = windows.Main().Controller();
  std::string error;
  const bool play = request.Command == ZubCommand::Play;
  if (!request.Disc.Path.empty() &&
      !controller.OpenDisc(request.Disc.Path, request.Disc.Device, play, error))
    return error;
  switch (request.Command) {
    case ZubCommand::Play:
      if (request.Disc.Path.empty()) mpris.Player().Play();
      break;
    case ZubCommand::Pause:
      mpris.Player().Pause();
      return {};
    case ZubCommand::PlayPause:
      mpris.Player().PlayPause();
      return {};
    case ZubCommand::Stop:
      mpris.Player().Stop();
      return {};
    case ZubCommand::Next:
      mpris.Player().Next();
      return {};
    case ZubCommand::Previous:
      mpris.Player().Previous();
      return {};
    case ZubCommand::Eject:
      if (controller.ControlEnabled(TPlayerControl::eject))
        controller.ejectClick(TCommandSource::HotKey);
      return {};
    case ZubCommand::Show:
    case ZubCommand::None:
      break;
  }
  RaiseWindow(windows.Main());
  return {};
}

}  // namespace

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
  TLaunchRequest launch;
  launch.Command = options.play ? ZubCommand::Play : options.command;
  if (!options.disc.empty() && !ResolveDisc(options.disc, options.discOption, launch.Disc, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  if (options.command != ZubCommand::None) return RunCommand(argc, argv, launch);

  // What writes of an earlier run that was killed half-way left behind.
  RemoveAbandonedWrites();
  skin::ChooseZoom(0);
  QApplication app(argc, argv);
  translations.Install();
  QApplication::setApplicationName(QStringLiteral("zub"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zubrano Gildmark Edition"));
  // The desktop entry the window belongs to: its icon and name on Wayland; the icon itself for
  // X11 (_NET_WM_ICON).
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));
  QApplication::setWindowIcon(ZubIcon());

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (TSingleInstance::Claim(bus) == TSingleInstance::TClaim::Taken) {
    if (TSingleInstance::Forward(bus, launch, error)) return 0;
    std::cerr << error << "\n";
    return 1;
  }

  const QtMainLoopBinding mainLoop;
  const auto box = [](const std::string& caption, const std::string& text) {
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  };
  SetMessageBoxHandler(box);
  SetApplicationErrorHandler(
      [box](const std::string& message) { box(ZUB_TR("Main", "Error"), message); });

  const bool image = !launch.Disc.Path.empty() && !launch.Disc.Device;
  if (image && !LoadDiscImage(launch.Disc.Path, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  // The window can open: the audio-CD handler is zub's until the program ends, however it ends.
  const TAutoplayScope autoplay;
  int status = 0;
  {
    TZubWindows windows({args, image, options.play});
    // The desktop's media keys and controls, for as long as the windows live.
    TMprisService mpris(windows.Main().Controller(), windows.Main());
    mpris.SetVolumeSlider(&windows.Dsp().MasterVolume());
    const TSingleInstance instance(
        bus, [&](const TLaunchRequest& request) { return TakeLaunch(windows, mpris, request); });
    windows.Main().show();
    if (launch.Disc.Device &&
        !windows.Main().Controller().OpenDisc(launch.Disc.Path, true, options.play, error))
      box("zub", error);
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
