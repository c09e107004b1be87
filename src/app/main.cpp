/*
 * Parses the command line and picks one of three runs: --make-video hands its remaining arguments
 * to the video command, --headless records on an offscreen Qt platform with log lines on standard
 * output, and otherwise the main window opens when the build has one. Both recording runs lock the
 * settings folder so that a second copy on the same diary ends with its own status. Both also
 * route SIGINT and SIGTERM through a SignalRelay whose callback queues the shutdown onto the Qt
 * event loop. --help and --version answer and exit before anything else is done.
 */
#include <QGuiApplication>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_runner.h"
#include "app/make_video_command.h"
#include "app/signal_relay.h"
#include "app/ui_language.h"
#include "app/version.h"
#include "diary/leftover_files.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "settings/app_directory.h"

#ifdef QUILLOMAT_WITH_WINDOW
#include <dlfcn.h>

#include <QApplication>

#include "app/main_dialog.h"
#include "app/message_box_prompts.h"
#include "app/quillomat_app.h"
#endif

namespace {

// This text goes to standard output for --help or -h, and to standard error after an unknown
// argument or a misplaced --make-video.
constexpr const char* kUsage =
    "Usage: quillomat [startup] [--headless]\n"
    "       quillomat --make-video FROM TO OUT.webm [--at HH:MM] [--fps N]\n"
    "\n"
    "Records a webcam photo diary: JPEG pictures at an interval and on motion,\n"
    "one folder per day, with a day page and an index page for any web server.\n"
    "\n"
    "Arguments:\n"
    "  (none)       open the main window.\n"
    "  startup      wait STARTUP_TIMER seconds first (with a countdown when\n"
    "               STARTUP_DIALOG is on), as the log-on start does.\n"
    "  --headless   run without any window or display; log lines go to standard\n"
    "               output. SIGINT or SIGTERM saves the settings and ends it.\n"
    "  --make-video FROM TO OUT.webm\n"
    "               make a video of the diary's days FROM to TO (YYYYMMDD), one\n"
    "               picture a day: the one nearest [TIMELAPSE] AT (default\n"
    "               12:00; --at HH:MM), a set-time one when there is one, at\n"
    "               [TIMELAPSE] FPS frames a second (--fps N, 1 to 60), with\n"
    "               STEADY_LIGHT when it is on. Only reads the diary (a running\n"
    "               one goes on); OUT must not exist. SIGINT or SIGTERM stops it\n"
    "               and leaves no file.\n"
    "  --help       show this text and exit.\n"
    "  --version    show the version and exit.\n"
    "\n"
    "Environment:\n"
    "  QUILLOMAT_HOME          folder of setup.ini, device.ini and log.txt\n"
    "                          (default: the folder of the executable when it is\n"
    "                          writable, else ~/.local/share/quillomat/).\n"
    "  QUILLOMAT_LANGUAGE      ja or en: the language of the windows and the log\n"
    "                          lines (default: as LANGUAGE, LC_ALL, LC_MESSAGES and\n"
    "                          LANG say; Japanese for C, English for any language\n"
    "                          but Japanese). log.txt keeps its Japanese lines.\n"
    "  QUILLOMAT_TEST_DEVICES  built-in test cameras, e.g. 'Cam' or\n"
    "                          'Cam,Still:still,Broken:fail'; options after the\n"
    "                          name, each after a colon: moving (default), bars,\n"
    "                          still, counter, fail, fail=N, stop=N, WxH, controls,\n"
    "                          mjpeg, unplugged=PATH, dark=PATH, corrupt=N,\n"
    "                          warmup=MS, stale=N, hang=N. The faults (counter,\n"
    "                          fail, unplugged, dark, corrupt, warmup, stale, hang)\n"
    "                          need the tests' plugin:\n"
    "                          QUILLOMAT_TEST_DEVICE_PLUGIN=PATH.\n"
    "  QUILLOMAT_TEST_DELAYS   tests only: divides every designed delay (the run\n"
    "                          wait, the grab's polls and recoveries, the worker's\n"
    "                          forced end, the 10 s device retry) by this number,\n"
    "                          1 to 1000.\n"
    "  NOTIFY_SOCKET, WATCHDOG_USEC  set by systemd (Type=notify): --headless then\n"
    "                          says when it is ready, shows its status and feeds\n"
    "                          the watchdog from its recording thread.\n"
    "\n"
    "Exit status:\n"
    "  0  ended normally.\n"
    "  1  SIGINT and SIGTERM could not be taken over; --make-video: the video\n"
    "     could not be made.\n"
    "  2  wrong arguments, or no display for the main window.\n"
    "  3  another copy already runs on the same settings folder (QUILLOMAT_HOME);\n"
    "     only one copy may record into one diary.\n"
    "  4  --make-video: no picture in the range.\n"
    "  130  --make-video stopped by SIGINT or SIGTERM.\n"
    "\n"
    "The settings files and their keys: man quillomat.\n";

// Both recording runs return this when TakeSettingsFolder reports that another copy holds the
// folder.
constexpr int kExitAnotherCopy = 3;

// One diary per settings folder: two copies would store over each other's
// pictures and write each other's pages. False when another copy holds the
// folder; the lock is held until the process ends. A folder that cannot be
// locked at all is said and not held against the start.
bool TakeSettingsFolder(FolderLock& lock, const std::string& folder) {
    // Each outcome returns from its own case; the return after the switch is reached only for a
    // value outside the three.
    switch (lock.Take(folder)) {
        case FolderLock::Outcome::kTaken:
            // No other copy is writing here: what a cut-off write left is
            // nobody's any more.
            RemoveSettingsFolderLeftovers(folder);
            return true;
        case FolderLock::Outcome::kHeldElsewhere:
            return false;
        case FolderLock::Outcome::kUnavailable:
            std::fprintf(stderr, "quillomat: cannot lock the settings folder (%s)\n",
                         lock.Error().c_str());
            return true;
    }
    return true;
}

// Unset or empty gives 1 without a word; any other text outside 1 to 1000 gives 1 with a warning
// on standard error.
std::uint32_t TestDelayDivisor() {
    const char* value = std::getenv("QUILLOMAT_TEST_DELAYS");
    if (value == nullptr || *value == '\0') return 1;
    char* end = nullptr;
    const long divisor = std::strtol(value, &end, 10);
    // The number must fill the whole string: "50" gives 50, "50ms" leaves end on 'm' and is
    // ignored, "0" and "5000" fail the range, and an overflow comes back as LONG_MAX and fails it
    // too.
    if (*end != '\0' || divisor < 1 || divisor > 1000) {
        std::fprintf(stderr, "quillomat: ignoring QUILLOMAT_TEST_DELAYS='%s'\n", value);
        return 1;
    }
    return static_cast<std::uint32_t>(divisor);
}

// The lock is taken before any Qt object exists, so a second copy ends with kExitAnotherCopy
// without starting Qt. The lock stays in scope until app.exec() returns.
int RunHeadless(int argc, char** argv) {
    const std::string folder = GetAppDirectory();
    FolderLock lock;
    if (!TakeSettingsFolder(lock, folder)) {
        std::fprintf(stderr,
                     "quillomat: another copy is already running on the settings folder %s; "
                     "this one ends.\n",
                     folder.c_str());
        return kExitAnotherCopy;
    }
    // Text is drawn into pictures with QPainter, which needs a platform; the
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // This happens before the application is built, so a failure ends the run with EXIT_FAILURE
    // before any Qt state exists.
    if (!SignalRelay::BlockStopSignals()) {
        std::fputs("quillomat: cannot take over SIGINT/SIGTERM\n", stderr);
        return EXIT_FAILURE;
    }
    // The application is built only after QT_QPA_PLATFORM is set, because Qt picks its platform
    // plugin when the application object is made.
    QGuiApplication app(argc, argv);
    LoadInterfaceTranslations(app);

    // The delay divisor is read once and handed to the runner, which writes its log lines to
    // stdout.
    HeadlessRunner runner(SystemClockInstance(), stdout, TestDelayDivisor());
    // The callback sets the runner's shutdown request at once, then queues Shutdown and the exit
    // onto the application's thread. signals is declared after app and runner, so it is destroyed
    // before the objects its callback refers to.
    SignalRelay signals([&](int) {
        runner.RequestShutdown();
        QMetaObject::invokeMethod(
            &app,
            [&] {
                runner.Shutdown();
                // Notices the worker posted before it stopped still reach the log.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                QCoreApplication::exit(EXIT_SUCCESS);
            },
            Qt::QueuedConnection);
    });
    // Start runs from inside the event loop, once app.exec() has begun, not before it.
    QTimer::singleShot(0, [&] { runner.Start(); });
    return app.exec();
}

#ifdef QUILLOMAT_WITH_WINDOW

// Whether a window can be opened at all, asked before Qt is, which would
// abort without a display. An X display is tried for real; libX11 is loaded
// only for this question.
bool DisplayAvailable() {
    // Any platform named in QT_QPA_PLATFORM, offscreen included, is left for Qt to judge, and so
    // is a Wayland session; only a plain X setup is tested here.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') return true;
    const char* display = std::getenv("DISPLAY");
    // With no platform, no Wayland display and no X display named, no window can be opened.
    if (display == nullptr || *display == '\0') return false;
    // RTLD_LOCAL keeps libX11's symbols out of the global namespace; the library is closed again
    // below whatever the answer.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return true;  // let Qt's own check speak
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    bool available = true;
    // If either symbol is missing, the answer stays true and Qt decides; otherwise a real
    // connection to DISPLAY is opened and closed at once.
    if (open != nullptr && close != nullptr) {
        void* connection = open(display);
        available = connection != nullptr;
        if (connection != nullptr) close(connection);
    }
    dlclose(x11);
    return available;
}

int RunWindow(int argc, char** argv, const std::vector<std::string>& arguments) {
    // A missing display returns 2, the same status as wrong arguments, as the usage text lists.
    if (!DisplayAvailable()) {
        std::fputs(
            "quillomat: no display to open the main window on; "
            "use 'quillomat --headless' to record without one.\n",
            stderr);
        return 2;
    }
    if (!SignalRelay::BlockStopSignals()) {
        std::fputs("quillomat: cannot take over SIGINT/SIGTERM\n", stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    // The desktop file name lets the desktop match the window to its quillomat entry.
    QApplication::setApplicationName(QStringLiteral("Quillomat"));
    QApplication::setDesktopFileName(QStringLiteral("quillomat"));
    LoadInterfaceTranslations(app);
    LoadQtTranslations(app);
    // The window hides to the tray and behind the version information; only
    // its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // A signal during the start-up waits sets this; it is checked after them, so such a signal
    // ends the program with success instead of opening the window.
    StopSignal startup_stop;
    CMainDialog* window = nullptr;
    // The queued lambda reads window only when it runs on the GUI thread. While the start-up waits
    // run, window is null and the active modal dialog, if there is one, is closed. Once the dialog
    // exists, the shutdown request goes to it.
    SignalRelay signals([&](int) {
        startup_stop.Request();
        QMetaObject::invokeMethod(
            &app,
            [&] {
                if (window != nullptr) {
                    window->RequestShutdown();
                } else if (QWidget* modal = QApplication::activeModalWidget()) {
                    // The countdown: a declined start.
                    modal->close();
                }
            },
            Qt::QueuedConnection);
    });

    // Before the log-on wait: a second start says so at once.
    const std::string folder = GetAppDirectory();
    FolderLock lock;
    // The lock is taken after QApplication exists, because the refusal is shown in a message box,
    // and widgets need the application object.
    if (!TakeSettingsFolder(lock, folder)) {
        MessageBoxPrompts(nullptr).ShowMessage(
            QCoreApplication::translate("main",
                                        "Quillomatは既にこの設定フォルダで動作しています。"
                                        "\n%1")
                .arg(QString::fromStdString(folder))
                .toStdString());
        return kExitAnotherCopy;
    }

    CQuillomatApp startup(SystemClockInstance(), RunTimerDialog, &startup_stop);
    // A declined wait or a stop request ends with success, and the main dialog is never built.
    if (!startup.RunStartupWaits(arguments, folder) || startup_stop.IsSet()) {
        return EXIT_SUCCESS;
    }

    CMainDialog dialog(MainDialogSeams{SystemClockInstance()});
    // window is set before Initialise, so a signal during initialisation is already routed to the
    // dialog.
    window = &dialog;
    if (!dialog.Initialise()) {
        // Notices posted before the worker stopped still reach the log.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return EXIT_SUCCESS;
    }
    dialog.show();
    const int status = app.exec();
    // window is cleared before the dialog leaves scope, so the pointer the relay's lambda reads
    // never outlives it.
    window = nullptr;
    return status;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    // The executable's path counts: the start-up waits look at every argument.
    std::vector<std::string> arguments{argc > 0 ? argv[0] : "quillomat"};
    // Arguments are read from left to right, and --help, --version and --make-video act as soon as
    // they are met, so "quillomat --help --bogus" prints the usage and exits 0.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return EXIT_SUCCESS;
        }
        if (arg == "--version") {
            std::puts("Quillomat " QUILLOMAT_VERSION);
            return EXIT_SUCCESS;
        }
        if (arg == "--make-video") {
            // --make-video must be the first argument. "quillomat startup --make-video ..." has an
            // arguments size of 2 and is refused with 2, while everything after it, --headless
            // included, is left for the video command to judge.
            if (headless || arguments.size() > 1) {
                std::fprintf(stderr, "quillomat: --make-video goes alone\n\n%s", kUsage);
                return 2;
            }
            // Everything after --make-video is copied from argv unchanged, so the command alone
            // parses its options.
            return RunMakeVideoCommand(std::vector<std::string>(argv + i + 1, argv + argc));
        }
        // --headless is not added to arguments. The headless run does not take arguments, so a
        // "startup" given alongside it is accepted but not passed on.
        if (arg == "--headless") {
            headless = true;
            continue;
        }
        if (arg == "startup") {
            arguments.emplace_back(arg);
            continue;
        }
        std::fprintf(stderr, "quillomat: unknown argument '%s'\n\n%s", argv[i], kUsage);
        return 2;
    }
    if (headless) return RunHeadless(argc, argv);
#ifdef QUILLOMAT_WITH_WINDOW
    return RunWindow(argc, argv, arguments);
#else
    // In a build without QUILLOMAT_WITH_WINDOW, any run without --headless ends here with 2.
    std::fputs("quillomat: this build has no main window; use 'quillomat --headless'.\n", stderr);
    return 2;
#endif
}
