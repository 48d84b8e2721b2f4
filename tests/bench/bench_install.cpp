// How long installing a map pack of about 200 MiB takes (a zip of 100 maps, 120 texture, 40 music
// and 40 sound packages and a readme, as openDownload, GameFolders::read and installOpenedDownload
// do it for a drop), beside the floor on the same disk folder in the same run: bsdtar extracting
// the same zip into an empty folder, sha256sum over every file it wrote, then sync. Each side runs
// three times, alternately, into fresh folders, after a sync that is not timed; the zip is in the
// page cache for both. Prints the minimum and median of each, the ratio, the time of a sync right
// after our install (what our install left for the disk) and our peak memory; beside each of our
// runs its processor time, the time it was ready but had no processor (other work on the machine:
// the load average is printed too) and so about the time it waited for the disk. Asserts nothing.
// Run a Release build: build/tests/bench_install [FOLDER]
//   FOLDER: where the scratch folder goes (default /var/tmp); a memory file system is refused,
//   since it would measure no disk. The scratch folder is removed at the end.
// build/tests/bench_install --ours-only [FOLDER] [RUNS]: only our install, for a profiler.
#include "BenchBytes.h"
#include "GameFolders.h"
#include "GameTree.h"
#include "InstallDownload.h"
#include "MapPackageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr qint64 kTotalBytes = qint64(200) << 20;
constexpr qsizetype kPoolBytes = qsizetype(8) << 20;

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double minimum(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

/// Where the bytes of one kind of package come from: each file takes a slice.
enum class Content { Map, Texture, Music, Sound };

// Bytes mixed as each kind of package mixes them. Maps: names and script text, tables of small
// numbers, vertex floats, runs of zeros, some noise. Textures: 8-bit pictures with smooth
// neighbours, an eighth already compressed (noise). Music: tracker patterns, then 8-bit samples.
// Sounds: 16-bit recordings, little that deflate can take.
QByteArray pool(Content content)
{
    QRandomGenerator random(20261213 + quint32(content));
    QByteArray out;
    out.reserve(kPoolBytes + 65536);
    double phase = 0, phase2 = 0;
    while (out.size() < kPoolBytes) {
        switch (content) {
        case Content::Map:
            vx::bench::appendMapStretch(out, random);
            break;
        case Content::Texture: {
            if (random.bounded(8) == 0) {
                vx::bench::appendNoise(out, random, 16384);
                break;
            }
            const int width = 128, height = 128;
            const int base = random.bounded(200);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    out += char(base + (x + y) / 8 + random.bounded(3));
            }
            break;
        }
        case Content::Music:
            if (random.bounded(5) == 0) {
                for (int row = 0; row < 64; ++row) {
                    for (int channel = 0; channel < 8; ++channel) {
                        const bool note = random.bounded(4) == 0;
                        out += char(note ? 24 + random.bounded(36) : 0);
                        out += char(note ? 1 + random.bounded(8) : 0);
                        out += char(0);
                        out += char(note && random.bounded(3) == 0 ? random.bounded(64) : 0);
                    }
                }
            } else {
                const double step = 0.02 + random.bounded(100) / 1000.0;
                for (int i = 0; i < 8192; ++i) {
                    phase += step;
                    out += char(int(90 * std::sin(phase) + random.bounded(24)) - 12);
                }
            }
            break;
        case Content::Sound: {
            const double step = 0.01 + random.bounded(50) / 1000.0, step2 = step * 2.7;
            for (int i = 0; i < 8192; ++i) {
                phase += step;
                phase2 += step2;
                const qint16 sample = qint16(9000 * std::sin(phase) + 3000 * std::sin(phase2) +
                                             int(random.bounded(1200)) - 600);
                out.append(reinterpret_cast<const char *>(&sample), 2);
            }
            break;
        }
        }
    }
    out.truncate(kPoolBytes);
    return out;
}

