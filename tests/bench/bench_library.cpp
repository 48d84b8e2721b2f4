// The map library at the size of a large collection (20,000 generated maps unless told, plus a few
// hundred links to the real maps beside the checkout), in a private native Tournament tree with its
// own HOME and cache folder: the names in the table, the first opening (every detail read, the
// index written), the second opening (the index kept), the event loop's longest stall while the
// details fill a shown window, and the memory a map costs. Each figure stands beside a plain C
// floor measured in the same run (library_floor.c): medians of interleaved runs, and the ratio.
// Prints figures; asserts nothing. Run a Release build: build/tests/bench_library [MAPS]
// For a profiler, VXP_BENCH_LIBRARY_PHASE=names|table|first|second repeats one phase
// VXP_BENCH_LIBRARY_RUNS times and prints its median alone.
#include "BenchBytes.h"
#include "Fakes.h"
#include "GameFolders.h"
#include "GameTree.h"
#include "LibraryWindow.h"
#include "MapIndex.h"
#include "MapLibrary.h"
#include "MapPackage.h"
#include "MapPackageWriter.h"
#include "Model.h"
#include "PositionedFile.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

extern "C" {
// The folders and patterns arrays run in parallel, count entries each. The result is printed as
// the number of names in the listed folders.
long library_names_floor(const char *ini, const char *const *folders, const char *const *patterns, int count);
// ranges is a flat run of offset, length pairs, and firstRange counts in pairs, not numbers. Map i
// owns the pairs from firstRange[i] up to firstRange[i + 1], so firstRange needs count + 1
// entries.
long long library_ranges_floor(const char *const *paths, int count, const long long *ranges,
                               const int *firstRange);
// The result is printed as the bytes of the whole files, divided by the number of maps.
long long library_whole_floor(const char *const *paths, int count);
long library_stat_floor(const char *const *paths, int count);
}

