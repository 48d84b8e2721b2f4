// How long the search for installed games takes: with nothing installed, with installs present
// (one at the last place it looks), and on this machine as it is; beside a reference that lists
// the same folders and reads the same Lutris files with plain readdir and read. Then the whole
// program with --find-games beside the same program with --version. Prints figures; asserts
// nothing.
#include "GameSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vx;

namespace {

constexpr int kLutrisGames = 40;

void touch(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void executable(const QString &path)
{
    touch(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

// A Wine prefix with the folders wine makes in drive c:.
void makePrefix(const QString &prefix)
{
    for (const char *folder :
         {"drive_c/Program Files/Common Files", "drive_c/Program Files (x86)/Common Files",
          "drive_c/ProgramData", "drive_c/users/player", "drive_c/windows/system32", "dosdevices"})
        QDir().mkpath(prefix + QLatin1Char('/') + QLatin1String(folder));
    QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
    touch(prefix + QStringLiteral("/system.reg"), "WINE REGISTRY Version 2\n");
}

// A home as a player has it: many entries in the home and data folders, Lutris with its games.
SearchRoots makeHome(const QString &root)
{
    SearchRoots roots;
    roots.home = root + QStringLiteral("/home");
    roots.dataHome = roots.home + QStringLiteral("/.local/share");
    roots.winePrefix = roots.home + QStringLiteral("/.wine");
    roots.lutrisGames = roots.home + QStringLiteral("/.config/lutris/games");
    roots.localGames = root + QStringLiteral("/usr/local/games");
    roots.opt = root + QStringLiteral("/opt");
    roots.architecture = QStringLiteral("x86_64");
    for (int i = 0; i < 60; ++i)
        QDir().mkpath(roots.home + QStringLiteral("/.dot%1").arg(i));
    for (int i = 0; i < 80; ++i)
        QDir().mkpath(roots.dataHome + QStringLiteral("/application%1").arg(i));
    QDir().mkpath(roots.localGames);
    for (const char *folder : {"google", "containerd", "vivaldi", "zoom"})
        QDir().mkpath(roots.opt + QLatin1Char('/') + QLatin1String(folder));
    makePrefix(roots.winePrefix);
    for (int i = 0; i < kLutrisGames; ++i) {
        const QString prefix = roots.home + QStringLiteral("/Games/game-%1").arg(i);
        makePrefix(prefix);
        touch(roots.lutrisGames + QStringLiteral("/game-%1-1700000000.yml").arg(i),
              "game:\n  exe: " + prefix.toUtf8() + "/drive_c/Game/game.exe\n  prefix: " + prefix.toUtf8() +
                  "\ngame_slug: game-" + QByteArray::number(i) +
                  "\nname: Some Game\nrunner: wine\nscript:\n  files: []\nsystem:\n  env: {}\nwine:\n  "
                  "version: lutris-7.2-2-x86_64\n  dxvk: true\n");
    }
    return roots;
}

// Installs present: a native Tournament with its System folder, Unreal in the last Lutris prefix.
void install(const SearchRoots &roots)
{
    const QString ut = roots.dataHome + QStringLiteral("/OldUnreal/UnrealTournament");
    executable(ut + QStringLiteral("/System64/ut-bin-amd64"));
    for (int i = 0; i < 300; ++i)
        touch(ut + QStringLiteral("/System64/file%1.u").arg(i));
    touch(roots.home + QStringLiteral("/Games/game-%1/drive_c/GOG Games/Unreal Gold/System/Unreal.exe")
                           .arg(kLutrisGames - 1),
          "MZ");
}

qsizetype listFolder(const QString &folder)
{
    qsizetype count = 0;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// The reference: the folders the search lists when nothing is there to find, read with readdir,
// and each Lutris file read once.
qsizetype readTheSameFolders(const SearchRoots &roots)
{
    QStringList folders{roots.dataHome, roots.home + QStringLiteral("/.local"), roots.localGames, roots.opt,
                        roots.lutrisGames};
    QStringList prefixes{roots.winePrefix};
    for (int i = 0; i < kLutrisGames; ++i)
        prefixes << roots.home + QStringLiteral("/Games/game-%1").arg(i);
    for (const QString &prefix : prefixes)
        folders << prefix + QStringLiteral("/drive_c") << prefix + QStringLiteral("/drive_c/Program Files")
                << prefix + QStringLiteral("/drive_c/Program Files (x86)");
    qsizetype entries = 0;
    for (const QString &folder : folders)
        entries += listFolder(folder);
    char buffer[64 * 1024];
    for (int i = 0; i < kLutrisGames; ++i) {
        const int fd =
            ::open(QFile::encodeName(roots.lutrisGames + QStringLiteral("/game-%1-1700000000.yml").arg(i))
                       .constData(),
                   O_RDONLY);
        if (fd >= 0) {
            entries += ::read(fd, buffer, sizeof buffer) > 0;
            ::close(fd);
        }
    }
    return entries;
}

struct Timing {
    double wall = 0; ///< microseconds
    double cpu = 0;  ///< microseconds of this thread on a processor, user and system
};

double cpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1000.0;
}

// The medians of many runs. The processor time is given too: on a busy machine the wall time
// also counts the time the run waited for a processor.
template <typename Work> Timing median(int runs, Work work)
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMicroseconds();
        work();
        cpus.push_back(cpuMicroseconds() - cpu);
        walls.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    const auto middle = [&](std::vector<double> &values) {
        std::nth_element(values.begin(), values.begin() + runs / 2, values.end());
        return values[std::size_t(runs / 2)];
    };
    return {middle(walls), middle(cpus)};
}

void measure(const char *what, const SearchRoots &roots, bool withReference)
{
    const double cpu = cpuMicroseconds();
    InstalledGames first(roots);
    const std::optional<QString> unreal = first.find(Game::Unreal);
    const std::optional<QString> tournament = first.find(Game::Tournament);
    const double firstCpu = cpuMicroseconds() - cpu;
    const Timing both = median(200, [&] {
        InstalledGames games(roots);
        games.find(Game::Unreal);
        games.find(Game::Tournament);
    });
    const Timing one = median(200, [&] { findInstalledGame(Game::Unreal, roots); });
    std::printf("%s\n  both games: first %5.0f us processor; median %5.0f us processor, %5.0f us wall\n"
                "  Unreal alone:                          median %5.0f us processor, %5.0f us wall\n",
                what, firstCpu, both.cpu, both.wall, one.cpu, one.wall);
    if (withReference) {
        qsizetype entries = 0;
        const Timing reference = median(200, [&] { entries = readTheSameFolders(roots); });
        std::printf(
            "  reference, readdir of the folders searched (%lld entries) and read of each Lutris file:\n"
            "                                         median %5.0f us processor, %5.0f us wall\n",
            static_cast<long long>(entries), reference.cpu, reference.wall);
    }
    std::printf("  found: Unreal %s, Unreal Tournament %s\n",
                qPrintable(unreal.value_or(QStringLiteral("nothing"))),
                qPrintable(tournament.value_or(QStringLiteral("nothing"))));
}

double programMilliseconds(const QString &option, const QProcessEnvironment &environment)
{
    const Timing timing = median(20, [&] {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VXP_BINARY), {option});
        process.waitForFinished(30000);
    });
    return timing.wall / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const SearchRoots roots = makeHome(dir.path());
    std::printf("a home with %d Lutris games, each in its own prefix\n", kLutrisGames);
    measure("nothing installed", roots, true);
    install(roots);
    measure("installs present (Unreal in the last Lutris prefix)", roots, false);
    measure("this machine as it is", SearchRoots::fromEnvironment(), false);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), roots.home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), roots.dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), roots.home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("WINEPREFIX"), roots.winePrefix);
    std::printf("the whole program, median of 20 starts: --find-games %.1f ms, --version %.1f ms\n",
                programMilliseconds(QStringLiteral("--find-games"), environment),
                programMilliseconds(QStringLiteral("--version"), environment));
    return 0;
}
