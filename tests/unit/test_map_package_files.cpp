// Map packages as files: positioned reads, what is refused unread, the cache and the loader that
// reads off the calling thread.
#include "Files.h"
#include "MapFile.h"
#include "MapPackageWriter.h"
#include "MapSummaryCache.h"
#include "MapSummaryLoader.h"
#include "PositionedFile.h"
#include "Sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vx;
using namespace vx::test;

namespace {

QByteArray mapBytes(const char *title, int side = 16)
{
    MapPlan plan;
    plan.title = title;
    plan.author = "Someone";
    plan.screenshot = P8Picture::pattern(side, side);
    return writeMapPackage(plan).bytes;
}

class MapFiles : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.path() + QLatin1Char('/') + QString::fromUtf8(name); }
    QString fifo(const char *name) const
    {
        const QString fifoPath = path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifoPath).constData(), 0600), 0);
        return fifoPath;
    }
    /// Gives a file a modification time, to the nanosecond.
    static void setModified(const QString &file, qint64 seconds, long nanoseconds)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MapFiles, APositionedFileReadsWhereAskedAndStopsAtTheEnd)
{
    writeFile(path("a.unr"), "0123456789");
    QDir(dir.path()).mkdir(QStringLiteral("Sub"));
    writeFile(path("Sub/b.unr"), "abc");
    // Through a folder held open, or by a name that is more than one component, the same file.
    const HeldFolder held(dir.path());
    ASSERT_TRUE(held.isOpen());
    for (const QString &name : {QStringLiteral("a.unr"), QStringLiteral("Sub/../a.unr")}) {
        SCOPED_TRACE(name.toStdString());
        PositionedFile through;
        ASSERT_TRUE(through.open(held, name));
        EXPECT_EQ(through.size(), 10);
    }
    PositionedFile inSub;
    ASSERT_TRUE(inSub.open(held, u"Sub/b.unr"));
    EXPECT_EQ(inSub.size(), 3);
    // Its size and time looked at without opening it: the same through the folder, links followed.
    ASSERT_TRUE(QFile::link(path("a.unr"), path("link.unr")));
    const std::optional<FileStamp> stamp = regularFileStamp(path("a.unr"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 10);
    for (const QString &name :
         {QStringLiteral("a.unr"), QStringLiteral("link.unr"), QStringLiteral("Sub/../a.unr")}) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<FileStamp> through = held.stampOf(name);
        ASSERT_TRUE(through);
        EXPECT_EQ(through->size, stamp->size);
        EXPECT_EQ(through->modifiedNs, stamp->modifiedNs);
    }

    PositionedFile file;
    ASSERT_TRUE(file.open(path("a.unr")));
    EXPECT_EQ(file.size(), 10);
    EXPECT_GT(file.modifiedNs(), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.readAt(3, buffer, 4), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "3456");
    EXPECT_EQ(file.readAt(8, buffer, 8), 2);
    EXPECT_EQ(QByteArray(buffer, 2), "89");
    EXPECT_EQ(file.readAt(20, buffer, 8), 0);
    EXPECT_EQ(file.readAt(-1, buffer, 8), -1);

    MemorySource memory("0123456789");
    EXPECT_EQ(memory.readAt(8, buffer, 8), 2);
    EXPECT_EQ(memory.readAt(11, buffer, 8), 0);
}