/// A real package of `size` bytes whose filler object holds a slice of `bytes`.
QByteArray package(const QByteArray &bytes, qint64 size, QRandomGenerator &random, bool map, int n)
{
    vx::test::MapPlan plan;
    if (map) {
        plan.title = "Arena " + QByteArray::number(n);
        plan.author = "Mapper " + QByteArray::number(n % 11);
        plan.idealPlayers = QByteArray("4-12");
        plan.imports.append(vx::test::packageImport("Botpack"));
        if (n % 3 == 0)
            plan.imports.append(vx::test::packageImport("CityTex"));
    } else {
        plan.levelSummary = false;
    }
    plan.padding = std::max<qint64>(0, size - 1024);
    vx::test::WrittenPackage written = vx::test::writeMapPackage(plan);
    if (const auto *filler = written.object("Model0")) {
        const qint64 start = filler->offset + filler->size - plan.padding;
        for (qint64 at = start; at < filler->offset + filler->size;) {
            const qint64 from = random.bounded(int(bytes.size() - 65536));
            const qint64 length =
                std::min<qint64>(filler->offset + filler->size - at, 16384 + random.bounded(49152));
            std::memcpy(written.bytes.data() + at, bytes.constData() + from, size_t(length));
            at += length;
        }
    }
    return written.bytes;
}

struct Pack {
    QStringList files; ///< relative to the pack's folder
    qint64 bytes = 0;
    int counts[4] = {0, 0, 0, 0};
    qint64 kindBytes[4] = {0, 0, 0, 0};
};

// The pack's folder: Maps, Textures, Music and Sounds as a map pack lays them out, a readme.
Pack makePack(const QString &folder)
{
    struct Kind {
        Content content;
        const char *folder;
        const char *extension;
        int count;
        double meanBytes; ///< relative
    };
    static const Kind kinds[] = {{Content::Map, "Maps", ".unr", 100, 700},
                                 {Content::Texture, "Textures", ".utx", 120, 650},
                                 {Content::Music, "Music", ".umx", 40, 900},
                                 {Content::Sound, "Sounds", ".uax", 40, 400}};
    static const char *const kPrefixes[] = {"DM-", "CTF-", "DOM-", "AS-"};
    static const char *const kTextureNames[] = {"City", "Rust", "Stone", "Metal", "Sky", "Alien"};
    QRandomGenerator random(7);
    // Sizes first, scaled so that they add up to the total.
    std::vector<std::vector<double>> sizes;
    double sum = 0;
    for (const Kind &kind : kinds) {
        sizes.emplace_back();
        for (int i = 0; i < kind.count; ++i) {
            const double size = kind.meanBytes * (0.2 + 1.6 * random.generateDouble());
            sizes.back().push_back(size);
            sum += size;
        }
    }
    Pack pack;
    for (size_t k = 0; k < std::size(kinds); ++k) {
        const Kind &kind = kinds[k];
        const QByteArray bytes = pool(kind.content);
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1StringView(kind.folder));
        for (int i = 0; i < kind.count; ++i) {
            QString name;
            switch (kind.content) {
            case Content::Map:
                name = QLatin1StringView(kPrefixes[i % 4]) +
                       QStringLiteral("Bench%1").arg(i, 3, 10, QLatin1Char('0'));
                break;
            case Content::Texture:
                name = QLatin1StringView(kTextureNames[i % 6]) +
                       QStringLiteral("Tex%1").arg(i, 3, 10, QLatin1Char('0'));
                break;
            case Content::Music:
                name = QStringLiteral("Track%1").arg(i, 2, 10, QLatin1Char('0'));
                break;
            case Content::Sound:
                name = QStringLiteral("Ambient%1").arg(i, 2, 10, QLatin1Char('0'));
                break;
            }
            const qint64 size = qint64(sizes[k][size_t(i)] / sum * double(kTotalBytes));
            const QString relative =
                QLatin1StringView(kind.folder) + QLatin1Char('/') + name + QLatin1StringView(kind.extension);
            const QByteArray written = package(bytes, size, random, kind.content == Content::Map, i);
            if (!vx::bench::writeBytes(folder + QLatin1Char('/') + relative, written))
                return {};
            pack.files.append(relative);
            pack.bytes += written.size();
            ++pack.counts[k];
            pack.kindBytes[k] += written.size();
        }
    }
    const QByteArray readme = "Bench Pack\r\n\r\nUnzip into your UnrealTournament folder.\r\n";
    vx::bench::writeBytes(folder + QStringLiteral("/BenchPack.txt"), readme);
    pack.files.append(QStringLiteral("BenchPack.txt"));
    pack.bytes += readme.size();
    return pack;
}

