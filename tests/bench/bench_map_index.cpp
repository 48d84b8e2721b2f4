// The map index at the size of a large library (20,000 maps unless told): the memory an entry
// costs beside the same entries in a plain QHash<QString, IndexedMap>, the file's size, and how
// long parsing, loading, looking up, serializing and saving take, beside reading the file's bytes
// alone. Prints figures; asserts nothing. Run a Release build for figures that mean something.
#include "MapIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

using Entries = std::vector<std::pair<QString, vx::IndexedMap>>;

Entries libraryOf(int count)
{
    const QString folders[] = {
        QStringLiteral("/home/player/.local/share/OldUnreal/UnrealTournament/Maps/"),
        QStringLiteral("/home/player/.local/share/OldUnreal/Unreal/Maps/"),
        QStringLiteral("/opt/ut/Maps/"),
        QStringLiteral("/home/player/.wine/drive_c/UnrealTournament/Maps/"),
    };
    const QString kinds[] = {QStringLiteral("DM-"), QStringLiteral("CTF-"), QStringLiteral("DOM-"),
                             QStringLiteral("AS-")};
    const QStringList common = {QStringLiteral("Botpack"), QStringLiteral("UnrealShare"),
                                QStringLiteral("UnrealI"), QStringLiteral("Engine"), QStringLiteral("Core")};
    QRandomGenerator random(20261213);
    Entries entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        vx::IndexedMap map;
        map.size = 200000 + qint64(random.bounded(8000000));
        map.modifiedNs = 1000000000000000000 + qint64(random.generate64() % 700000000000000000);
        map.readable = true;
        map.title = QStringLiteral("The Arena Number %1").arg(i);
        map.author = QStringLiteral("Mapper %1").arg(random.bounded(700));
        map.idealPlayers = QStringLiteral("%1-%2 players").arg(2 + i % 6).arg(8 + i % 8);
        map.needs = common;
        for (int n = 0; n < 3; ++n)
            map.needs.append(QStringLiteral("Textures%1").arg(random.bounded(3000)));
        map.guid = QString::asprintf("%08X%08X%08X%08X", random.generate(), random.generate(),
                                     random.generate(), random.generate());
        entries.emplace_back(folders[i % 4] + kinds[i % 3] + QStringLiteral("Arena%1.unr").arg(i), map);
    }
    return entries;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The strings' own bytes as the index keeps them: each path as UTF-16 (the key), each title,
// author, ideal players and GUID as UTF-8, each package name once for the whole library.
qint64 stringBytes(const Entries &entries)
{
    qint64 bytes = 0;
    QSet<QString> needs;
    for (const auto &[path, map] : entries) {
        bytes += path.size() * 2 + map.title->toUtf8().size() + map.author->toUtf8().size() +
                 map.idealPlayers->toUtf8().size() + map.guid.toUtf8().size();
        for (const QString &need : map.needs) {
            if (!needs.contains(need)) {
                needs.insert(need);
                bytes += need.toUtf8().size();
            }
        }
    }
    return bytes;
}

// A copy with strings of its own, as a reader's would be.
QString own(const QString &text)
{
    return QString(text.constData(), text.size());
}

