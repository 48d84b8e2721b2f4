#include "Program.h"

#include "App.h"
#include "DisplayGuard.h"
#include "FileNames.h"
#include "Files.h"
#include "Fonts.h"
#include "GameFolders.h"
#include "GamePaths.h"
#include "IniFile.h"
#include "LutrisGames.h"
#include "Mainwin.h"
#include "MapCommands.h"
#include "MasterList.h"
#include "MasterQuery.h"
#include "Model.h"
#include "ServerListing.h"
#include "ServerQuery.h"
#include "Services.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "Shell.h"
#include "Signals.h"
#include "SkinResources.h"
#include "Startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace vx {

namespace {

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

// What the window is opened with beyond itself.
struct WindowRequest {
    bool library = false;
    bool servers = false;
    QString link;      ///< an "unreal://" link to ask in the join box
    QStringList files; ///< downloads to install, absolute paths
};

int runWindow(fonts::ConfigurationLoader &fontConfiguration, const WindowRequest &request)
{
    // The lock first: nothing of the settings is read before it is known who runs.
    QString noRuntimeFolder;
    const QString runtimeFolder = userRuntimeFolder(&noRuntimeFolder);
    if (runtimeFolder.isEmpty()) {
        std::fprintf(stderr, "vantorix: %s\n", qPrintable(noRuntimeFolder));
        return 1;
    }
    SingleInstance instance(runtimeFolder);
    const bool runs = instance.acquire();
    if (!instance.failure().isEmpty()) {
        std::fprintf(stderr, "vantorix: %s\n", qPrintable(instance.failure()));
        return 1;
    }
    QtScreen screen;
    IniSettingsStore settings(userConfigFolder());
    if (runs) {
        // Only the holder of the lock saves there, so the new files of a save found now belong to
        // a save that a kill or a crash cut short.
        removeUnfinishedSaves(QFileInfo(settings.fileFor(settings::kApplication)).path());
        removeUnfinishedSaves(desktopFolder());
    }
    QtDialogs dialogs;
    dialogs.setAppTitle(kAppTitle);
    QtApplication application(instance);
    // A later start hands one request to the running window: the link, else the server list,
    // else the library.
    if (!request.files.isEmpty()) {
        QList<InstanceRequest> installs;
        for (const QString &file : request.files)
            installs.append({InstanceRequest::Install, {}, file});
        application.askFor(installs);
    } else if (!request.link.isEmpty()) {
        application.askFor({InstanceRequest::Join, request.link, {}});
    } else if (request.servers) {
        application.askFor({InstanceRequest::Servers, {}, {}});
    } else {
        application.askForLibrary(request.library);
    }
    DesktopWallpaper wallpaper;
    QtWindowSystem windows;
    QtProcesses processes;
    SystemClock clock;
    DesktopShell shell(processes);
    shell.setWineChoice(lutrisWineChoice(SearchRoots::fromEnvironment()));
    QtClipboard clipboard;
    Services services{screen,  settings,  dialogs, application, wallpaper,
                      windows, processes, clock,   shell,       clipboard};
    UdpServerQuery serverQuery;
    Model model;

    fontConfiguration.wait();
    Mainwin form(screen);
    App app(form, model, services, serverQuery, SearchRoots::fromEnvironment());
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, &App::terminate);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &App::bringBack);
    QObject::connect(&instance, &SingleInstance::libraryRequested, &app, &App::openLibrary);
    QObject::connect(&instance, &SingleInstance::serversRequested, &app, &App::openServers);
    // Queued: the join box is modal, and the caller must not wait inside the socket's signal.
    QObject::connect(&instance, &SingleInstance::joinRequested, &app, &App::openJoinBox, Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::installRequested, &app,
                     [&app](const QString &file) { app.installFiles({file}); });
    if (!app.start())
        return 0;
    if (request.library)
        app.openLibrary();
    if (request.servers)
        app.openServers();
    if (!request.link.isEmpty())
        QTimer::singleShot(0, &app, [&app, link = request.link] { app.openJoinBox(link); });
    if (!request.files.isEmpty())
        app.installFiles(request.files);
    return QApplication::exec();
}