struct Ran {
    bool ok = false;
    double ms = 0;
    QString error;
};

// A program by its argument list, waited for; its output thrown away.
Ran run(const QString &program, const QStringList &arguments, const QString &workingFolder = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    Ran ran;
    if (!process.waitForStarted(-1)) {
        ran.error = process.errorString();
        return ran;
    }
    process.waitForFinished(-1);
    ran.ms = ms(timer);
    ran.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran.ok)
        ran.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return ran;
}

// A field of /proc/self/status in KiB: VmRSS now, VmHWM the peak since resetPeak().
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long maxRssKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Sets the peak to what is resident now, so that the next peak is the install's (getrusage's
// ru_maxrss and VmHWM both read it).
bool resetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

/// Processor time, user and system, of this process's threads or of its children waited for.
double cpuMs(int who = RUSAGE_SELF)
{
    struct rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// Milliseconds this thread has waited for a processor while ready to run (/proc schedstat): the
/// share of the time that other work on the machine took.
double runQueueMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(1).toDouble() / 1e6;
}

struct Ours {
    double openMs = 0, foldersMs = 0, installMs = 0, totalMs = 0;
    double cpuMs = 0;    ///< processor time, user and system, of all its threads
    double waitedMs = 0; ///< ready to run on this thread, but no processor free
    double syncAfterMs = 0;
    long peakKiB = -1;           ///< VmHWM
    long maxRssKiB = -1;         ///< getrusage
    long residentBeforeKiB = -1; ///< VmRSS
    int added = 0, otherLines = 0;
    int maps = 0, titled = 0; ///< the maps it read back, and those whose title it found
    QString failure;
};

// One install into a fresh Tournament tree, as a drop does it.
Ours installOnce(const QString &zip, const QString &root, const QString &home, const QString &records)
{
    vx::test::GameTree tree(root);
    const QString executable = tree.nativeTournament(QStringLiteral("ut"), vx::test::standardPackagePaths());
    QDir().mkpath(records);
    Ours ours;
    const bool peakReset = resetPeak();
    ours.residentBeforeKiB = statusKiB("VmRSS:");
    const double cpuBefore = cpuMs();
    const double waitedBefore = runQueueMs();
    QElapsedTimer timer;
    timer.start();
    vx::OpenedDownload download = vx::openDownload(zip, /*readImports*/ false);
    ours.openMs = ms(timer);
    const vx::GameFolders folders =
        vx::GameFolders::read(vx::GameInstall::of(executable), home, vx::Game::Tournament);
    ours.foldersMs = ms(timer) - ours.openMs;
    vx::InstallControl control;
    control.recordFolder = records;
    const vx::DownloadInstall installed = vx::installOpenedDownload(download, folders, control);
    ours.totalMs = ms(timer);
    ours.cpuMs = cpuMs() - cpuBefore;
    ours.waitedMs = runQueueMs() - waitedBefore;
    ours.installMs = ours.totalMs - ours.openMs - ours.foldersMs;
    if (peakReset) {
        ours.peakKiB = statusKiB("VmHWM:");
        ours.maxRssKiB = maxRssKiB();
    }
    const Ran sync = run(QStringLiteral("sync"), {});
    ours.syncAfterMs = sync.ms;
    if (download.refused())
        ours.failure = QStringLiteral("refused: ") + download.refusal;
    else if (!installed.result.ok)
        ours.failure = installed.result.failure;
    ours.maps = int(installed.maps.size());
    for (const vx::AddedMap &map : installed.maps)
        ours.titled += map.title.isEmpty() ? 0 : 1;
    for (const vx::InstallLine &line : installed.result.lines) {
        if (line.kind == vx::InstallLine::Kind::Added)
            ++ours.added;
        else
            ++ours.otherLines;
    }
    return ours;
}

struct Floor {
    double extractMs = 0, hashMs = 0, syncMs = 0, totalMs = 0;
    double cpuMs = 0; ///< processor time of the three processes
    QString failure;
};

