// How long the map list takes to fill from a folder of many files, and how much memory it
// holds. Prints figures; asserts nothing.
#include "Controls.h"
#include "Files.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    for (int i = 0; i < count; ++i) {
        const char *prefix = i % 4 == 0 ? "DM-" : i % 4 == 1 ? "CTF-" : i % 4 == 2 ? "dm-" : "AS-";
        QFile file(dir.path() + QLatin1Char('/') + QLatin1String(prefix) + QString::number(i) +
                   QStringLiteral(".unr"));
        file.open(QIODevice::WriteOnly);
    }
    std::printf("folder of %d files (half of them DeathMatch maps)\n", count);

    vx::FileListBox list;
    list.resize(161, 46);
    list.show();
    for (const char *pattern : {"DM*.unr", "*.unr", "*.GOD"}) {
        const long before = residentKilobytes();
        QElapsedTimer timer;
        timer.start();
        const QStringList names = vx::listMatchingFiles(dir.path(), QString::fromLatin1(pattern));
        const qint64 listed = timer.elapsed();
        list.setLocation(dir.path(), QString::fromLatin1(pattern));
        const qint64 filled = timer.elapsed();
        QApplication::processEvents();
        const qint64 painted = timer.elapsed();
        std::printf("%-8s %6lld names: read and sorted %4lld ms, list filled %4lld ms, first paint %4lld ms, "
                    "memory %+ld KiB\n",
                    pattern, static_cast<long long>(names.size()), static_cast<long long>(listed),
                    static_cast<long long>(filled - listed), static_cast<long long>(painted - filled),
                    residentKilobytes() - before);
    }
    return 0;
}