TEST_F(MapFiles, WhatIsNoOrdinaryFileIsRefusedUnreadWithItsReason)
{
    QDir(dir.path()).mkdir(QStringLiteral("Folder.unr"));
    const struct {
        QString path;
        PositionedFile::Error error;
        QString reason;
    } cases[] = {
        {path("missing.unr"), PositionedFile::Error::System, QStringLiteral("No such file or directory")},
        {path("Folder.unr"), PositionedFile::Error::System, QStringLiteral("Is a directory")},
        // Nothing writes to the FIFO: an open that waited would never come back.
        {fifo("DM-Fifo.unr"), PositionedFile::Error::NotRegularFile, QStringLiteral("not a regular file")},
        {QStringLiteral("/dev/zero"), PositionedFile::Error::NotRegularFile,
         QStringLiteral("not a regular file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        PositionedFile file;
        EXPECT_FALSE(file.open(c.path));
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.error(), c.error);
        EXPECT_EQ(file.errorString(), c.reason);
        // Opened by its name in its folder held open, the same.
        const qsizetype slash = c.path.lastIndexOf(QLatin1Char('/'));
        const HeldFolder folder(c.path.left(slash));
        ASSERT_TRUE(folder.isOpen());
        PositionedFile inFolder;
        EXPECT_FALSE(inFolder.open(folder, QStringView(c.path).sliced(slash + 1)));
        EXPECT_EQ(inFolder.error(), c.error);
        EXPECT_EQ(inFolder.errorString(), c.reason);
        // Looked at without opening: no size and time, by its path or in its folder.
        EXPECT_FALSE(regularFileStamp(c.path));
        EXPECT_FALSE(folder.stampOf(QStringView(c.path).sliced(slash + 1)));
    }
    // A folder that is not there holds nothing; its files are not there either.
    const HeldFolder gone(path("Gone"));
    EXPECT_FALSE(gone.isOpen());
    PositionedFile file;
    EXPECT_FALSE(file.open(gone, u"DM-Any.unr"));
    EXPECT_EQ(file.errorString(), QStringLiteral("No such file or directory"));
    EXPECT_FALSE(gone.stampOf(u"DM-Any.unr"));
}

TEST_F(MapFiles, ReadingAFileSaysWhyNot)
{
    writeFile(path("DM-Good.unr"), mapBytes("Good"));
    writeFile(path("DM-Text.unr"), "just some text, no map");
    QString error;
    EXPECT_EQ(readMapSummary(path("DM-Good.unr"), &error)->title, QStringLiteral("Good"));
    EXPECT_FALSE(readMapSummary(path("DM-Text.unr"), &error));
    EXPECT_EQ(error, QStringLiteral("not a map package"));
    EXPECT_FALSE(readMapSummary(path("gone.unr"), &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(readMapSummary(fifo("DM-Pipe.unr"), &error));
    EXPECT_EQ(error, QStringLiteral("not a map package"));
    EXPECT_FALSE(readMapSummary(QStringLiteral("/dev/null"), &error));
    EXPECT_EQ(error, QStringLiteral("not a map package"));

    writeFile(path("DM-Locked.unr"), mapBytes("Locked"));
    QFile::setPermissions(path("DM-Locked.unr"), {});
    if (::geteuid() != 0) { // the superuser reads it anyway
        EXPECT_FALSE(readMapSummary(path("DM-Locked.unr"), &error));
        EXPECT_EQ(error, QStringLiteral("Permission denied"));
    }
}

TEST_F(MapFiles, ATwoGigabyteSparseFileIsReadByItsFewPartsOnly)
{
    const QString map = path("DM-Huge.unr");
    writeFile(map, mapBytes("Huge"));
    const QString zeros = path("DM-Zeros.unr");
    writeFile(zeros, {});
    for (const QString &file : {map, zeros})
        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), (qint64(2) << 30) + 1), 0);
    EXPECT_EQ(readMapSummary(map)->title, QStringLiteral("Huge"));
    QString error;
    EXPECT_FALSE(readMapSummary(zeros, &error));
    EXPECT_EQ(error, QStringLiteral("not a map package"));
}

TEST_F(MapFiles, TheCacheKeepsASummaryWhileTheFileIsUnchanged)
{
    MapSummaryCache cache;
    const QString file = path("DM-Cached.unr");
    // Two packages of one size: only the stamp tells them apart.
    const QByteArray first = mapBytes("First");
    const QByteArray second = mapBytes("Other");
    ASSERT_EQ(first.size(), second.size());
    writeFile(file, first);
    setModified(file, 1700000000, 5);
    EXPECT_EQ(cachedMapSummary(file, cache).title, QStringLiteral("First"));
    EXPECT_EQ(cache.count(), 1);

    // Same size and time: the cached summary, proof that the file was not read again.
    writeFile(file, second);
    setModified(file, 1700000000, 5);
    EXPECT_EQ(cachedMapSummary(file, cache).title, QStringLiteral("First"));

    // One nanosecond later, or another size: read again.
    setModified(file, 1700000000, 6);
    EXPECT_EQ(cachedMapSummary(file, cache).title, QStringLiteral("Other"));
    writeFile(file, mapBytes("Larger", 32));
    setModified(file, 1700000000, 6);
    EXPECT_EQ(cachedMapSummary(file, cache).title, QStringLiteral("Larger"));

    // Gone, or never a map: nothing to show.
    QFile::remove(file);
    EXPECT_TRUE(cachedMapSummary(file, cache).isEmpty());
    EXPECT_TRUE(cachedMapSummary(fifo("DM-Fifo.unr"), cache).isEmpty());
    writeFile(path("DM-Text.unr"), "text");
    EXPECT_TRUE(cachedMapSummary(path("DM-Text.unr"), cache).isEmpty());
}

TEST_F(MapFiles, TheCacheStaysWithinItsMemory)
{
    MapSummaryCache cache(4 << 20);
    MapSummary big;
    big.title = QStringLiteral("Big");
    big.screenshot = QImage(1024, 1024, QImage::Format_RGB32); // 4 MiB
    big.screenshot.fill(Qt::red);
    MapSummary small;
    small.title = QStringLiteral("Small");
    for (int i = 0; i < 100; ++i)
        cache.insert(QString::number(i), {i, i}, i % 10 == 0 ? big : small);
    EXPECT_LE(cache.count(), 100);
    EXPECT_FALSE(cache.find(QStringLiteral("0"), {0, 0}).has_value()); // too big to keep beside the others
    EXPECT_EQ(cache.find(QStringLiteral("99"), {99, 99})->title, QStringLiteral("Small"));
    EXPECT_FALSE(cache.find(QStringLiteral("99"), {99, 98}).has_value());
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
}