Floor floorOnce(const QString &zip, const QString &folder, const QStringList &files)
{
    QDir().mkpath(folder);
    Floor floor;
    const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    const Ran extract = run(QStringLiteral("bsdtar"),
                            {QStringLiteral("-x"), QStringLiteral("-f"), zip, QStringLiteral("-C"), folder});
    const Ran hash = run(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + files, folder);
    const Ran sync = run(QStringLiteral("sync"), {});
    floor.totalMs = ms(timer);
    floor.cpuMs = cpuMs(RUSAGE_CHILDREN) - cpuBefore;
    floor.extractMs = extract.ms;
    floor.hashMs = hash.ms;
    floor.syncMs = sync.ms;
    for (const Ran *ran : {&extract, &hash, &sync}) {
        if (!ran->ok && floor.failure.isEmpty())
            floor.failure = ran->error.isEmpty() ? QStringLiteral("a step failed") : ran->error;
    }
    return floor;
}

QByteArray loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("unknown");
}

void settle()
{
    run(QStringLiteral("sync"), {});
}

// A folder on a disk: tmpfs would measure memory, not the disk the games live on.
bool describeFolder(const QString &folder)
{
    struct statfs fs {};
    const QByteArray path = QFile::encodeName(folder);
    if (::statfs(path.constData(), &fs) != 0) {
        std::fprintf(stderr, "cannot read the file system of %s\n", path.constData());
        return false;
    }
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
        std::fprintf(stderr, "%s is a memory file system; give a folder on a disk\n", path.constData());
        return false;
    }
    struct stat here {
    }, work{};
    const bool sameAsWork =
        ::stat(path.constData(), &here) == 0 && ::stat("/work", &work) == 0 && here.st_dev == work.st_dev;
    std::printf("scratch folder %s: file system type 0x%lx, %.1f GiB free%s\n", path.constData(),
                static_cast<unsigned long>(fs.f_type), double(fs.f_bavail) * double(fs.f_bsize) / (1 << 30),
                sameAsWork ? ", the same device as /work" : "");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    const bool oursOnly = argc > 1 && !std::strcmp(argv[1], "--ours-only");
    if (oursOnly)
        ++first;
    const QString base = argc > first ? QFile::decodeName(argv[first]) : QStringLiteral("/var/tmp");
    const int oursRuns = oursOnly && argc > first + 1 ? std::max(1, std::atoi(argv[first + 1])) : kRuns;
    if (!describeFolder(base))
        return 1;
    QTemporaryDir scratch(base + QStringLiteral("/vxp-bench-install-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString root = scratch.path();
    vx::bench::useFoldersUnder(root); // before anything reads HOME
    QCoreApplication app(argc, argv);

    QElapsedTimer setup;
    setup.start();
    const Pack pack = makePack(root + QStringLiteral("/pack"));
    if (pack.files.isEmpty()) {
        std::fprintf(stderr, "could not write the pack\n");
        return 1;
    }
    const QString zip = root + QStringLiteral("/BenchPack.zip");
    const Ran zipped =
        run(QStringLiteral("bsdtar"),
            {QStringLiteral("-a"), QStringLiteral("-cf"), zip, QStringLiteral("-C"),
             root + QStringLiteral("/pack"), QStringLiteral("Maps"), QStringLiteral("Textures"),
             QStringLiteral("Music"), QStringLiteral("Sounds"), QStringLiteral("BenchPack.txt")});
    if (!zipped.ok) {
        std::fprintf(stderr, "bsdtar could not write the zip: %s\n", qPrintable(zipped.error));
        return 1;
    }
    const qint64 zipBytes = QFileInfo(zip).size();
    QDir(root + QStringLiteral("/pack")).removeRecursively();
    settle();
    std::printf(
        "pack: %lld files, %.1f MiB (maps %d, %.1f MiB; textures %d, %.1f MiB; music %d, %.1f MiB; sounds %d,"
        " %.1f MiB; a readme); the zip (bsdtar -a, deflate) %.1f MiB, %.2fx smaller; set up in %.1f s\n",
        static_cast<long long>(pack.files.size()), double(pack.bytes) / (1 << 20), pack.counts[0],
        double(pack.kindBytes[0]) / (1 << 20), pack.counts[1], double(pack.kindBytes[1]) / (1 << 20),
        pack.counts[2], double(pack.kindBytes[2]) / (1 << 20), pack.counts[3],
        double(pack.kindBytes[3]) / (1 << 20), double(zipBytes) / (1 << 20),
        double(pack.bytes) / double(zipBytes), double(setup.elapsed()) / 1000);

    const QString home = root + QStringLiteral("/home");
    std::printf("load average before the runs: %s (%ld processors)\n", loadAverage().constData(),
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<Ours> ours;
    std::vector<Floor> floors;
    for (int i = 0; i < (oursOnly ? oursRuns : kRuns); ++i) {
        // Each side starts with nothing of the other's left for the disk.
        settle();
        ours.push_back(installOnce(zip, root + QStringLiteral("/ours-%1").arg(i), home,
                                   root + QStringLiteral("/records-%1").arg(i)));
        const Ours &o = ours.back();
        std::printf(
            "  run %d  ours  %8.1f ms (open %.1f, folders %.1f, install %.1f; processor %.1f, waiting for"
            " one %.1f, so blocked about %.1f); sync after it %.1f ms\n",
            i + 1, o.totalMs, o.openMs, o.foldersMs, o.installMs, o.cpuMs, o.waitedMs,
            o.totalMs - o.cpuMs - o.waitedMs, o.syncAfterMs);
        std::printf("                  %d added (%d maps read back, %d with their title), %d other lines%s%s;"
                    " peak %.1f MiB\n",
                    o.added, o.maps, o.titled, o.otherLines,
                    o.failure.isEmpty() ? "" : "; FAILED: ", qPrintable(o.failure), double(o.peakKiB) / 1024);
        if (oursOnly)
            continue;
        settle();
        floors.push_back(floorOnce(zip, root + QStringLiteral("/floor-%1").arg(i), pack.files));
        const Floor &f = floors.back();
        std::printf(
            "  run %d  floor %8.1f ms (bsdtar -x %.1f, sha256sum %.1f, sync %.1f; processor %.1f)%s%s\n",
            i + 1, f.totalMs, f.extractMs, f.hashMs, f.syncMs, f.cpuMs,
            f.failure.isEmpty() ? "" : "; FAILED: ", qPrintable(f.failure));
    }

    const auto column = [](const auto &runs, auto field) {
        std::vector<double> values;
        for (const auto &r : runs)
            values.push_back(r.*field);
        return values;
    };
    std::printf("load average after the runs: %s\n", loadAverage().constData());
    const std::vector<double> oursTotal = column(ours, &Ours::totalMs);
    const std::vector<double> syncAfter = column(ours, &Ours::syncAfterMs);
    std::printf("\nours: openDownload + GameFolders::read + installOpenedDownload (every file synced)\n");
    std::printf("    min %9.1f ms   median %9.1f ms   (%.0f MiB/s of unpacked bytes at the median)\n",
                minimum(oursTotal), median(oursTotal),
                double(pack.bytes) / (1 << 20) / (median(oursTotal) / 1000));
    std::printf("    sync right after it: min %.1f ms, median %.1f ms (what it left unflushed)\n",
                minimum(syncAfter), median(syncAfter));
    long peak = 0, rss = 0, growth = 0;
    for (const Ours &o : ours) {
        peak = std::max(peak, o.peakKiB);
        rss = std::max(rss, o.maxRssKiB);
        growth = std::max(growth, o.peakKiB - o.residentBeforeKiB);
    }
    std::printf(
        "    peak resident memory during an install %.1f MiB (VmHWM; getrusage %.1f MiB; the peak set to"
        " the resident memory before each), at most %.1f MiB above what was resident before it\n",
        double(peak) / 1024, double(rss) / 1024, double(growth) / 1024);
    if (!oursOnly) {
        const std::vector<double> floorTotal = column(floors, &Floor::totalMs);
        std::printf("floor: bsdtar -x, sha256sum of every file, sync (three processes)\n");
        std::printf("    min %9.1f ms   median %9.1f ms\n", minimum(floorTotal), median(floorTotal));
        std::printf("ratio ours/floor: %.2f at the median, %.2f at the minimum (target <= 1.3)\n",
                    median(oursTotal) / median(floorTotal), minimum(oursTotal) / minimum(floorTotal));
    }
    std::fflush(stdout);
    return 0;
}