namespace {

// Odd, so that median() returns a true middle value: index 4 of 9 sorted times.
constexpr int kRuns = 9;
// How many different contents makeLibrary() shares out: generated map i carries content i % 24.
constexpr int kVariants = 24;
// Bounds every wait for allRead as well as the wait for the memory process, so a reader that
// stalls ends in a printed note instead of a hang.
constexpr int kTimeoutMs = 300000;
// Names the memory measure runs in a process of its own, with the root of the tree.
constexpr const char *kMemoryChild = "VXP_BENCH_LIBRARY_MEMORY";

// Goes through nanoseconds because elapsed() counts whole milliseconds, and some spans here may
// last less than one.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes a copy, since sorting must not disturb the caller's runs. The list must hold at least one
// value. An even count gives the upper of the two middle ones: 1, 2, 3, 4 gives index 2, the value
// 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's bytes read through read() and pread(), from /proc/self/io.
qint64 bytesRead()
{
    // The counter belongs to the whole process, so reads made on a library's own thread count too.
    // Callers use the difference of two readings.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The prefix is six characters long, so mid(6) leaves the number: "rchar: 4096" gives
        // 4096.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Sums the blocks inside the arenas and those that malloc got from mmap. Without hblkhd a large
// allocation, such as a long row array, would be missing from the figure.
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Has to match the tree that makeLibrary() builds: the game "ut" in the folder games under the
// root. The memory process finds the same install through this path.
QString executableIn(const QString &root)
{
    return root + QStringLiteral("/games/ut/System64/ut-bin-amd64");
}

/// Keeps the offsets and lengths of every read, as the package reader asks for them.
class RecordingSource final : public vx::ByteSource {
public:
    // Borrows the inner source, which has to outlive this object.
    explicit RecordingSource(vx::ByteSource &inner) : m_inner(inner) {}
    qint64 size() const override { return m_inner.size(); }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override
    {
        // Noted before the read and with the length asked for, so a short or failed read counts in
        // full. The order is kept too, and the C floor gets the ranges in that order.
        ranges.emplace_back(offset, length);
        return m_inner.readAt(offset, buffer, length);
    }
    QString errorString() const override { return m_inner.errorString(); }

    std::vector<std::pair<qint64, qint64>> ranges;

private:
    vx::ByteSource &m_inner;
};

// The parts the library's reader asks for.
vx::MapReadParts libraryParts()
{
    // readsOf() takes these same parts and turns the screenshot on for its comparison, so the two
    // byte counts differ by the picture alone.
    vx::MapReadParts parts;
    parts.screenshot = false;
    parts.needs = true;
    parts.guid = true;
    return parts;
}

// Cuts at the last dot: "DM-Arena.v2.unr" gives "DM-Arena.v2". A name whose only dot comes first,
// such as ".unr", stays whole rather than becoming empty.
QString packageName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The picture entries are start and end offsets, not offset and length as in
// RecordingSource::ranges. makeLibrary() intersects the two forms.
struct Variant {
    QByteArray bytes;
    /// Where the screenshot's texture and palette lie; empty when there is none.
    std::vector<std::pair<qint64, qint64>> picture;
};

// Maps that differ in what the reader meets: texts, needs present and missing, a screenshot on a
// quarter of them, and padding objects that make them 2 to 50 KiB.
std::vector<Variant> variants()
{
    // Picked by (v / 4) % 4, so the size changes every four variants: 0 to 3 have no padding, 4 to
    // 7 have 4096, and 16 to 19 start again with none.
    static const qint64 kPadding[] = {0, 4096, 16384, 49152};
    std::vector<Variant> made;
    for (int v = 0; v < kVariants; ++v) {
        vx::test::MapPlan plan;
        // Odd variants carry a byte outside ASCII, so the reader has to convert text as well as
        // copy it. The escape ends before the n, which is no hexadecimal digit.
        plan.title = (v % 2 ? QByteArray("Ar\xe9na ") : QByteArray("The Arena ")) + QByteArray::number(v);
        plan.author = "Mapper " + QByteArray::number(v % 7);
        // Each third variant, from 0 on, leaves the field as MapPlan sets it.
        if (v % 3 != 0)
            plan.idealPlayers = QByteArray("4-12");
        // Every variant needs this package, and makeLibrary() writes it to System. The two imports
        // that follow are present as well, one in Textures and one in System.
        plan.imports.append(vx::test::packageImport("Botpack"));
        if (v % 2)
            plan.imports.append(vx::test::packageImport("CityTex"));
        if (v % 3)
            plan.imports.append(vx::test::packageImport("UnrealShare"));
        // makeLibrary() writes no package of this name, so every fourth variant has a need that
        // cannot be met: variant 4 asks for CustomTex4.
        if (v % 4 == 0)
            plan.imports.append(vx::test::packageImport("CustomTex" + QByteArray::number(v)));
        // Variants 1, 5, 9, 13, 17 and 21, so six of the 24 contents carry a picture.
        if (v % 4 == 1)
            plan.screenshot = vx::test::P8Picture::pattern(32, 32);
        plan.padding = kPadding[(v / 4) % 4];
        const vx::test::WrittenPackage written = vx::test::writeMapPackage(plan);
        Variant variant{written.bytes, {}};
        // The two objects that hold the picture are looked up by name in the written package.
        // Without a screenshot the lookup is skipped and the list stays empty, which makeLibrary()
        // takes as "no picture".
        for (const char *name : {"Screenshot", "Palette1"}) {
            if (const auto *object = plan.screenshot ? written.object(name) : nullptr)
                variant.picture.emplace_back(object->offset, object->offset + object->size);
        }
        made.push_back(std::move(variant));
    }
    return made;
}

// What makeLibrary() really put on disk. Files that could not be written and links that could not
// be made are left out of the counts.
struct Library {
    int generated = 0;
    qint64 generatedBytes = 0;
    int hardLinks = 0;
    int symLinks = 0;
    int realMaps = 0;
    int screenshotVariants = 0;
    // Summed over the distinct contents, not over the maps that share them.
    qint64 pictureBytesRead = 0; ///< of the variants' screenshots, by the library's reads
};

// A native Tournament whose ini lists Maps, Textures, System and MyMaps; the maps spread over
// Maps and MyMaps, the packages most of them need in System and Textures.
Library makeLibrary(const QString &root, int count)
{
    Library made;
    vx::test::GameTree tree(root + QStringLiteral("/games"));
    // These four entries decide which folders the library lists, and so also what the names floor
    // has to walk, since listingOf() takes its folders from the same GameFolders.
    tree.nativeTournament(QStringLiteral("ut"),
                          {QStringLiteral("../Maps/*.unr"), QStringLiteral("../Textures/*.utx"),
                           QStringLiteral("../System/*.u"), QStringLiteral("../MyMaps/*.unr")});
    // Has to exist before the loop below, which puts two of every five generated maps here.
    tree.folder(QStringLiteral("ut/MyMaps"));
    // One default package serves as the content of every .u and .utx file here; just the names
    // differ.
    const QByteArray plain = vx::test::writeMapPackage(vx::test::MapPlan{}).bytes;
    for (const char *name : {"Core.u", "Engine.u", "Botpack.u", "UnrealShare.u", "UnrealI.u"})
        tree.file(QStringLiteral("ut/System/") + QLatin1StringView(name), plain);
    tree.file(QStringLiteral("ut/Textures/CityTex.utx"), plain);
    // Tex00 to Tex59, which no variant imports. They make the Textures folder longer to list
    // without meeting any need.
    for (int i = 0; i < 60; ++i)
        tree.file(QStringLiteral("ut/Textures/Tex%1.utx").arg(i, 2, 10, QLatin1Char('0')), plain);

    const std::vector<Variant> contents = variants();
    // Reads each content that has a picture once from memory, with the library's own parts, and
    // adds up how far those reads reach into the picture.
    for (const Variant &variant : contents) {
        if (!variant.picture.empty()) {
            ++made.screenshotVariants;
            // What the library's reader fetches of this content never reaches its picture.
            vx::MemorySource memory(variant.bytes);
            RecordingSource recorded(memory);
            vx::readMapSummary(recorded, nullptr, libraryParts(), u"DM-Arena");
            for (const auto &[offset, length] : recorded.ranges) {
                // The overlap of a read with a picture part. A part from 1000 to 1500 and a read
                // of 200 bytes at 1400 give min(1500, 1600) - max(1000, 1400) = 100. Spans that
                // don't touch give a negative number, which the outer max turns into 0. Bytes read
                // twice count twice.
                for (const auto &[start, end] : variant.picture)
                    made.pictureBytesRead +=
                        std::max<qint64>(0, std::min(end, offset + length) - std::max(start, offset));
            }
        }
    }
    // DM- and CTF- stand twice, so they are twice as common as the others, and the empty entry
    // gives every seventh map a name without a prefix.
    static const char *const kPrefixes[] = {"DM-", "CTF-", "DOM-", "AS-", "DM-", "CTF-", ""};
    const QString maps = tree.at(QStringLiteral("ut/Maps/")), myMaps = tree.at(QStringLiteral("ut/MyMaps/"));
    // Prefix, content and folder repeat every 7, 24 and 5 maps. These share no factor, so a
    // combination comes back only after 840 maps, and in a large library each content meets every
    // prefix in both folders.
    for (int i = 0; i < count; ++i) {
        // Map 8 becomes CTF-Arena00008.unr. The number alone makes the name unique, over both
        // folders together.
        const QString name = QLatin1StringView(kPrefixes[i % 7]) +
                             QStringLiteral("Arena%1.unr").arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray &bytes = contents[size_t(i % kVariants)].bytes;
        // Three of every five maps go to Maps, the rest to MyMaps. A map counts only if its bytes
        // were written.
        if (vx::bench::writeBytes((i % 5 < 3 ? maps : myMaps) + name, bytes)) {
            ++made.generated;
            made.generatedBytes += bytes.size();
        }
    }

    // The real maps beside the checkout, under new names: hard links, else symbolic ones.
    const QDir shared(QStringLiteral(VXP_SHARED_MAPS));
    // Sorted by name, so that the same folder gives the same links in each run. Without the folder
    // the list is empty and the library has generated maps alone.
    const QStringList real = shared.exists()
                                 ? shared.entryList({QStringLiteral("*.unr")}, QDir::Files, QDir::Name)
                                 : QStringList();
    made.realMaps = int(real.size());
    // A twentieth of the generated maps, but at least 1 and at most 300: 20,000 maps would give
    // 1000 and get 300, 2000 get 100, and 10 get 1.
    const int links = real.isEmpty() ? 0 : std::min(300, std::max(1, count / 20));
    for (int i = 0; i < links; ++i) {
        // Starts over when there are fewer real maps than links. The link's number in the new name
        // keeps the repeats apart.
        const QString &source = real[i % real.size()];
        // The path must be absolute: a symbolic link is resolved from the folder it lies in, which
        // is Maps and not the current folder.
        const QByteArray from = QFile::encodeName(shared.absoluteFilePath(source));
        const QByteArray to = QFile::encodeName(
            maps + packageName(source) + QStringLiteral("-Link%1.unr").arg(i, 3, 10, QLatin1Char('0')));
        // A hard link fails when the temporary tree is on another file system than the real maps.
        // The symbolic link then takes its place, and if that fails too the map is left out.
        if (::link(from.constData(), to.constData()) == 0)
            ++made.hardLinks;
        else if (::symlink(from.constData(), to.constData()) == 0)
            ++made.symLinks;
    }
    return made;
}

// The maps as the library lists them, and per map the reads its reader makes.
struct Reads {
    std::vector<QByteArray> paths;
    // Point into the byte arrays of paths, so paths must not change once these are filled. The C
    // floors take this form.
    std::vector<const char *> pathPointers;
    std::vector<long long> ranges; ///< offset, length, ...
    // If the first map needs three reads and the second two, ranges holds ten numbers and this
    // holds 0, 3, 5.
    std::vector<int> firstRange;   ///< per map, then the end
    qint64 bytes = 0;
    qint64 bytesWithPictures = 0; ///< the same reads with the screenshot asked for
    qint64 wholeBytes = 0;
    int readable = 0;
};

// Runs the real reader over every listed map and keeps its requests, so that the C floor can fetch
// the same bytes with none of the parsing.
Reads readsOf(const vx::GameFolders &folders)
{
    Reads reads;
    for (const vx::GameMap &map : folders.maps()) {
        // Added before the file is opened, so that a map that fails to open keeps its place. It
        // gets an empty span of ranges, and the indices of paths and firstRange stay in step.
        reads.paths.push_back(QFile::encodeName(map.file));
        reads.firstRange.push_back(int(reads.ranges.size() / 2));
        vx::PositionedFile file;
        if (!file.open(map.file))
            continue;
        reads.wholeBytes += file.size();
        RecordingSource recorded(file);
        // The reads are kept even when no summary comes out, since the library pays for them as
        // well.
        if (vx::readMapSummary(recorded, nullptr, libraryParts(), packageName(map.name)))
            ++reads.readable;
        for (const auto &[offset, length] : recorded.ranges) {
            reads.ranges.push_back(offset);
            reads.ranges.push_back(length);
            reads.bytes += length;
        }
        // A second pass over the same open file. Its ranges go into one sum for the report and not
        // into the floor's list.
        vx::MapReadParts withPicture = libraryParts();
        withPicture.screenshot = true;
        RecordingSource pictured(file);
        vx::readMapSummary(pictured, nullptr, withPicture, packageName(map.name));
        for (const auto &range : pictured.ranges)
            reads.bytesWithPictures += range.second;
    }
    // Closes the last map's span; without it the floor would read past the end of firstRange.
    reads.firstRange.push_back(int(reads.ranges.size() / 2));
    for (const QByteArray &path : reads.paths)
        reads.pathPointers.push_back(path.constData());
    return reads;
}

// The names floor's input: the ini file and each folder with its pattern.
struct Listing {
    // Owns the text that the pointer lists refer to, so a Listing must stay alive and unchanged
    // for as long as run() is called on it.
    QByteArray ini;
    std::vector<QByteArray> folders, patterns;
    std::vector<const char *> folderPointers, patternPointers;

    long run() const
    {
        return library_names_floor(ini.constData(), folderPointers.data(), patternPointers.data(),
                                   int(folderPointers.size()));
    }
};

// Takes the folders and patterns from the GameFolders result, so the floor walks the same places
// as the program.
Listing listingOf(const vx::GameFolders &folders)
{
    Listing listing;
    listing.ini = QFile::encodeName(folders.iniFile());
    for (const vx::PackageFolder &folder : folders.folders()) {
        listing.folders.push_back(QFile::encodeName(folder.folder));
        listing.patterns.push_back(QFile::encodeName(folder.pattern));
    }
    // A second loop, so that the pointers are taken when both lists are complete.
    for (size_t i = 0; i < listing.folders.size(); ++i) {
        listing.folderPointers.push_back(listing.folders[i].constData());
        listing.patternPointers.push_back(listing.patterns[i].constData());
    }
    return listing;
}

// The times all start at the call of reload(), so each includes the ones before it: names, then
// the last row, then allRead.
struct Opening {
    double namesMs = 0;
    // Zero also means "not reached yet", which openLibrary() uses to keep the first moment and not
    // a later one.
    double lastRowMs = 0; ///< every row filled in
    double allReadMs = 0; ///< allRead: the index written too
    qint64 bytesRead = 0;
    int rows = 0;
    bool done = false;
};

// The openings of a measure, run after run.
struct Openings {
    std::vector<double> lastRow, allRead;
    qint64 bytesRead = 0; ///< the last one's
    bool done = true;     ///< every one ended, with every row
    void add(const Opening &opening, int rows)
    {
        done = done && opening.done && opening.rows == rows;
        lastRow.push_back(opening.lastRowMs);
        allRead.push_back(opening.allReadMs);
        bytesRead = opening.bytesRead;
    }
};

// A fresh library, as a new start of the program makes it: reload, then the event loop until
// every row has its details.
Opening openLibrary(const vx::Model &model, const QString &indexFile)
{
    vx::MapLibrary library(model, indexFile);
    Opening opening;
    QEventLoop loop;
    QElapsedTimer timer;
    // Connected before reload(), so that a signal sent during that call is not missed.
    QObject::connect(&library, &vx::MapLibrary::allRead, &loop, [&] {
        opening.allReadMs = ms(timer);
        opening.done = true;
        loop.quit();
    });
    QObject::connect(&library, &QAbstractItemModel::dataChanged, &loop, [&] {
        // dataChanged can come many times. The first one that leaves nothing unread sets the time,
        // and later ones find it set.
        if (library.unread() == 0 && opening.lastRowMs == 0)
            opening.lastRowMs = ms(timer);
    });
    // On a timeout the loop ends with done still false, and the callers add that to their heading.
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    const qint64 before = bytesRead();
    timer.start();
    library.reload();
    opening.namesMs = ms(timer);
    opening.rows = library.rowCount();
    // Asks for at least one row, as an empty library has nothing unread either and would pass for
    // a filled one.
    if (library.unread() == 0 && opening.rows > 0)
        opening.lastRowMs = opening.namesMs; // the index gave every row's details
    // If allRead came during reload(), quit() found no running loop to end, and exec() would now
    // sit until the timeout.
    if (!opening.done)
        loop.exec();
    opening.bytesRead = bytesRead() - before;
    return opening;
}

// Connects first, then calls start, then runs the loop unless allRead has come by then. Returns
// false on a timeout. Callers start their own timer inside start, so that the set-up here is not
// measured.
bool waitAllRead(vx::MapLibrary &library, const std::function<void()> &start)
{
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&library, &vx::MapLibrary::allRead, &loop, [&] {
            done = true;
            loop.quit();
        });
    // The loop is the timer's context, so a timer still pending goes away with the loop when the
    // function returns.
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    start();
    if (!done)
        loop.exec();
    QObject::disconnect(connection);
    return done;
}

struct Stall {
    double openMs = 0;    ///< show(): the window's own reload, with the names
    double longestMs = 0; ///< the longest gap between two ticks of a 1 ms timer, the opening included
    double fillingMs = 0; ///< the longest after show() returned, while the details fill in
    double allReadMs = 0;
    bool done = false;
};

// A shown library window on an empty index, with a 1 ms timer that notes the gaps between its
// ticks: the event loop's stalls.
Stall windowOpening(vx::Model &model, vx::Services &services, const QString &indexFile)
{
    // With no index every detail has to be read from the maps, which is the work whose effect on
    // the event loop is wanted.
    QFile::remove(indexFile);
    vx::LibraryWindow window(model, services, indexFile);
    Stall stall;
    QEventLoop loop;
    QElapsedTimer clock;
    // Nanoseconds on clock; -1 means that the moment has not come yet.
    qint64 lastTick = -1, showing = -1, shown = -1;
    QTimer tick;
    // The default timer type may shift its ticks to save wake-ups, and that would show up as gaps
    // the window didn't cause.
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0) {
            const double gap = double(now - lastTick) / 1e6;
            stall.longestMs = std::max(stall.longestMs, gap);
            // Takes only gaps that began after show() had returned. With a tick at 19 ms, show()
            // from 20 to 95 and the next tick at 96, the gap of 77 ms goes to longestMs alone; one
            // from 96 to 104 may raise both.
            if (shown >= 0 && lastTick >= shown)
                stall.fillingMs = std::max(stall.fillingMs, gap);
        }
        lastTick = now;
    });
    QObject::connect(&window.library(), &vx::MapLibrary::allRead, &loop, [&] {
        stall.allReadMs = double(clock.nsecsElapsed() - showing) / 1e6;
        stall.done = true;
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    // Waits 20 ms so that the ticks are running when the window opens. Without an earlier tick the
    // gap across show() would have no start and would go unnoticed.
    QTimer::singleShot(20, &loop, [&] {
        showing = clock.nsecsElapsed();
        window.show();
        shown = clock.nsecsElapsed();
        stall.openMs = double(shown - showing) / 1e6;
    });
    // Runs before the loop, because every callback above reads this clock.
    clock.start();
    tick.start();
    loop.exec();
    return stall;
}

// Until the table shows the new rows: a repaint, then whatever it left for the event loop (a view
// whose rows were reset lays them out in its first paint and paints them in the next).
void paintTable(QTreeView &table)
{
    table.repaint();
    QAbstractEventDispatcher *events = QAbstractEventDispatcher::instance();
    // processEvents() returns false once there is nothing left to handle. The limit of 100 rounds
    // keeps a steady source of events, such as a reader still filling in rows, from holding the
    // measure here.
    for (int round = 0; round < 100 && events->processEvents(QEventLoop::AllEvents); ++round) {
    }
}

bool dropCaches()
{
    // Writing the kernel's switch takes root. The sync() that follows matters because only clean
    // pages can be dropped: the freshly written maps would otherwise stay in memory.
    if (::geteuid() != 0)
        return false;
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // "3" drops the page cache together with the cached directory entries and inodes, so listing
    // the folders is cold as well.
    const bool ok = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return ok;
}

// The ratio is program time over floor time: 30 ms against 20 ms prints 1.50. The target is text
// for the reader and is not compared with anything.
void printRatio(const char *what, double program, const char *floorName, double floor, const char *target)
{
    std::printf("    %-44s %9.2f ms   %-34s %9.2f ms   ratio %5.2f  (%s)\n", what, program, floorName, floor,
                program / floor, target);
}

// In a process of its own, with one malloc arena so that the reader thread's allocations count too:
// the heap a library holds after an opening, per map, beside the bytes of the names it shows.
int measureMemory(int argc, char **argv, const QString &root)
{
    ::mallopt(M_ARENA_MAX, 1);
    vx::bench::useFoldersUnder(root);
    QCoreApplication app(argc, argv);
    vx::Model model;
    model.setExecutable(vx::Game::Tournament, executableIn(root));
    model.setActiveGame(vx::Game::Tournament);
    const QString indexFile = vx::MapIndex::defaultPath();
    std::printf("(5) memory: heap in use (mallinfo2, one arena, a process of its own) before the library and"
                " after allRead, once the readers let go\n");
    {
        // The parts on their own: the game's folders as listed, and the index the reader keeps.
        qint64 before = heapInUse();
        auto folders = std::make_unique<vx::GameFolders>(
            vx::GameFolders::read(model.activeInstall(), QDir::homePath(), vx::Game::Tournament));
        const qint64 listed = heapInUse() - before;
        const qsizetype maps = std::max<qsizetype>(1, folders->maps().size());
        folders.reset();
        before = heapInUse();
        auto index = std::make_unique<vx::MapIndex>(vx::MapIndex::load(indexFile));
        const qint64 kept = heapInUse() - before;
        std::printf(
            "    parts: GameFolders::read %.0f bytes per map; the loaded index (the reader keeps it) %.0f"
            " bytes per map (%lld entries); sizeof(LibraryMap) %zu\n",
            double(listed) / maps, double(kept) / maps, static_cast<long long>(index->count()),
            sizeof(vx::LibraryMap));
    }
    for (const bool withIndex : {true, false}) {
        if (!withIndex)
            QFile::remove(indexFile);
        const qint64 before = heapInUse();
        auto library = std::make_unique<vx::MapLibrary>(model, indexFile);
        const bool done = waitAllRead(*library, [&] { library->reload(); });
        // The readers let go of what the generation held (the index among it) once the window was
        // told: measured when the heap stops shrinking.
        qint64 inUse = heapInUse();
        for (int wait = 0; wait < 200; ++wait) {
            QCoreApplication::processEvents();
            ::usleep(5000);
            const qint64 now = heapInUse();
            if (now == inUse && wait >= 2)
                break;
            inUse = now;
        }
        const qint64 held = inUse - before;
        const int rows = library->rowCount();
        qint64 names = 0, paths = 0, texts = 0;
        for (int row = 0; row < rows; ++row) {
            const vx::LibraryMap &map = library->at(row);
            names += map.map.name.size() * 2;
            paths += map.map.file.size() * 2;
            texts += (map.title.value_or(QString()).size() + map.author.value_or(QString()).size() +
                      map.idealPlayers.value_or(QString()).size()) *
                     2;
            for (const QString &need : map.needs)
                texts += need.size() * 2;
        }
        const double perMap = double(held) / std::max(1, rows);
        const double namesPerMap = double(names) / std::max(1, rows);
        std::printf(
            "    %s: %d rows%s, %.0f bytes held per map; the names' own bytes %.0f (file name, UTF-16)\n"
            "        beyond the names: %.0f bytes per map (target <= 1024); of it the paths' own %.0f,"
            " the texts' and needs' own %.0f\n",
            withIndex ? "second opening (index kept)" : "first opening (empty index)", rows,
            done ? "" : " (TIMED OUT)", perMap, namesPerMap, perMap - namesPerMap,
            double(paths) / std::max(1, rows), double(texts) / std::max(1, rows));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const QByteArray child = qgetenv(kMemoryChild); !child.isEmpty())
        return measureMemory(argc, argv, QFile::decodeName(child));

    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20000;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vxp-bench-library-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = dir.path();
    vx::bench::useFoldersUnder(root); // before anything reads HOME or the cache folder
    if (!qEnvironmentVariableIsEmpty("VXP_TEST_DISPLAY"))
        qputenv("DISPLAY", qgetenv("VXP_TEST_DISPLAY"));
    else if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString indexFile = vx::MapIndex::defaultPath();
    if (!indexFile.startsWith(root + QLatin1Char('/'))) {
        std::fprintf(stderr, "the index file %s lies outside the private tree\n", qPrintable(indexFile));
        return 1;
    }

    QElapsedTimer setup;
    setup.start();
    const Library made = makeLibrary(root, count);
    vx::Model model;
    model.setExecutable(vx::Game::Tournament, executableIn(root));
    model.setActiveGame(vx::Game::Tournament);
    const vx::GameFolders folders =
        vx::GameFolders::read(model.activeInstall(), QDir::homePath(), vx::Game::Tournament);
    const Reads reads = readsOf(folders);
    const Listing listing = listingOf(folders);
    const int maps = int(reads.paths.size());
    const long listed = listing.run();
    const qint64 whole = library_whole_floor(reads.pathPointers.data(), maps); // into the page cache
    std::printf(
        "library: %d generated maps (%d distinct contents, %.1f MiB) over Maps and MyMaps, %d hard links"
        " and %d symbolic links to the %d real maps of %s;\n"
        "  %d maps in the library (%d readable), %ld names in its %zu folders; set up in %.1f s\n",
        made.generated, kVariants, double(made.generatedBytes) / (1 << 20), made.hardLinks, made.symLinks,
        made.realMaps, VXP_SHARED_MAPS, maps, reads.readable, listed, listing.folders.size(),
        double(setup.elapsed()) / 1000);
    std::printf(
        "  the reader fetches %.1f KiB a map in %.1f reads (%.1f KiB with screenshots); whole files %.1f KiB;"
        " warm runs read from the page cache; medians of %d interleaved runs (the first opening's in "
        "rotating order)\n",
        double(reads.bytes) / 1024 / maps, double(reads.ranges.size()) / 2 / maps,
        double(reads.bytesWithPictures) / 1024 / maps, double(whole) / 1024 / maps, kRuns);

    // For a profiler: one phase over and over, nothing printed but its median.
    if (const QByteArray phase = qgetenv("VXP_BENCH_LIBRARY_PHASE"); !phase.isEmpty()) {
        std::vector<double> times;
        vx::test::FakeServices fake;
        std::unique_ptr<vx::LibraryWindow> window;
        QTreeView *table = nullptr;
        if (phase == "table") {
            window = std::make_unique<vx::LibraryWindow>(model, fake.services, indexFile);
            waitAllRead(window->library(), [&] { window->show(); });
            table = window->findChild<QTreeView *>(QStringLiteral("maps"));
        }
        const int runs = std::max(1, qEnvironmentVariableIntValue("VXP_BENCH_LIBRARY_RUNS"));
        // The processor time beside the wall time: steadier than it on a shared machine.
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        for (int run = 0; run < runs; ++run) {
            if (phase == "first")
                QFile::remove(indexFile);
            if (phase == "table") {
                QElapsedTimer timer;
                waitAllRead(window->library(), [&] {
                    timer.start();
                    window->reload();
                    paintTable(*table);
                    times.push_back(ms(timer));
                });
            } else if (phase == "names") {
                vx::MapLibrary alone(model, QString());
                QElapsedTimer timer;
                timer.start();
                alone.reload();
                times.push_back(ms(timer));
            } else {
                const Opening opening = openLibrary(model, indexFile);
                times.push_back(phase == "second" ? opening.lastRowMs : opening.allReadMs);
            }
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const auto msOf = [](const timeval &later, const timeval &earlier) {
            return double(later.tv_sec - earlier.tv_sec) * 1e3 +
                   double(later.tv_usec - earlier.tv_usec) / 1e3;
        };
        std::printf(
            "%s: median %.2f ms, fastest %.2f ms; processor time a run %.2f ms user, %.2f ms system\n",
            phase.constData(), median(times), *std::min_element(times.begin(), times.end()),
            msOf(after.ru_utime, before.ru_utime) / runs, msOf(after.ru_stime, before.ru_stime) / runs);
        return 0;
    }

    const auto timeNames = [&] {
        QElapsedTimer timer;
        timer.start();
        listing.run();
        return ms(timer);
    };
    const auto timeRanges = [&] {
        QElapsedTimer timer;
        timer.start();
        library_ranges_floor(reads.pathPointers.data(), maps, reads.ranges.data(), reads.firstRange.data());
        return ms(timer);
    };
    const auto timeWhole = [&] {
        QElapsedTimer timer;
        timer.start();
        library_whole_floor(reads.pathPointers.data(), maps);
        return ms(timer);
    };

    // (2) The first opening: no index file.
    {
        std::vector<double> names, ranges, wholeFiles;
        Openings openings;
        // Each run in another order, so that no measure always follows the same one: reading
        // every file whole empties the processor's caches for whatever comes next.
        const std::function<void()> steps[] = {
            [&] { names.push_back(timeNames()); },
            [&] { ranges.push_back(timeRanges()); },
            [&] { wholeFiles.push_back(timeWhole()); },
            [&] {
                QFile::remove(indexFile);
                openings.add(openLibrary(model, indexFile), maps);
            },
        };
        for (int run = 0; run < kRuns; ++run) {
            for (size_t step = 0; step < std::size(steps); ++step)
                steps[(step + size_t(run)) % std::size(steps)]();
        }
        const double floor = median(names) + median(ranges);
        std::printf("(2) first opening, empty index: MapLibrary::reload() until allRead%s\n",
                    openings.done ? "" : " (SOME RUN TIMED OUT OR MISSED ROWS)");
        printRatio("program, until allRead (index saved)", median(openings.allRead),
                   "C floor: names + reader's preads", floor, "target <= 1.5");
        printRatio("program, until the last row filled in", median(openings.lastRow),
                   "C floor: names + reader's preads", floor, "before the index is saved");
        printRatio("program, until allRead", median(openings.allRead), "C: names + whole files",
                   median(names) + median(wholeFiles), "target < 1");
        std::printf(
            "    the floor's preads alone %.2f ms; bytes read: program %.1f KiB a map (/proc/self/io rchar,"
            " the ini included), floor %.1f KiB a map\n",
            median(ranges), double(openings.bytesRead) / 1024 / maps, double(reads.bytes) / 1024 / maps);
    }

    // (4) The event loop while a shown window fills its table on an empty index.
    {
        vx::test::FakeServices fake;
        std::vector<double> open, longest, filling, allRead;
        bool done = true;
        for (int run = 0; run < 3; ++run) {
            const Stall stall = windowOpening(model, fake.services, indexFile);
            done = done && stall.done;
            open.push_back(stall.openMs);
            longest.push_back(stall.longestMs);
            filling.push_back(stall.fillingMs);
            allRead.push_back(stall.allReadMs);
        }
        std::printf("(4) a shown LibraryWindow (%s), empty index, a 1 ms timer: medians of 3 (worst)%s\n",
                    qPrintable(QGuiApplication::platformName()), done ? "" : " (SOME RUN TIMED OUT)");
        std::printf("    longest stall while the details fill in  %8.2f ms (%.2f)   target < 50 ms\n",
                    median(filling), *std::max_element(filling.begin(), filling.end()));
        std::printf(
            "    show() itself (names, sort, the window's reload) %6.2f ms (%.2f); until allRead %.0f ms\n",
            median(open), *std::max_element(open.begin(), open.end()), median(allRead));
        std::printf("    longest stall overall, the opening included %8.2f ms (%.2f)\n", median(longest),
                    *std::max_element(longest.begin(), longest.end()));
    }

    // (3) The second opening: the index the first one wrote.
    {
        std::vector<double> names, stats, windowAllRead;
        Openings openings;
        bool windowsDone = true;
        vx::test::FakeServices fake;
        for (int run = 0; run < kRuns; ++run) {
            names.push_back(timeNames());
            QElapsedTimer statTimer;
            statTimer.start();
            library_stat_floor(reads.pathPointers.data(), maps);
            stats.push_back(ms(statTimer));
            openings.add(openLibrary(model, indexFile), maps);
            vx::LibraryWindow window(model, fake.services, indexFile);
            QElapsedTimer timer;
            windowsDone = waitAllRead(window.library(),
                                      [&] {
                                          timer.start();
                                          window.show();
                                      }) &&
                          windowsDone;
            windowAllRead.push_back(ms(timer));
        }
        const bool done = openings.done && windowsDone;
        const std::vector<double> &lastRow = openings.lastRow;
        const std::vector<double> &allRead = openings.allRead;
        const qint64 programBytes = openings.bytesRead;
        std::printf("(3) second opening, the index kept: a fresh MapLibrary until allRead%s\n",
                    done ? "" : " (SOME RUN TIMED OUT OR MISSED ROWS)");
        printRatio("program, every row's details shown", median(lastRow), "C floor: ini + readdir",
                   median(names), "target <= 2");
        printRatio("program, until allRead (each file looked at)", median(allRead), "C floor: ini + readdir",
                   median(names), "reference");
        printRatio("program, until allRead", median(allRead), "C: ini + readdir + stat of each map",
                   median(names) + median(stats), "reference: what a kept index needs");
        printRatio("window: show() until allRead", median(windowAllRead), "C floor: ini + readdir",
                   median(names), "reference");
        std::printf("    bytes read by the program: %.1f KiB in all (the index and the ini)\n",
                    double(programBytes) / 1024);
    }

    // (1) The names in the table.
    {
        vx::test::FakeServices fake;
        vx::LibraryWindow window(model, fake.services, indexFile);
        waitAllRead(window.library(), [&] { window.show(); });
        auto *table = window.findChild<QTreeView *>(QStringLiteral("maps"));
        std::vector<double> floor, library, shown;
        bool full = true;
        for (int run = 0; run < kRuns; ++run) {
            floor.push_back(timeNames());
            {
                vx::MapLibrary alone(model, QString());
                QElapsedTimer timer;
                timer.start();
                alone.reload();
                library.push_back(ms(timer));
                full = full && alone.rowCount() == maps;
            }
            QElapsedTimer timer;
            waitAllRead(window.library(), [&] {
                timer.start();
                window.reload();
                full = full && table->model()->rowCount() == maps;
                paintTable(*table);
                shown.push_back(ms(timer));
            });
        }
        std::printf("(1) every name in the table%s\n", full ? "" : " (SOME RUN MISSED ROWS)");
        printRatio("MapLibrary::reload() until rowCount() is full", median(library), "C floor: ini + readdir",
                   median(floor), "target <= 2");
        printRatio("window: reload(), sorted rowCount(), painted", median(shown), "C floor: ini + readdir",
                   median(floor), "target <= 2");
    }

    // (2) cold: only when the page cache can be dropped.
    if (dropCaches()) {
        QElapsedTimer timer;
        timer.start();
        listing.run();
        library_ranges_floor(reads.pathPointers.data(), maps, reads.ranges.data(), reads.firstRange.data());
        const double floor = ms(timer);
        dropCaches();
        QFile::remove(indexFile);
        const Opening opening = openLibrary(model, indexFile);
        dropCaches();
        timer.restart();
        listing.run();
        library_whole_floor(reads.pathPointers.data(), maps);
        const double wholeFiles = ms(timer);
        std::printf("(2) cold (the page cache dropped before each, one run each)\n");
        printRatio("program, until allRead", opening.allReadMs, "C floor: names + reader's preads", floor,
                   "target <= 1.5");
        printRatio("program, until allRead", opening.allReadMs, "C: names + whole files", wholeFiles,
                   "target < 1");
        library_whole_floor(reads.pathPointers.data(), maps);
    } else {
        std::printf(
            "(2) cold: skipped (the page cache cannot be dropped: not root, or /proc/sys is read-only)\n");
    }

    // (5) In a process of its own, on the index the runs above left.
    std::fflush(stdout);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMemoryChild), root);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::number(count)});
    if (!child.waitForFinished(kTimeoutMs))
        std::printf("(5) memory: the measuring process did not finish\n");
    std::printf(
        "    screenshots: %d of the %d contents carry one (32 x 32); the library's reads fetch %lld bytes of"
        " their textures and palettes,\n"
        "    %.1f KiB a map against %.1f KiB with screenshots; LibraryMap holds no picture (the preview"
        " reads its own on demand)\n",
        made.screenshotVariants, kVariants, static_cast<long long>(made.pictureBytesRead),
        double(reads.bytes) / 1024 / maps, double(reads.bytesWithPictures) / 1024 / maps);
    return 0;
}