namespace {

using Delivery = QPair<QString, MapSummary>;

QList<Delivery> deliveries(const QSignalSpy &spy)
{
    QList<Delivery> all;
    for (const QList<QVariant> &arguments : spy)
        all.append({arguments.at(0).toString(), arguments.at(1).value<MapSummary>()});
    return all;
}

void waitUntilIdle(MapSummaryLoader &loader)
{
    QElapsedTimer timer;
    timer.start();
    while (loader.isBusy() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(MapFiles, TheLoaderDeliversOnItsOwnThread)
{
    writeFile(path("DM-One.unr"), mapBytes("One"));
    MapSummaryLoader loader;
    QSignalSpy spy(&loader, &MapSummaryLoader::ready);
    const Qt::HANDLE gui = QThread::currentThreadId();
    Qt::HANDLE deliveredOn = nullptr;
    QObject::connect(&loader, &MapSummaryLoader::ready, &loader,
                     [&] { deliveredOn = QThread::currentThreadId(); });

    loader.request(path("DM-One.unr"));
    EXPECT_TRUE(loader.isBusy()); // the caller never waits for the file
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(deliveredOn, gui);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(deliveries(spy).first().first, path("DM-One.unr"));
    EXPECT_EQ(deliveries(spy).first().second.title, QStringLiteral("One"));
    EXPECT_EQ(deliveries(spy).first().second.screenshot.size(), QSize(16, 16));

    // Asked again, unchanged: straight from the cache, the same summary.
    loader.request(path("DM-One.unr"));
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(deliveries(spy).last().second, deliveries(spy).first().second);
}

TEST_F(MapFiles, TheLatestRequestWins)
{
    for (const char *name : {"DM-A.unr", "DM-B.unr", "DM-C.unr"})
        writeFile(path(name), mapBytes(name));
    MapSummaryLoader loader;
    QSignalSpy spy(&loader, &MapSummaryLoader::ready);
    loader.request(path("DM-A.unr"));
    loader.request(path("DM-B.unr"));
    loader.request(path("DM-C.unr"));
    waitUntilIdle(loader);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(deliveries(spy).first().first, path("DM-C.unr"));
    EXPECT_EQ(deliveries(spy).first().second.title, QStringLiteral("DM-C.unr"));

    // Asking again for the map being read keeps it wanted; a cancel drops everything.
    spy.clear();
    loader.request(path("DM-A.unr"));
    loader.request(path("DM-B.unr"));
    loader.request(path("DM-A.unr"));
    waitUntilIdle(loader);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(deliveries(spy).first().first, path("DM-A.unr"));
    spy.clear();
    loader.request(path("DM-B.unr"));
    loader.request(path("DM-C.unr"));
    loader.cancel();
    waitUntilIdle(loader);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(MapFiles, BadFilesGiveAnEmptySummaryAndNeverAFreeze)
{
    writeFile(path("DM-Text.unr"), "text");
    const QString sparse = path("DM-Sparse.unr");
    writeFile(sparse, {});
    ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), (qint64(2) << 30) + 1), 0);
    const QString paths[] = {path("gone.unr"), fifo("DM-Fifo.unr"), path("DM-Text.unr"), sparse,
                             QStringLiteral("/dev/zero")};
    MapSummaryLoader loader;
    QSignalSpy spy(&loader, &MapSummaryLoader::ready);
    for (const QString &file : paths) {
        SCOPED_TRACE(file.toStdString());
        spy.clear();
        loader.request(file);
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(deliveries(spy).first().first, file);
        EXPECT_TRUE(deliveries(spy).first().second.isEmpty());
    }
}

TEST_F(MapFiles, AFileReplacedOrDeletedAfterARequestGivesWhatIsThereWhenRead)
{
    const QString file = path("DM-Moving.unr");
    writeFile(file, mapBytes("Before"));
    MapSummaryLoader loader;
    QSignalSpy spy(&loader, &MapSummaryLoader::ready);
    loader.request(file);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(deliveries(spy).last().second.title, QStringLiteral("Before"));

    // Replaced the way editors save: a new file renamed over the old one.
    writeFile(path("new.tmp"), mapBytes("After", 8));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(path("new.tmp"), file));
    loader.request(file);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(deliveries(spy).last().second.title, QStringLiteral("After"));

    QFile::remove(file);
    loader.request(file);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_TRUE(deliveries(spy).last().second.isEmpty());
}