// What the command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    bool findGames = false;
    bool library = false;
    bool servers = false;
    QString link;      ///< an "unreal://" link given as the argument
    QStringList files; ///< downloads given as the arguments, to install in the window
    std::optional<QStringList> install; ///< --install's files
    QString into;                        ///< --into's executable
    QString uninstall;                   ///< --uninstall's record
    QString screenshot;
    QString listMaps;      ///< the executable of the game whose maps to list
    QString keepDownloads; ///< the executable of the game whose downloaded maps to keep
    QStringList mapInfo;
    std::optional<std::pair<QString, QString>> mapPicture; ///< the map and the picture to write
    std::optional<MasterGame> listServers;                 ///< the game whose servers to list
    QStringList masters;                                   ///< asked instead of the configured masters
    QString error;
};

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "A companion for Unreal and Unreal Tournament: browse maps by game mode, start a map,\n"
        "join a server.\n\n"
        "       vantorix --map-info FILE...\n"
        "       vantorix --map-picture FILE OUT.png\n"
        "       vantorix --list-maps EXECUTABLE\n"
        "       vantorix --keep-downloads EXECUTABLE\n"
        "       vantorix --list-servers GAME [--master HOST:PORT]...\n"
        "       vantorix --install FILE... [--into EXECUTABLE]\n"
        "       vantorix --uninstall RECORD\n"
        "       vantorix [FILE...|unreal://ADDRESS]"));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version of our own: Qt's help option offers Qt's options, which are not ours to take.
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")});
    parser.addOption(
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and exit.")});
    parser.addOption(
        {QStringLiteral("screenshot"),
         QStringLiteral("Render the window as it first appears to FILE.png and exit, touching no "
                        "settings, wallpaper or running instance."),
         QStringLiteral("FILE.png")});
    parser.addOption(
        {QStringLiteral("map-info"),
         QStringLiteral("Print the title, author, ideal player count, screenshot size, needed "
                        "packages and those its game lacks of each map FILE that follows, a blank line "
                        "between maps.")});
    parser.addOption(
        {QStringLiteral("map-picture"), QStringLiteral("Write the screenshot of the map FILE to OUT.png.")});
    parser.addOption({QStringLiteral("servers"),
                      QStringLiteral("Open the server list too, or bring it to the front in the running "
                                     "program.")});
    parser.addOption({QStringLiteral("library"),
                      QStringLiteral("Open the map library too, or bring it to the front in the running "
                                     "program.")});
    parser.addOption(
        {QStringLiteral("list-maps"),
         QStringLiteral("Print each map the game of EXECUTABLE can load, a line each: its name, its folder "
                        "(\"cache\" for a downloaded one) and the packages it needs that the game lacks, "
                        "separated by tabs."),
         QStringLiteral("EXECUTABLE")});
    parser.addOption(
        {QStringLiteral("keep-downloads"),
         QStringLiteral("Copy each downloaded map of the game of EXECUTABLE, and the downloaded packages it "
                        "needs, from the download cache into the game's folders, never replacing a file."),
         QStringLiteral("EXECUTABLE")});
    parser.addOption(
        {QStringLiteral("list-servers"),
         QStringLiteral("Ask the masters for the servers of GAME (unreal or tournament), ask each server, "
                        "and print a line for each that answers, the fastest first: its address, name, map, "
                        "game type, players/most and round trip in milliseconds, separated by tabs; how each "
                        "master answered goes to standard error."),
         QStringLiteral("GAME")});
    parser.addOption({QStringLiteral("master"),
                      QStringLiteral("With --list-servers: ask this master instead of the configured ones; "
                                     "may be given more than once."),
                      QStringLiteral("HOST:PORT")});
    parser.addOption(
        {QStringLiteral("install"),
         QStringLiteral("Install each FILE that follows (a .zip, .7z, .rar or tar archive, a .umod, a .uz or a "
                        "package) into the game's folders without a window, never replacing a file, and print a "
                        "line per file: added, same, kept, refused or undone.")});
    parser.addOption({QStringLiteral("into"),
                      QStringLiteral("With --install: install into the game of EXECUTABLE, instead of Unreal "
                                     "Tournament for a map that needs it and Unreal for the rest."),
                      QStringLiteral("EXECUTABLE")});
    parser.addOption({QStringLiteral("uninstall"),
                      QStringLiteral("Take out again the files the install of RECORD (a file under "
                                     "~/.local/share/VantorixPro/installs) added, those changed since kept."),
                      QStringLiteral("RECORD")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A download to install in the window (in the running program "
                                                "when there is one)."),
                                 QStringLiteral("[FILE...]"));
    parser.addPositionalArgument(QStringLiteral("unreal://ADDRESS"),
                                 QStringLiteral("A server to ask in the join box (in the running program when "
                                                "there is one)."),
                                 QStringLiteral("[unreal://ADDRESS]"));
    parser.addOption({QStringLiteral("find-games"),
                      QStringLiteral("Print where each game's executable is found and exit, touching no "
                                     "settings.")});
}

// The arguments as the file layer decodes file names, so that a name keeps its exact bytes.
QStringList decodedArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(decodeFileName(argv[i]));
    return arguments;
}

