// How long the settings take to open when the file is odd (a FIFO, a link to /dev/zero, a
// 2 GiB file, one just over the 1 MiB cap), beside an ordinary settings file as the reference,
// and how long a save takes. Prints figures; asserts nothing.
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kApp = QStringLiteral("VantorixPro");

// The clock runs over both the constructor and the first read, so the figure holds the cost of
// loading the file whichever of the two does it.
double openMilliseconds(const QString &config)
{
    QElapsedTimer timer;
    timer.start();
    vx::IniSettingsStore store(config);
    store.read(kApp, QStringLiteral("Settings"), QStringLiteral("WPL"), QStringLiteral("No"));
    return double(timer.nsecsElapsed()) / 1e6;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The destructor closes the file on return, so the bytes are handed to the system before the
    // store opens it.
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/VantorixPro");
    const QString file = folder + QStringLiteral("/VantorixPro.ini");
    const QByteArray ordinary = "[Settings]\nEXEU=/games/unreal/System/UnrealLinux.bin\nEXEUT=\nWPL=Yes\n";
    // With the 68 bytes of ordinary, the file read whole comes to 68 + 1 + 1048376 + 1 = 1048446
    // bytes, 130 under 1 MiB, and the one over the cap to 68 + 1 + 1048576 = 1048645, 69 over.
    const struct {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"ordinary settings file (reference)", [&] { writeBytes(file, ordinary); }},
        {"FIFO", [&] { ::mkfifo(QFile::encodeName(file).constData(), 0600); }},
        {"link to /dev/zero", [&] { QFile::link(QStringLiteral("/dev/zero"), file); }},
        {"2 GiB file",
         [&] {
             // The settings come first and resize() then extends the file after them. The size is
             // computed as qint64 because 2 << 30 does not fit in an int.
             writeBytes(file, ordinary);
             QFile(file).resize(qint64(2) << 30);
         }},
        {"1 MiB file, read whole",
         [&] { writeBytes(file, ordinary + ';' + QByteArray((1 << 20) - 200, 'x') + '\n'); }},
        {"file just over 1 MiB", [&] { writeBytes(file, ordinary + ';' + QByteArray(1 << 20, 'x')); }},
    };
    for (const auto &c : cases) {
        // What the case before left must go first: otherwise writeBytes() would write through the
        // link into /dev/zero, or open the FIFO.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        c.make();
        std::printf("open with %-36s %8.3f ms\n", c.what, openMilliseconds(dir.path()));
    }

    // The last case left a file over the cap, so the saves start again from an ordinary one.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeBytes(file, ordinary);
    vx::IniSettingsStore store(dir.path());
    constexpr int kSaves = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kSaves; ++i) {
        // The number changes each round, so that no save repeats the value stored just before it.
        store.save(kApp, QStringLiteral("Settings"), QStringLiteral("EXEUT"), QString::number(i));
        store.flush(nullptr);
    }
    std::printf("save (write, fsync, rename, fsync of the folder) %8.3f ms each, over %d saves\n",
                double(timer.nsecsElapsed()) / 1e6 / kSaves, kSaves);
    return 0;
}
