#include "Program.h"

#include "App.h"
#include "DisplayGuard.h"
#include "Fonts.h"
#include "GameSearch.h"
#include "Mainwin.h"
#include "MapCommands.h"
#include "Services.h"
#include "Signals.h"
#include "SkinResources.h"
#include "Startup.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vx {

namespace {

constexpr char kUsage[] =
    "Usage: vantorix [OPTION]\n"
    "       vantorix --map-info FILE...\n"
    "       vantorix --map-picture FILE OUT.png\n"
    "A companion for Unreal and Unreal Tournament: browse maps by game mode, start a map,\n"
    "join a server.\n"
    "\n"
    "  --screenshot FILE.png  render the window as it first appears to FILE.png and exit,\n"
    "                         touching no settings, wallpaper or running instance\n"
    "  --map-info FILE...     print each map's title, author, ideal player count and\n"
    "                         screenshot size, a blank line between maps\n"
    "  --map-picture FILE OUT.png\n"
    "                         write the map's screenshot to OUT.png\n"
    "  --find-games           print where each game's executable is found and exit,\n"
    "                         touching no settings\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n";

struct Options {
    bool help = false;
    bool version = false;
    bool findGames = false;
    std::string screenshot;
    std::vector<std::string> mapInfo;
    bool mapPicture = false;
    std::string mapPictureIn;
    std::string mapPictureOut;
    std::string error;
};

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            options.help = true;
        } else if (!std::strcmp(arg, "--version")) {
            options.version = true;
        } else if (!std::strcmp(arg, "--find-games")) {
            options.findGames = true;
        } else if (!std::strcmp(arg, "--screenshot")) {
            if (i + 1 >= argc) {
                options.error = "--screenshot needs a file name";
                break;
            }
            options.screenshot = argv[++i];
        } else if (!std::strncmp(arg, "--screenshot=", 13)) {
            options.screenshot = arg + 13;
        } else if (!std::strcmp(arg, "--map-info")) {
            if (i + 1 >= argc)
                options.error = "--map-info needs at least one file";
            options.mapInfo.assign(argv + i + 1, argv + argc);
            break;
        } else if (!std::strcmp(arg, "--map-picture")) {
            if (i + 2 >= argc) {
                options.error = "--map-picture needs a map file and a picture file";
                break;
            }
            options.mapPicture = true;
            options.mapPictureIn = argv[++i];
            options.mapPictureOut = argv[++i];
        } else {
            options.error = std::string("unknown option: ") + arg;
            break;
        }
    }
    return options;
}

bool envSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

int takeScreenshot(const QString &file)
{
    QtScreen screen;
    Mainwin form(screen);
    // As it first appears: the drop panel tucked away and the window in its shape.
    arrangeFirstView(form);
    form.ensurePolished();
    QImage shot(form.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    {
        QPainter painter(&shot);
        painter.setClipRegion(form.mask());
        form.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    if (!shot.save(file, "PNG")) {
        std::fprintf(stderr, "vantorix: could not write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

int runWindow(fonts::ConfigurationLoader &fontConfiguration)
{
    // The lock first: nothing of the settings is read before it is known who runs.
    SingleInstance instance(userRuntimeFolder());
    instance.acquire();
    if (!instance.failure().isEmpty()) {
        std::fprintf(stderr, "vantorix: %s\n", qPrintable(instance.failure()));
        return 1;
    }
    QtScreen screen;
    IniSettingsStore settings(userConfigFolder());
    QtDialogs dialogs;
    QtApplication application(instance);
    DesktopWallpaper wallpaper;
    QtWindowSystem windows;
    QtProcesses processes;
    SystemClock clock;
    DesktopShell shell(processes);
    UdpServerQuery serverQuery;
    Services services{screen,  settings,  dialogs, application, wallpaper,
                      windows, processes, clock,   shell,       serverQuery};

    fontConfiguration.wait();
    Mainwin form(screen);
    App app(form, services, SearchRoots::fromEnvironment());
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, &App::terminate);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &App::bringBack);
    if (!app.start())
        return 0;
    return QApplication::exec();
}

} // namespace

int runProgram(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "vantorix: %s\nTry 'vantorix --help'.\n", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("Vantorix Pro %s\n", VXP_VERSION);
        return 0;
    }
    // The map commands need no display and touch no settings.
    if (!options.mapInfo.empty()) {
        QStringList files;
        for (const std::string &file : options.mapInfo)
            files.append(QString::fromLocal8Bit(file.c_str()));
        return runMapInfo(files, stdout, stderr);
    }
    if (options.mapPicture)
        return runMapPicture(QString::fromLocal8Bit(options.mapPictureIn.c_str()),
                             QString::fromLocal8Bit(options.mapPictureOut.c_str()), stderr);
    if (options.findGames) {
        std::fputs(foundGamesReport(SearchRoots::fromEnvironment()).toLocal8Bit().constData(), stdout);
        return 0;
    }

    const bool screenshot = !options.screenshot.empty();
    if (!envSet("QT_QPA_PLATFORM")) {
        // The window speaks X11; on a Wayland session it runs through XWayland.
        if (envSet("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        else if (screenshot)
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() || platform.startsWith("xcb");
    if (x11 && !envSet("DISPLAY")) {
        std::fputs("vantorix: no X display: DISPLAY is not set. Start it from a desktop session, or use "
                   "--screenshot to render without one.\n",
                   stderr);
        return 1;
    }
    std::optional<DisplayGuard> displayGuard;
    if (x11)
        displayGuard.emplace(QByteArray("vantorix: cannot open the X display \"") + qgetenv("DISPLAY") +
                             QByteArray("\".\n"));

    fonts::ConfigurationLoader fontConfiguration; // in parallel with what follows, until the window
    prepareApplicationForMainwin();
    initSkinResources();
    QApplication qapp(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QStringLiteral("VantorixPro"));
    QApplication::setApplicationVersion(QStringLiteral(VXP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vantorix"));
    // The same look wherever it runs: the skin is drawn, the few stock controls are Fusion.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    if (screenshot) {
        fontConfiguration.wait();
        return takeScreenshot(QString::fromLocal8Bit(options.screenshot.c_str()));
    }
    return runWindow(fontConfiguration);
}

} // namespace vx