Options parse(QStringList arguments, QCommandLineParser &parser)
{
    Options options;
    // Every argument after --map-info is a map file, whatever it looks like.
    const qsizetype mapInfo = arguments.indexOf(QStringLiteral("--map-info"), 1);
    if (mapInfo > 0) {
        options.mapInfo = arguments.mid(mapInfo + 1);
        arguments = arguments.mid(0, mapInfo + 1);
    }
    // Every argument after --install is a file to install, but for --into and its executable.
    const qsizetype install = mapInfo > 0 ? -1 : arguments.indexOf(QStringLiteral("--install"), 1);
    if (install > 0) {
        QStringList files;
        const QStringList rest = arguments.mid(install + 1);
        arguments = arguments.mid(0, install + 1);
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == QLatin1String("--into") && i + 1 < rest.size()) {
                arguments << rest[i] << rest[i + 1];
                ++i;
            } else if (rest[i].startsWith(QLatin1String("--into=")) || rest[i] == QLatin1String("--into")) {
                arguments << rest[i];
            } else {
                files.append(rest[i]);
            }
        }
        options.install = files;
    }
    describe(parser);
    if (!parser.parse(arguments)) {
        QString error = parser.errorText();
        if (!error.isEmpty())
            error[0] = error[0].toLower();
        options.error = error;
        return options;
    }
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.findGames = parser.isSet(QStringLiteral("find-games"));
    options.library = parser.isSet(QStringLiteral("library"));
    options.servers = parser.isSet(QStringLiteral("servers"));
    options.screenshot = parser.value(QStringLiteral("screenshot"));
    options.listMaps = parser.value(QStringLiteral("list-maps"));
    options.keepDownloads = parser.value(QStringLiteral("keep-downloads"));
    options.into = parser.value(QStringLiteral("into"));
    options.uninstall = parser.value(QStringLiteral("uninstall"));
    const QStringList positional = parser.positionalArguments();
    const bool listServers = parser.isSet(QStringLiteral("list-servers"));
    if (listServers) {
        const QString game = parser.value(QStringLiteral("list-servers"));
        if (game.compare(QLatin1String("tournament"), Qt::CaseInsensitive) == 0)
            options.listServers = MasterGame::Tournament;
        else if (game.compare(QLatin1String("unreal"), Qt::CaseInsensitive) == 0)
            options.listServers = MasterGame::Unreal;
    }
    options.masters = parser.values(QStringLiteral("master"));
    QString badMaster;
    for (const QString &master : std::as_const(options.masters)) {
        if (badMaster.isEmpty() && !parseMasterAddress(master))
            badMaster = master;
    }
    if (listServers && !options.listServers)
        options.error = QStringLiteral("--list-servers needs the game: unreal or tournament, not \"") +
                        parser.value(QStringLiteral("list-servers")) + QLatin1Char('"');
    else if (!options.masters.isEmpty() && !listServers)
        options.error = QStringLiteral("--master goes with --list-servers");
    else if (parser.isSet(QStringLiteral("master")) && options.masters.contains(QString()))
        options.error = QStringLiteral("--master needs a master's HOST:PORT");
    else if (!badMaster.isEmpty())
        options.error =
            QStringLiteral("--master needs a master's HOST:PORT, not \"") + badMaster + QLatin1Char('"');
    else if (listServers && !positional.isEmpty())
        options.error = QStringLiteral("unexpected argument: ") + positional.constFirst();
    else if (options.install && options.install->isEmpty())
        options.error = QStringLiteral("--install needs at least one file");
    else if (parser.isSet(QStringLiteral("into")) && options.into.isEmpty())
        options.error = QStringLiteral("--into needs the game's executable");
    else if (parser.isSet(QStringLiteral("into")) && !options.install)
        options.error = QStringLiteral("--into goes with --install");
    else if (parser.isSet(QStringLiteral("uninstall")) && options.uninstall.isEmpty())
        options.error = QStringLiteral("--uninstall needs an install's record file");
    else if ((options.install || !options.uninstall.isEmpty()) && !positional.isEmpty())
        options.error = QStringLiteral("unexpected argument: ") + positional.constFirst();
    else if (mapInfo > 0 && options.mapInfo.isEmpty())
        options.error = QStringLiteral("--map-info needs at least one file");
    else if (parser.isSet(QStringLiteral("list-maps")) && options.listMaps.isEmpty())
        options.error = QStringLiteral("--list-maps needs the game's executable");
    else if (parser.isSet(QStringLiteral("keep-downloads")) && options.keepDownloads.isEmpty())
        options.error = QStringLiteral("--keep-downloads needs the game's executable");
    else if (parser.isSet(QStringLiteral("list-maps")) && parser.isSet(QStringLiteral("keep-downloads")))
        options.error = QStringLiteral("--list-maps and --keep-downloads cannot be given together");
    else if (parser.isSet(QStringLiteral("map-picture"))) {
        if (positional.size() != 2 || positional[1].isEmpty())
            options.error = QStringLiteral("--map-picture needs a map file and a picture file");
        else
            options.mapPicture.emplace(positional[0], positional[1]);
    } else if (positional.size() == 1 && addressScheme(positional[0]) == QLatin1String("unreal")) {
        // A link from a web page, for a player who has this program take such links.
        options.link = positional[0];
    } else if (!positional.isEmpty()) {
        // Files to install, as a file manager hands them over: paths, or file: addresses.
        for (const QString &argument : positional) {
            const QString file = argument.startsWith(QLatin1String("file:"))
                                     ? QUrl(argument).toLocalFile()
                                     : argument;
            const std::optional<FileStatus> status = file.isEmpty() ? std::nullopt : fileStatus(file);
            if (!status || status->isFolder) {
                options.error = QStringLiteral("unexpected argument: ") + argument;
                break;
            }
            options.files.append(QFileInfo(file).absoluteFilePath());
        }
    }
    return options;
}

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// A stored setting, read without the settings store: the listing only reads, and the store puts a
// damaged file aside.
QString storedSetting(const settings::Key &key)
{
    const QString file = IniSettingsStore(userConfigFolder()).fileFor(settings::kApplication);
    QByteArray bytes;
    if (readSmallFile(file, IniSettingsStore::kMaxFileBytes, &bytes) != SmallFile::Read ||
        !isSettingsText(bytes))
        return key.fallback;
    for (const ini::Entry &entry : ini::parse(bytes)) {
        if (entry.section == settings::kSection && entry.key == key.name)
            return entry.value;
    }
    return key.fallback;
}