// The median of a few runs, in milliseconds.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20000;
    const Entries entries = libraryOf(count);
    const double strings = double(stringBytes(entries)) / count;

    qint64 before = heapInUse();
    auto index = std::make_unique<vx::MapIndex>();
    for (const auto &[path, map] : entries)
        index->insert(own(path), map);
    const double inserted = double(heapInUse() - before) / count;

    const QByteArray bytes = index->serialize();
    before = heapInUse();
    auto parsed = std::make_unique<vx::MapIndex>(*vx::MapIndex::parse(bytes));
    const double afterParse = double(heapInUse() - before) / count;
    parsed.reset();

    before = heapInUse();
    auto plain = std::make_unique<QHash<QString, vx::IndexedMap>>();
    for (const auto &[path, map] : entries) {
        vx::IndexedMap copy = map;
        copy.title = own(*copy.title);
        copy.author = own(*copy.author);
        copy.idealPlayers = own(*copy.idealPlayers);
        copy.guid = own(copy.guid);
        for (QString &need : copy.needs)
            need = own(need);
        plain->insert(own(path), copy);
    }
    const double plainBytes = double(heapInUse() - before) / count;
    plain.reset();

    std::printf("%d maps\n", count);
    std::printf("strings' own bytes per entry          %8.0f bytes\n", strings);
    std::printf("memory per entry, inserted            %8.0f bytes, %.0f beyond the strings\n", inserted,
                inserted - strings);
    std::printf("memory per entry, parsed              %8.0f bytes, %.0f beyond the strings\n", afterParse,
                afterParse - strings);
    std::printf("memory per entry, plain QHash (ref.)  %8.0f bytes\n", plainBytes);
    std::printf("file                                  %8.2f MiB, %.0f bytes per entry\n",
                double(bytes.size()) / (1 << 20), double(bytes.size()) / count);

    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/VantorixPro/maps.index");
    constexpr int kRuns = 15;
    std::printf("serialize                             %8.2f ms\n",
                medianMs(kRuns, [&] { index->serialize(); }));
    std::printf("save (serialize, write, rename)        %7.2f ms\n",
                medianMs(kRuns, [&] { index->save(file); }));
    std::printf("parse                                 %8.2f ms\n",
                medianMs(kRuns, [&] { vx::MapIndex::parse(bytes); }));
    std::printf("load (read and parse)                 %8.2f ms\n",
                medianMs(kRuns, [&] { vx::MapIndex::load(file); }));
    std::printf("reading the file's bytes alone (ref.) %8.2f ms\n", medianMs(kRuns, [&] {
                    QFile in(file);
                    in.open(QIODevice::ReadOnly);
                    in.readAll();
                }));
    int found = 0;
    // One question for every entry.
    const auto timeEvery = [&](const char *what, const std::function<bool(const QString &, const vx::IndexedMap &)> &ask) {
        const double every = medianMs(kRuns, [&] {
            found = 0;
            for (const auto &[path, map] : entries)
                found += ask(path, map) ? 1 : 0;
        });
        std::printf("%-38s%8.2f ms, %.0f ns each (%d found)\n", what, every, every * 1e6 / count, found);
    };
    timeEvery("find, every entry", [&](const QString &path, const vx::IndexedMap &map) {
        return bool(index->find(path, map.size, map.modifiedNs));
    });
    const vx::MapIndex loaded = vx::MapIndex::load(file);
    timeEvery("find in the loaded file, every entry", [&](const QString &path, const vx::IndexedMap &map) {
        return bool(loaded.find(path, map.size, map.modifiedNs));
    });
    timeEvery("holds (size and time only), the same", [&](const QString &path, const vx::IndexedMap &map) {
        return loaded.holds(path, map.size, map.modifiedNs);
    });
    // As a library's rows ask: by name, the folders taking turns.
    std::vector<QString> byName;
    for (const auto &[path, map] : entries)
        byName.push_back(path);
    std::sort(byName.begin(), byName.end(), [](const QString &a, const QString &b) {
        return QStringView(a).sliced(a.lastIndexOf(QLatin1Char('/')) + 1)
                   .compare(QStringView(b).sliced(b.lastIndexOf(QLatin1Char('/')) + 1), Qt::CaseInsensitive) < 0;
    });
    const double finderMs = medianMs(kRuns, [&] {
        found = 0;
        vx::MapIndex::StoredFinder finder(loaded);
        for (const QString &path : byName)
            found += finder.find(path) ? 1 : 0;
    });
    std::printf("StoredFinder, every path by name      %8.2f ms, %.0f ns each (%d found)\n", finderMs,
                finderMs * 1e6 / count, found);
    return 0;
}