// The masters of the setting, else of the ini file of the game the setup panel would show.
QStringList mastersToAsk(MasterGame masterGame)
{
    const QString setting = storedSetting(settings::kMasters);
    QString iniFile;
    if (mastersFromSetting(setting).isEmpty()) {
        const Game game = masterGame == MasterGame::Unreal ? Game::Unreal : Game::Tournament;
        const QString executable = startingExecutablePath(game, storedSetting(settings::pathKey(game)),
                                                          SearchRoots::fromEnvironment());
        iniFile = GameFolders::read(GameInstall::of(executable), QDir::homePath(), game).iniFile();
    }
    return configuredMasters(setting, iniFile, masterGame);
}

} // namespace

int runProgram(int argc, char **argv)
{
    QCommandLineParser parser;
    const Options options = parse(decodedArguments(argc, argv), parser);
    if (!options.error.isEmpty()) {
        print(stderr,
              QStringLiteral("vantorix: ") + options.error + QStringLiteral("\nTry 'vantorix --help'.\n"));
        return 2;
    }
    if (options.help) {
        // The usage line names the program as the user calls it, whatever path started it.
        int helpArgc = 1;
        char name[] = "vantorix";
        char *helpArgv[] = {name, nullptr};
        QCoreApplication application(helpArgc, helpArgv);
        print(stdout, parser.helpText());
        return 0;
    }
    if (options.version) {
        std::printf("Vantorix Pro %s\n", VXP_VERSION);
        return 0;
    }
    // The map commands need no display and touch no settings.
    if (!options.mapInfo.isEmpty())
        return runMapInfo(options.mapInfo, stdout, stderr);
    if (options.mapPicture)
        return runMapPicture(options.mapPicture->first, options.mapPicture->second, stderr);
    if (!options.listMaps.isEmpty())
        return runListMaps(options.listMaps, stdout, stderr);
    if (!options.keepDownloads.isEmpty())
        return runKeepDownloads(options.keepDownloads, stdout, stderr);
    if (options.install) {
        const auto executableFor = [](Game game) {
            return startingExecutablePath(game, storedSetting(settings::pathKey(game)), SearchRoots::fromEnvironment());
        };
        return runInstall(*options.install, options.into, executableFor, stdout, stderr);
    }
    if (!options.uninstall.isEmpty())
        return runUninstall(options.uninstall, stdout, stderr);
    if (options.listServers) {
        QCoreApplication application(argc, argv);
        return runListServers(
            *options.listServers,
            options.masters.isEmpty() ? mastersToAsk(*options.listServers) : options.masters, stdout, stderr);
    }
    if (options.findGames) {
        print(stdout, foundGamesReport(SearchRoots::fromEnvironment()));
        return 0;
    }

    const bool screenshot = !options.screenshot.isEmpty();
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
        return takeScreenshot(options.screenshot);
    }
    return runWindow(fontConfiguration, {options.library, options.servers, options.link, options.files});
}

} // namespace vx
