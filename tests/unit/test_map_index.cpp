// The map library's index: what it keeps comes back exactly, a changed file is a miss, anything
// damaged or odd at its path is an empty index, and saves racing each other leave a whole file.
#include "FileNames.h"
#include "MapIndex.h"
#include "Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vx;

namespace {

// Carries a job from SavesOfTwoProcessesAtOnceLeaveAWholeFile to the copies of this program it
// starts: the index's path, a bar, and the writer's number.
const char *const kWriterVariable = "VXP_MAP_INDEX_WRITER";

// Tests give paths as bytes because some are not valid UTF-8. The index takes them in the decoded
// form, as they would come from the disk.
QString path(QByteArrayView bytes)
{
    return decodeFileName(bytes);
}

// Has every field filled, so tests can start here and change only what they are about. The time
// has more digits than a double can hold exactly, so a loss of precision on the way through the
// file would show.
IndexedMap fullMap()
{
    IndexedMap map;
    map.size = 1234567;
    map.modifiedNs = 1700000000123456789;
    map.readable = true;
    map.title = QStringLiteral("Deck16\u00ae ][");
    map.author = QStringLiteral("Elliot \"Myscha\" Cannon");
    map.idealPlayers = QStringLiteral("4-10");
    map.needs = {QStringLiteral("Botpack"), QStringLiteral("UnrealShare"), QStringLiteral("Engine")};
    map.guid = QStringLiteral("1D2E3F40A1B2C3D4E5F60718293A4B5C");
    return map;
}

// Entries that between them hold every kind of field the file keeps.
std::vector<std::pair<QString, IndexedMap>> oddEntries()
{
    std::vector<std::pair<QString, IndexedMap>> entries;
    // Starts each entry from fullMap(), so an entry differs from the others only in its path and
    // in what its change does.
    const auto add = [&](QByteArrayView pathBytes, const std::function<void(IndexedMap &)> &change) {
        IndexedMap map = fullMap();
        change(map);
        entries.emplace_back(path(pathBytes), map);
    };
    add("/games/ut/Maps/DM-Deck16][.unr", [](IndexedMap &) {});
    add("/games/ut/Maps/DM-\xff\xfe\x80.unr",
        [](IndexedMap &m) { m.title = QStringLiteral("not UTF-8 name"); });
    // The bytes c3 28 are not valid UTF-8, this time in the folder and not in the name. The author
    // is absent, which must come back as different from an author that is present and empty.
    add("/games/\xc3\x28/Maps/CTF-Face.unr", [](IndexedMap &m) { m.author.reset(); });
    add("/games/ut/Maps/new\nline \"quoted\" \\back.unr", [](IndexedMap &m) { m.idealPlayers.reset(); });
    add("DM-NoFolder.unr", [](IndexedMap &m) { m.title = QString(); }); // present but empty
    // The folder is just "/", and the absent and empty fields are the other way round from the
    // entries above.
    add("/DM-AtTheRoot.unr", [](IndexedMap &m) {
        m.title.reset();
        m.author = QString();
        m.idealPlayers = QString();
    });
    // A path that ends in a slash has an empty name, and is kept like the others.
    add("/games/ut/Maps/", [](IndexedMap &m) { m.needs.clear(); });
    // Everything set by fullMap() is dropped, leaving an entry that was not readable and has no
    // texts, needs or GUID.
    add("/games/ut/Maps/DM-Unreadable.unr", [](IndexedMap &m) {
        m = IndexedMap();
        m.size = 17;
        m.modifiedNs = -1; // before the epoch
    });
    // The file can hold a GUID as four numbers, which read back as 32 upper-case hex digits. Lower
    // case, other text and 31 digits would not come back the same that way, so these entries need
    // the text form.
    add("/games/ut/Maps/DM-LowerGuid.unr", [](IndexedMap &m) { m.guid = m.guid.toLower(); });
    add("/games/ut/Maps/DM-OddGuid.unr", [](IndexedMap &m) { m.guid = QStringLiteral("not a guid \u00e9"); });
    add("/games/ut/Maps/DM-ShortGuid.unr", [](IndexedMap &m) { m.guid.chop(1); });
    add("/games/ut/Maps/DM-NoGuid.unr", [](IndexedMap &m) { m.guid.clear(); });
    add("/games/ut/Maps/DM-ManyNeeds.unr", [](IndexedMap &m) {
        m.needs.clear();
        for (int i = 0; i < MapIndex::kMaxNeeds; ++i)
            m.needs.append(QStringLiteral("Textures%1").arg(i % 3000)); // some twice, as given
    });
    // The needs hold an empty name, one with a byte that is not text, and one outside ASCII.
    add("/games/ut/Maps/DM-OddNeeds.unr", [](IndexedMap &m) {
        m.needs = {QString(), path("Tex\xff"), QStringLiteral("\u00dcber"), QStringLiteral("Botpack")};
    });
    // The extremes of both 64-bit numbers, with the title exactly at the length bound. The author
    // has half as many characters, but the bound is counted in UTF-8 bytes.
    add("/games/ut/Maps/DM-Huge.unr", [](IndexedMap &m) {
        m.size = std::numeric_limits<qint64>::max();
        m.modifiedNs = std::numeric_limits<qint64>::min();
        m.title = QString(MapIndex::kMaxFieldBytes, QLatin1Char('t'));
        m.author = QString(MapIndex::kMaxFieldBytes / 2, QChar(0xe9)); // two bytes each in UTF-8
    });
    // Both parts are at their bound: the folder counts its slash, so kMaxFieldBytes - 1 letters
    // and "/" make kMaxFieldBytes, and the name has the same length.
    add(QByteArray(MapIndex::kMaxFieldBytes - 1, 'f') + "/" + QByteArray(MapIndex::kMaxFieldBytes, 'n'),
        [](IndexedMap &) {});
    return entries;
}

MapIndex indexOf(const std::vector<std::pair<QString, IndexedMap>> &entries)
{
    MapIndex index;
    for (const auto &[localPath, map] : entries)
        index.insert(localPath, map);
    return index;
}

// ASSERT returns from this helper only, not from the test that called it. It stands before the
// optional is read, so a missing entry ends the check instead of reading an empty value.
void expectHolds(const MapIndex &index, const std::vector<std::pair<QString, IndexedMap>> &entries)
{
    EXPECT_EQ(index.count(), qsizetype(entries.size()));
    for (const auto &[localPath, map] : entries) {
        // Cut to 80 characters because some paths are as long as the bounds allow.
        SCOPED_TRACE(displayFileName(localPath).left(80).toStdString());
        // The size and time are part of the question: an entry counts as found only if both are
        // the ones it was kept with.
        const std::optional<IndexedMap> found = index.find(localPath, map.size, map.modifiedNs);
        ASSERT_TRUE(found);
        EXPECT_TRUE(index.holds(localPath, map.size, map.modifiedNs));
        EXPECT_EQ(*found, map);
    }
}

// A file laid out by hand, as MapIndex.cpp describes it.
class FileBuilder {
public:
    FileBuilder &u8(quint8 v) { return raw(QByteArray(1, char(v))); }
    FileBuilder &u16(quint16 v) { return number(v); }
    FileBuilder &u32(quint32 v) { return number(v); }
    FileBuilder &i64(qint64 v) { return number(v); }
    // A string is its length in 16 bits and then its bytes, with no end mark. The length is that
    // of the bytes, not of characters.
    FileBuilder &string(QByteArrayView s) { return u16(quint16(s.size())).raw(s); }
    FileBuilder &raw(QByteArrayView s)
    {
        m_bytes.append(s);
        return *this;
    }
    /// With the header's checksum right, so that only what follows is judged.
    QByteArray sealed() const { return seal(m_bytes); }
    // The checksum lies in bytes 12 to 15 and covers everything from byte 16 on; the magic and the
    // version before it are not covered. Input shorter than 16 bytes has no room for it and comes
    // back unchanged. Being static, it can also seal a copy that a test has damaged on purpose.
    static QByteArray seal(QByteArray bytes)
    {
        if (bytes.size() >= 16)
            qToLittleEndian(mapIndexChecksum(QByteArrayView(bytes).sliced(16)), bytes.data() + 12);
        return bytes;
    }

private:
    // Writes little-endian whatever the machine's own byte order, in as many bytes as the type
    // has.
    template <typename T> FileBuilder &number(T v)
    {
        char bytes[sizeof v];
        qToLittleEndian(v, bytes);
        return raw(QByteArrayView(bytes, sizeof v));
    }
    QByteArray m_bytes;
};

// Lays out 28 bytes: the magic at 0, the version at 8, the checksum at 12 (zero until sealed),
// then the counts of folders at 16, package names at 20 and records at 24. Tests that change
// single bytes rely on these positions.
FileBuilder header(quint32 folders, quint32 needs, quint32 records, quint32 version = 1)
{
    FileBuilder file;
    file.raw("VXMAPIDX").u32(version).u32(0).u32(folders).u32(needs).u32(records);
    return file;
}

// Two maps in one folder, one of which needs two packages and has a GUID.
FileBuilder twoMaps()
{
    FileBuilder file = header(1, 2, 2);
    // The folder and the package names come before the records, which refer to them by their
    // position from 0.
    file.string("/ut/Maps/").string("Botpack").string("Engine");
    // A record is the folder's index, name, size, time and flags, followed only by the fields the
    // flags announce. Here 0x01 says readable and 0x02 that a title follows; in the next record
    // 0x04 announces an author and 0x10 a GUID as four numbers.
    file.u32(0).string("CTF-Face.unr").i64(100).i64(200).u8(0x01 | 0x02).string("Facing Worlds");
    file.u16(0); // no needs
    file.u32(0).string("DM-Deck16.unr").i64(300).i64(400).u8(0x01 | 0x04 | 0x10).string("Myscha");
    // Read as eight hex digits each, these give 01020304A0B0C0D000000000FFFFFFFF.
    file.u32(0x01020304).u32(0xA0B0C0D0).u32(0).u32(0xFFFFFFFF);
    // Three needs, given as indexes 1, 0, 1: Engine, Botpack, Engine. Order and repeats are kept.
    file.u16(3).u32(1).u32(0).u32(1);
    return file;
}

void writeBytes(const QString &localPath, const QByteArray &bytes)
{
    test::writeFile(localPath, bytes);
}

// lstat looks at the name itself and does not follow a link. A missing file gives 0, which no
// existing file has, because the mode includes the file's type.
mode_t modeOf(const QString &localPath)
{
    struct stat info {};
    return ::lstat(encodeFileName(localPath).constData(), &info) == 0 ? info.st_mode : 0;
}

class MapIndexTest : public ::testing::Test {
protected:
    // Only the temporary folder exists at first. VantorixPro inside it is made by a save or by the
    // test, which lets a test start with the folder missing.
    QString file() const { return dir.path() + QStringLiteral("/VantorixPro/maps.index"); }
    QTemporaryDir dir;
};

} // namespace

// The checksum is part of the file format, so other values would turn every index already written
// into a damaged one.
TEST(MapIndexChecksum, IsTheUsualCrc32)
{
    EXPECT_EQ(mapIndexChecksum(""), 0u);
    EXPECT_EQ(mapIndexChecksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(mapIndexChecksum("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// The entries are checked in memory before they are saved, so a failure there is not mistaken for
// one of writing or reading.
TEST_F(MapIndexTest, EveryFieldComesBackExactlyThroughTheFile)
{
    const std::vector<std::pair<QString, IndexedMap>> entries = oddEntries();
    const MapIndex index = indexOf(entries);
    expectHolds(index, entries);

    QString error;
    ASSERT_TRUE(index.save(file(), &error)) << error.toStdString();
    const MapIndex loaded = MapIndex::load(file());
    EXPECT_FALSE(loaded.wasDamaged());
    expectHolds(loaded, entries);
    // The loaded index, written again, must give the very bytes on disk: reading loses nothing,
    // and the layout does not depend on how the index came about.
    EXPECT_EQ(loaded.serialize(), test::readFile(file()));
    // No scratch file is left beside it.
    EXPECT_EQ(
        QDir(QFileInfo(file()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("maps.index")});
}

// Equal contents must give equal bytes, so the order of insertion and entries that came and went
// may leave no trace.
TEST_F(MapIndexTest, TheSameMapsGiveTheSameBytesInAnyOrder)
{
    std::vector<std::pair<QString, IndexedMap>> entries = oddEntries();
    const QByteArray bytes = indexOf(entries).serialize();
    std::reverse(entries.begin(), entries.end());
    MapIndex reversed = indexOf(entries);
    EXPECT_EQ(reversed.serialize(), bytes);
    // Package names no map needs any more are not written.
    IndexedMap gone;
    // No other entry needs this name. Once the map is removed, the name must leave the file's
    // table along with it.
    gone.needs = {QStringLiteral("OnlyHere")};
    reversed.insert(QStringLiteral("/x/DM-Gone.unr"), gone);
    reversed.remove(QStringLiteral("/x/DM-Gone.unr"));
    EXPECT_EQ(reversed.serialize(), bytes);

    const std::optional<MapIndex> parsed = MapIndex::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serialize(), bytes);
    EXPECT_FALSE(parsed->wasDamaged());
}

TEST_F(MapIndexTest, EntriesKeptAndTakenAwayManyTimesLeaveTheRestWhole)
{
    // Most of many entries taken away, some put back with other details, in rounds: what is left
    // is found as it was kept and written as an index of just those would be.
    std::vector<std::pair<QString, IndexedMap>> odd = oddEntries();
    odd.pop_back(); // its name alone is as long as a name may be
    std::vector<std::pair<QString, IndexedMap>> all;
    for (int i = 0; i < 300; ++i) {
        auto entry = odd[size_t(i) % odd.size()];
        entry.first = QStringLiteral("/games/ut/Maps/%1/").arg(i % 3) + QString::number(i) + entry.first.section(QLatin1Char('/'), -1);
        entry.second.size = i;
        all.push_back(entry);
    }
    MapIndex index = indexOf(all);
    std::vector<std::pair<QString, IndexedMap>> left;
    for (int round = 0; round < 3; ++round) {
        left.clear();
        for (size_t i = 0; i < all.size(); ++i) {
            if ((i + size_t(round)) % 5 != 0) {
                index.remove(all[i].first);
            } else {
                all[i].second.title = QStringLiteral("Round %1").arg(round);
                index.insert(all[i].first, all[i].second);
                left.push_back(all[i]);
            }
        }
        SCOPED_TRACE(round);
        expectHolds(index, left);
        for (size_t i = 0; i < all.size(); ++i) {
            if ((i + size_t(round)) % 5 != 0) {
                EXPECT_FALSE(index.findAny(all[i].first));
            }
        }
        EXPECT_EQ(index.serialize(), indexOf(left).serialize());
        // The removed ones come back for the next round.
        for (size_t i = 0; i < all.size(); ++i) {
            if ((i + size_t(round)) % 5 != 0)
                index.insert(all[i].first, all[i].second);
        }
    }
}

TEST_F(MapIndexTest, ListsOfNeedsSharedWithTheRowsComeBackAsEachWasGiven)
{
    // Lists shared with the rows, each gone as soon as it was kept, so that a new list may be made
    // where an old one lay; lists of their own; and a list changed after it was kept. Every entry
    // is found with its own needs, and written as entries given lists of their own would be.
    std::vector<std::pair<QString, IndexedMap>> all;
    MapIndex index;
    for (int i = 0; i < 200; ++i) {
        IndexedMap map = fullMap();
        map.size = i;
        map.needs = {QStringLiteral("Botpack")};
        for (int n = 0; n < i % 4; ++n)
            map.needs.append(QStringLiteral("Tex%1").arg((i + n) % 7));
        const QString localPath = QStringLiteral("/games/ut/Maps/Map%1.unr").arg(i);
        if (i % 3 != 0) {
            const QStringList rows = map.needs; // what the rows hold while the index keeps the entry
            index.insert(localPath, map);
        } else {
            IndexedMap own = map;
            own.needs.detach();
            index.insert(localPath, std::move(own));
        }
        if (i % 10 == 0) {
            map.needs.append(QStringLiteral("Later"));
            index.insert(localPath, map);
        }
        all.emplace_back(localPath, map);
    }
    expectHolds(index, all);
    std::vector<std::pair<QString, IndexedMap>> fresh = all;
    for (auto &[localPath, map] : fresh)
        map.needs = QStringList(map.needs.cbegin(), map.needs.cend());
    EXPECT_EQ(index.serialize(), indexOf(fresh).serialize());
}

// An index that was read and then changed mixes records of the file with entries kept since. Both
// the lookups and the bytes written must be those of an index built from scratch with the same
// maps.
TEST_F(MapIndexTest, ChangesToAFileReadAreWrittenAsAFreshIndexWouldBe)
{
    const std::vector<std::pair<QString, IndexedMap>> entries = oddEntries();
    ASSERT_GE(entries.size(), 4u);
    std::optional<MapIndex> read = MapIndex::parse(indexOf(entries).serialize());
    ASSERT_TRUE(read);

    // One entry replaced, one removed, one removed and put back, one new in a new folder.
    std::vector<std::pair<QString, IndexedMap>> now = entries;
    // The size grows by one, so a lookup with the old size must miss below even though the path is
    // still there.
    IndexedMap changed = now[0].second;
    changed.size += 1;
    changed.title = QStringLiteral("Changed");
    changed.needs = {QStringLiteral("NewPackage")};
    read->insert(now[0].first, changed);
    now[0].second = changed;
    read->remove(now[1].first);
    read->remove(now[1].first); // twice is once
    // Copied before the erase below. Putting the same entry back after its removal must leave no
    // difference.
    const auto back = now[2];
    read->remove(back.first);
    read->insert(back.first, back.second);
    // Done after the uses of now[0] to now[2], because the erase moves the later entries down:
    // what was now[2] becomes now[1].
    now.erase(now.begin() + 1);
    IndexedMap added = fullMap();
    added.title = QStringLiteral("Added");
    read->insert(QStringLiteral("/elsewhere/DM-Added.unr"), added);
    now.emplace_back(QStringLiteral("/elsewhere/DM-Added.unr"), added);

    EXPECT_EQ(read->count(), qsizetype(now.size()));
    EXPECT_FALSE(read->findAny(entries[1].first));
    EXPECT_FALSE(read->find(entries[0].first, entries[0].second.size, entries[0].second.modifiedNs));
    expectHolds(*read, now);
    EXPECT_EQ(read->serialize(), indexOf(now).serialize());

    // A path that only looks like one of the file's is none of them.
    EXPECT_FALSE(read->findAny(entries[3].first + QLatin1Char('x')));
    EXPECT_FALSE(read->findAny(entries[3].first.chopped(1)));
}

// A StoredFinder gives the number of a record in the file that was read. Its answers must equal
// those of storedRecord() whatever the order of the questions.
TEST_F(MapIndexTest, RecordsOfTheFileReadAreFoundByAFinderInAnyOrder)
{
    std::vector<std::pair<QString, IndexedMap>> entries = oddEntries();
    // Odd numbers go to MyMaps and even ones to Maps, and every third name is in lower case: 0
    // gives Maps/dm-map0.unr, 1 gives MyMaps/DM-Map1.unr.
    for (int i = 0; i < 40; ++i) {
        IndexedMap map = fullMap();
        map.title = QStringLiteral("Map %1").arg(i);
        const QString folder = i % 2 ? QStringLiteral("/games/ut/MyMaps/") : QStringLiteral("/games/ut/Maps/");
        // Upper and lower case, so that an order without case is not the file's.
        entries.emplace_back(folder + (i % 3 ? QStringLiteral("DM-Map%1.unr") : QStringLiteral("dm-map%1.unr")).arg(i),
                             map);
    }
    std::optional<MapIndex> read = MapIndex::parse(indexOf(entries).serialize());
    ASSERT_TRUE(read);
    // This removal and the insertion below happen after the parse, so the finder must pass over a
    // record that is still in the bytes read, and must not report an entry that never was in them.
    read->remove(entries[5].first);
    read->insert(QStringLiteral("/games/ut/Maps/DM-Added.unr"), fullMap());

    // Besides the added map these are near misses. DM-Map1.unr is really in MyMaps, /nowhere is no
    // folder of the index, and map 0 is spelled in lower case.
    QStringList paths{QStringLiteral("/games/ut/Maps/DM-Added.unr"), QStringLiteral("/games/ut/Maps/DM-Map1.unr"),
                      QStringLiteral("/nowhere/DM-Map2.unr"), QStringLiteral("/games/ut/Maps/DM-Map0.unr")};
    for (const auto &[localPath, map] : entries)
        paths.append(localPath);
    QStringList byName = paths;
    // Compares only what follows the last slash, without case, which mixes the folders with each
    // other.
    std::sort(byName.begin(), byName.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('/'), -1).compare(b.section(QLatin1Char('/'), -1), Qt::CaseInsensitive) < 0;
    });
    QStringList reversed = paths;
    std::reverse(reversed.begin(), reversed.end());
    for (const QStringList &order : {paths, byName, reversed}) {
        // One finder answers the whole list, so an answer may not be spoiled by the questions that
        // came before it.
        MapIndex::StoredFinder finder(*read);
        for (const QString &localPath : order) {
            SCOPED_TRACE(localPath.toStdString());
            const std::optional<quint32> record = finder.find(localPath);
            EXPECT_EQ(record, read->storedRecord(localPath));
            // The file's records hold what findAny gives; entries kept since are not among them.
            const std::optional<IndexedMap> any = read->findAny(localPath);
            // A record must hold just what findAny gives for the path. A path without a record
            // must be unknown altogether, unless it is the map added after the parse.
            if (record)
                EXPECT_EQ(read->storedEntry(*record), any);
            else
                EXPECT_TRUE(!any || localPath.endsWith(QStringLiteral("DM-Added.unr")));
        }
    }
    EXPECT_FALSE(read->storedRecord(entries[5].first));
    EXPECT_FALSE(read->storedRecord(QStringLiteral("/games/ut/Maps/DM-Added.unr")));
    // Counts the entry inserted since the parse. The removal of a stored record does not add to
    // it.
    EXPECT_EQ(read->addedCount(), 1);
}

// These bytes do not come from serialize(), so a mistake made alike in writing and reading would
// show here, where a round trip would hide it.
TEST_F(MapIndexTest, AFileLaidOutByHandReads)
{
    const std::optional<MapIndex> index = MapIndex::parse(twoMaps().sealed());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count(), 2);
    IndexedMap face;
    face.size = 100;
    face.modifiedNs = 200;
    face.readable = true;
    // The record's flags name no author, ideal players or GUID, so these stay as a new IndexedMap
    // has them.
    face.title = QStringLiteral("Facing Worlds");
    EXPECT_EQ(index->find(QStringLiteral("/ut/Maps/CTF-Face.unr"), 100, 200), face);
    IndexedMap deck;
    deck.size = 300;
    deck.modifiedNs = 400;
    deck.readable = true;
    deck.author = QStringLiteral("Myscha");
    deck.guid = QStringLiteral("01020304A0B0C0D000000000FFFFFFFF");
    deck.needs = {QStringLiteral("Engine"), QStringLiteral("Botpack"), QStringLiteral("Engine")};
    EXPECT_EQ(index->find(QStringLiteral("/ut/Maps/DM-Deck16.unr"), 300, 400), deck);
    // Writing gives the hand-made bytes again, which ties the writer to the same layout, order and
    // flags.
    EXPECT_EQ(index->serialize(), twoMaps().sealed());
}

// An entry is good only for the exact path, size and time it was kept with. The path is compared
// with case, and a slash at the end makes it another path.
TEST_F(MapIndexTest, AChangedOrUnknownFileIsAMiss)
{
    MapIndex index;
    const QString deck = QStringLiteral("/ut/Maps/DM-Deck16.unr");
    const IndexedMap map = fullMap();
    index.insert(deck, map);
    const struct {
        QString path;
        qint64 size;
        qint64 modifiedNs;
        bool found;
    } asks[] = {
        {deck, map.size, map.modifiedNs, true},
        {deck, map.size + 1, map.modifiedNs, false},
        {deck, map.size, map.modifiedNs + 1, false}, // a nanosecond later
        {deck, 0, 0, false},
        {QStringLiteral("/ut/Maps/dm-deck16.unr"), map.size, map.modifiedNs, false},
        {QStringLiteral("/ut/Maps/DM-Deck16.unr/"), map.size, map.modifiedNs, false},
    };
    // As kept since the file was read, and as the file holds it.
    const std::optional<MapIndex> read = MapIndex::parse(index.serialize());
    ASSERT_TRUE(read);
    // The same questions go to both forms, since an entry kept in memory and a record of the file
    // read must give the same answers.
    for (const MapIndex *in : {static_cast<const MapIndex *>(&index), &*read}) {
        for (const auto &ask : asks) {
            SCOPED_TRACE(ask.path.toStdString());
            EXPECT_EQ(bool(in->find(ask.path, ask.size, ask.modifiedNs)), ask.found);
            EXPECT_EQ(in->holds(ask.path, ask.size, ask.modifiedNs), ask.found);
        }
    }

    IndexedMap changed = map;
    changed.size = 99;
    changed.title = QStringLiteral("Deck 17");
    index.insert(deck, changed);
    // Inserting at a known path replaces the entry: the count stays 1, and the old size no longer
    // finds anything.
    EXPECT_EQ(index.count(), 1);
    EXPECT_FALSE(index.find(deck, map.size, map.modifiedNs));
    EXPECT_EQ(index.find(deck, 99, map.modifiedNs), changed);
    index.remove(deck);
    EXPECT_EQ(index.count(), 0);
    EXPECT_FALSE(index.find(deck, 99, map.modifiedNs));
}

// An entry past a bound is refused whole, not cut short. An older entry at the same path has to go
// as well, because it no longer describes the file.
TEST_F(MapIndexTest, WhatIsPastTheBoundsIsNotKept)
{
    const qsizetype max = MapIndex::kMaxFieldBytes;
    // With its slash this folder has max + 1 bytes, one more than is kept.
    const QByteArray longFolder = QByteArray(max, 'f') + '/';
    const struct {
        const char *what;
        QString path;
        std::function<void(IndexedMap &)> change;
    } cases[] = {
        {"a title too long", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) { m.title = QString(max + 1, QLatin1Char('x')); }},
        {"an author too long in UTF-8", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) { m.author = QString(max / 2 + 1, QChar(0xe9)); }},
        {"ideal players too long", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) { m.idealPlayers = QString(max + 1, QLatin1Char('x')); }},
        {"a GUID too long", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) { m.guid = QString(max + 1, QLatin1Char('x')); }},
        {"a need too long", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) { m.needs.append(QString(max + 1, QLatin1Char('x'))); }},
        {"too many needs", QStringLiteral("/m/a.unr"),
         [&](IndexedMap &m) {
             // Runs until there are kMaxNeeds + 1 names, the smallest number over the bound.
             while (m.needs.size() <= MapIndex::kMaxNeeds)
                 m.needs.append(QStringLiteral("Core"));
         }},
        {"a folder too long", path(longFolder + "a.unr"), [](IndexedMap &) {}},
        {"a name too long", path("/m/" + QByteArray(max + 1, 'n')), [](IndexedMap &) {}},
        // Bytes that are not text written as text: no file name decodes to this path.
        {"a path that is no file name", QString::fromUtf16(u"/m/\xdcc3\xdca9.unr"), [](IndexedMap &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MapIndex index;
        // Where the change is to a field, this first entry is good and must be dropped by the
        // second insert. Where the path itself is the problem, both inserts are refused.
        index.insert(c.path, fullMap());
        IndexedMap map = fullMap();
        c.change(map);
        index.insert(c.path, map);
        EXPECT_EQ(index.count(), 0); // the old entry went too
        EXPECT_FALSE(index.find(c.path, map.size, map.modifiedNs));
        // Whatever was refused, the index must still write a file that can be read.
        EXPECT_TRUE(MapIndex::parse(index.serialize()));
    }
}

// The file may be missing because its folder is, or because a plain file stands where a folder
// should be. Neither is damage: the index has simply not been written yet.
TEST_F(MapIndexTest, AMissingFileIsAnEmptyIndexAndNotDamage)
{
    for (const QString &missing : {file(), dir.path() + QStringLiteral("/nofolder/maps.index"),
                                   dir.path() + QStringLiteral("/afile/maps.index")}) {
        // Makes /afile a plain file, so that the third path leads through something that is not a
        // folder.
        writeBytes(dir.path() + QStringLiteral("/afile"), "x");
        const MapIndex index = MapIndex::load(missing);
        EXPECT_EQ(index.count(), 0);
        EXPECT_FALSE(index.wasDamaged()) << missing.toStdString();
    }
}

// Each case is tried as bytes, where parse() gives nothing, and as a file, where load() gives an
// empty index marked as damaged.
TEST_F(MapIndexTest, DamagedOrForeignBytesGiveAnEmptyIndex)
{
    const QByteArray good = twoMaps().sealed();
    ASSERT_TRUE(MapIndex::parse(good));
    // Changes one byte of a good file and leaves the checksum as it is. Byte 8 is the version,
    // which the checksum does not cover, so those cases fail for the version itself; a byte from
    // 16 on makes the checksum wrong.
    const auto withByte = [&](qsizetype at, char byte) {
        QByteArray bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    const QByteArray tooLongName = QByteArray(MapIndex::kMaxFieldBytes + 1, 'n');
    FileBuilder manyNeeds = header(1, 1, 1);
    // The announced count is one over the bound, and the loop below writes just as many indexes.
    // The file is thus complete, and only the bound speaks against it.
    manyNeeds.string("/m/").string("Core").u32(0).string("a.unr").i64(1).i64(1).u8(0).u16(
        MapIndex::kMaxNeeds + 1);
    for (int i = 0; i <= MapIndex::kMaxNeeds; ++i)
        manyNeeds.u32(0);
    // Most of the damaged files are sealed again, so the checksum is right and the rule named in
    // the case has to refuse them. The later cases hold the layout to a single form: folders end
    // in a slash, names hold none, folders and records are in order without repeats, and no folder
    // or package name is there unused.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "[Settings]\nWPL=Yes\n"},
        {"another magic", FileBuilder::seal("VXMAPIDY" + good.sliced(8))},
        {"a later version", withByte(8, 2)},
        {"version 0", withByte(8, 0)},
        {"a wrong checksum", withByte(12, char(good[12] ^ 1))},
        {"a flipped byte in a title", withByte(good.indexOf("Facing"), 'f')},
        {"the header cut short", good.first(20)},
        {"cut after the header", FileBuilder::seal(good.first(28))},
        {"cut inside a record", FileBuilder::seal(good.first(good.size() - 3))},
        {"bytes after the last record", FileBuilder::seal(good + '\0')},
        {"more records than bytes", FileBuilder::seal(withByte(24, 3))},
        {"a million records in a few bytes", header(1, 0, 999'999).string("/").sealed()},
        {"more records than the bound", header(0, 0, MapIndex::kMaxEntries + 1).sealed()},
        {"more package names than the bound", header(0, MapIndex::kMaxNeedNames + 1, 0).sealed()},
        {"a folder index past the folders",
         header(1, 0, 1).string("/m/").u32(1).string("a.unr").i64(0).i64(0).u8(0).u16(0).sealed()},
        {"a need index past the names", header(1, 1, 1)
                                            .string("/m/")
                                            .string("Core")
                                            .u32(0)
                                            .string("a.unr")
                                            .i64(0)
                                            .i64(0)
                                            .u8(0)
                                            .u16(1)
                                            .u32(1)
                                            .sealed()},
        {"a name longer than the bound",
         header(1, 0, 1).string("/m/").u32(0).string(tooLongName).i64(0).i64(0).u8(0).u16(0).sealed()},
        {"a length past the end", header(1, 0, 0).u16(100).raw("/m/").sealed()},
        {"more needs than the bound", manyNeeds.sealed()},
        {"an unknown flag",
         header(1, 0, 1).string("/m/").u32(0).string("a.unr").i64(0).i64(0).u8(0x40).u16(0).sealed()},
        {"two kinds of GUID", header(1, 0, 1)
                                  .string("/m/")
                                  .u32(0)
                                  .string("a.unr")
                                  .i64(0)
                                  .i64(0)
                                  .u8(0x30)
                                  .i64(0)
                                  .i64(0)
                                  .u16(0)
                                  .sealed()},
        {"a GUID written as text that numbers would hold", header(1, 0, 1)
                                                               .string("/m/")
                                                               .u32(0)
                                                               .string("a.unr")
                                                               .i64(0)
                                                               .i64(0)
                                                               .u8(0x20)
                                                               .string("0123456789ABCDEF0123456789ABCDEF")
                                                               .u16(0)
                                                               .sealed()},
        {"a folder without its slash",
         header(1, 0, 1).string("/m").u32(0).string("a.unr").i64(0).i64(0).u8(0).u16(0).sealed()},
        {"a name with a slash",
         header(1, 0, 1).string("/m/").u32(0).string("x/a.unr").i64(0).i64(0).u8(0).u16(0).sealed()},
        {"the same path twice", header(1, 0, 2)
                                    .string("/m/")
                                    .u32(0)
                                    .string("a.unr")
                                    .i64(0)
                                    .i64(0)
                                    .u8(0)
                                    .u16(0)
                                    .u32(0)
                                    .string("a.unr")
                                    .i64(1)
                                    .i64(1)
                                    .u8(0)
                                    .u16(0)
                                    .sealed()},
        {"records out of order", header(1, 0, 2)
                                     .string("/m/")
                                     .u32(0)
                                     .string("b.unr")
                                     .i64(0)
                                     .i64(0)
                                     .u8(0)
                                     .u16(0)
                                     .u32(0)
                                     .string("a.unr")
                                     .i64(1)
                                     .i64(1)
                                     .u8(0)
                                     .u16(0)
                                     .sealed()},
        {"folders out of order", header(2, 0, 2)
                                     .string("/n/")
                                     .string("/m/")
                                     .u32(0)
                                     .string("a.unr")
                                     .i64(0)
                                     .i64(0)
                                     .u8(0)
                                     .u16(0)
                                     .u32(1)
                                     .string("a.unr")
                                     .i64(0)
                                     .i64(0)
                                     .u8(0)
                                     .u16(0)
                                     .sealed()},
        {"a folder no record uses", header(2, 0, 1)
                                        .string("/m/")
                                        .string("/n/")
                                        .u32(0)
                                        .string("a.unr")
                                        .i64(0)
                                        .i64(0)
                                        .u8(0)
                                        .u16(0)
                                        .sealed()},
        {"a package name no record needs", header(1, 1, 1)
                                               .string("/m/")
                                               .string("Core")
                                               .u32(0)
                                               .string("a.unr")
                                               .i64(0)
                                               .i64(0)
                                               .u8(0)
                                               .u16(0)
                                               .sealed()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MapIndex::parse(c.bytes));
        writeBytes(file(), c.bytes);
        const MapIndex index = MapIndex::load(file());
        EXPECT_EQ(index.count(), 0);
        // An empty file counts as damage too, unlike a missing one.
        EXPECT_TRUE(index.wasDamaged());
    }
    // The same builder's files with nothing wrong read.
    EXPECT_TRUE(MapIndex::parse(
        header(1, 0, 1).string("/m/").u32(0).string("a.unr").i64(0).i64(0).u8(0).u16(0).sealed()));
}

// What stands at the path may not be a regular file. Opening a FIFO for reading can wait for a
// writer forever, and /dev/zero has no end, so load() has to give up on both without waiting.
TEST_F(MapIndexTest, OddFilesAtThePathAreDamageAndNeverWaitedOn)
{
    const QByteArray fifo = encodeFileName(file());
    const struct {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0); }},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file())); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(file())); }},
        {"a link to itself", [&] { ASSERT_TRUE(QFile::link(file(), file())); }},
        {"a file over 256 MiB (sparse)",
         [&] {
             writeBytes(file(), twoMaps().sealed());
             // The file begins with a good index and is one byte over the bound. Growing it by
             // resize leaves a hole, so hardly any disk space is used.
             ASSERT_TRUE(QFile(file()).resize(MapIndex::kMaxFileBytes + 1));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away what the case before made at the path, then makes the folder anew, because
        // each make() needs it to be there.
        QDir(dir.path() + QStringLiteral("/VantorixPro")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/VantorixPro"));
        c.make();
        // Runs on a thread of its own, so a load that hangs becomes a failure after ten seconds
        // instead of stopping the whole run.
        std::future<std::pair<qsizetype, bool>> loading = std::async(std::launch::async, [&] {
            const MapIndex index = MapIndex::load(file());
            return std::pair(index.count(), index.wasDamaged());
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "load waits on it";
            // A reader stuck in open() on the FIFO goes on once a writer opens it; without this,
            // get() below would wait forever. O_NONBLOCK keeps this open from waiting itself when
            // there is no reader.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK); // lets a waiting open go
            if (writer >= 0)
                ::close(writer);
        }
        const auto [count, damaged] = loading.get();
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(damaged);
    }
}

TEST_F(MapIndexTest, SaveMakesTheMissingFoldersForThisUserAlone)
{
    // With this mask a plain mkdir would give 0755, so the 0700 expected below must come from
    // save() itself. The temporary folder is set to 0755 as well, which makes a change to it
    // noticeable.
    const mode_t oldMask = ::umask(022);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Two folders are missing here, cache and VantorixPro, and both must get the narrow mode.
    const QString target = dir.path() + QStringLiteral("/cache/VantorixPro/maps.index");
    QString error;
    const bool saved = indexOf(oddEntries()).save(target, &error);
    ::umask(oldMask);
    // Checked only after the old mask is back, because a failing ASSERT leaves the test at once
    // and the mask belongs to the whole process.
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/cache")) & 07777, mode_t(0700));
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/cache/VantorixPro")) & 07777, mode_t(0700));
    EXPECT_EQ(modeOf(dir.path()) & 07777, mode_t(0755)); // a folder that was there is left as it was
    EXPECT_EQ(MapIndex::load(target).count(), qsizetype(oddEntries().size()));
}

TEST_F(MapIndexTest, ASaveThatCannotBeDoneSaysWhyAndKeepsTheOldFile)
{
    // A plain file in the place of a folder, so the folders for the index cannot be made.
    writeBytes(dir.path() + QStringLiteral("/blocker"), "a file where a folder should be");
    QString error;
    EXPECT_FALSE(MapIndex().save(dir.path() + QStringLiteral("/blocker/VantorixPro/maps.index"), &error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_TRUE(indexOf(oddEntries()).save(file()));
    // The bytes of a good save right beside the name that fails next. They must be the same after
    // the failure.
    const QByteArray before = test::readFile(file());
    error.clear();
    ASSERT_TRUE(QDir().mkpath(file() + QStringLiteral(".d")));
    EXPECT_FALSE(MapIndex().save(file() + QStringLiteral(".d"), &error)); // a folder stands at the name
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readFile(file()), before);
}

// XDG_CACHE_HOME counts only when it is an absolute path. Unset, empty or relative, it gives way
// to .cache in the home folder.
TEST(MapIndexPath, IsInTheUsersCacheFolder)
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const QString home = QDir::homePath();
    const struct {
        const char *what;
        // nullopt stands for an unset variable and an empty array for one set to nothing. They are
        // separate cases with the same expected path.
        std::optional<QByteArray> cache;
        QString expected;
    } cases[] = {
        {"set", QByteArray("/somewhere/cache"), QStringLiteral("/somewhere/cache/VantorixPro/maps.index")},
        {"set with a slash at the end", QByteArray("/somewhere/cache/"),
         QStringLiteral("/somewhere/cache/VantorixPro/maps.index")},
        {"not text", QByteArray("/some\xff/cache"), path("/some\xff/cache/VantorixPro/maps.index")},
        {"unset", std::nullopt, home + QStringLiteral("/.cache/VantorixPro/maps.index")},
        {"empty", QByteArray(), home + QStringLiteral("/.cache/VantorixPro/maps.index")},
        {"relative", QByteArray("cache"), home + QStringLiteral("/.cache/VantorixPro/maps.index")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cache)
            qputenv("XDG_CACHE_HOME", *c.cache);
        else
            qunsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(MapIndex::defaultPath(), c.expected);
    }
    // The variable belongs to the whole process, so it is put back for later tests. If it was
    // unset it is now empty, which gives the same path, as the table shows.
    qputenv("XDG_CACHE_HOME", saved);
}

namespace {

// Entries that tell whose save a file is: `writer` in every title, `count` of them.
MapIndex writerIndex(int writer, int count)
{
    MapIndex index;
    for (int i = 0; i < count; ++i) {
        IndexedMap map = fullMap();
        map.title = QStringLiteral("writer %1").arg(writer);
        // The paths are the same for every writer, so the files of two writers differ in the
        // titles and in the number of entries.
        index.insert(QStringLiteral("/ut/Maps/DM-%1.unr").arg(i), map);
    }
    return index;
}

// The saves each writer makes, whether it is a process or a thread, so that they overlap with each
// other and with the loads.
constexpr int kSaves = 300;

} // namespace

// Run by SavesOfTwoProcessesAtOnceLeaveAWholeFile in each of its writers; skipped otherwise.
TEST(MapIndexWriter, SavesOverAndOver)
{
    // In a normal run the variable is unset, and splitting an empty string gives one part, so the
    // test is skipped. A job has exactly two parts.
    const QStringList job = qEnvironmentVariable(kWriterVariable).split(QLatin1Char('|'));
    if (job.size() != 2)
        GTEST_SKIP() << "run by SavesOfTwoProcessesAtOnceLeaveAWholeFile";
    const int writer = job[1].toInt();
    // Writer 1 gets 40 + 1 * 40 = 80 maps and writer 2 gets 120. The test that started them knows
    // a whole file by these counts.
    const MapIndex index = writerIndex(writer, 40 + writer * 40);
    for (int i = 0; i < kSaves; ++i) {
        QString error;
        ASSERT_TRUE(index.save(job[0], &error)) << error.toStdString();
    }
}

TEST_F(MapIndexTest, SavesOfTwoProcessesAtOnceLeaveAWholeFile)
{
    // The folder is not there yet: both make it.
    const auto startWriter = [&](QProcess &process, int writer) {
        // The child inherits this environment and gets its job on top, in a variable of its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterVariable), file() + QLatin1Char('|') + QString::number(writer));
        process.setProcessEnvironment(env);
        // Puts errors into the same stream as the output, so that readAll() below shows everything
        // when a writer fails.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this very test program again, with a filter that runs only the writer.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=MapIndexWriter.SavesOverAndOver")});
        ASSERT_TRUE(process.waitForStarted());
    };
    QProcess one, two;
    startWriter(one, 1);
    startWriter(two, 2);
    int loads = 0, whole = 0;
    // Loads go on for as long as either writer runs. Each must see no file at all or one complete
    // save, never a part of one.
    while (one.state() != QProcess::NotRunning || two.state() != QProcess::NotRunning) {
        const MapIndex index = MapIndex::load(file());
        ++loads;
        EXPECT_FALSE(index.wasDamaged()) << "after " << loads << " loads";
        // Before the first save there is no file, which gives 0 entries and is not damage. After
        // that only 80 or 120 may appear.
        if (index.count() != 0) {
            EXPECT_TRUE(index.count() == 80 || index.count() == 120) << index.count();
            ++whole;
        }
        // There is no event loop here, so these short waits are what lets QProcess notice that a
        // child has ended. Without them state() might never change and the loop would not stop.
        one.waitForFinished(1);
        two.waitForFinished(1);
    }
    for (QProcess *process : {&one, &two}) {
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().constData();
    }
    const MapIndex last = MapIndex::load(file());
    EXPECT_FALSE(last.wasDamaged());
    // Either writer may be the last to save, so both counts are right.
    EXPECT_TRUE(last.count() == 80 || last.count() == 120);
    // If no load had seen a file while the writers ran, the checks in the loop would have proved
    // nothing.
    EXPECT_GT(whole, 0);
    EXPECT_EQ(
        QDir(QFileInfo(file()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("maps.index")});
    // The folder was made while both processes were trying to, and must still be for this user
    // alone.
    EXPECT_EQ(modeOf(QFileInfo(file()).path()) & 07777, mode_t(0700));
}

// The same race within one process, where both writers share a process id and the scratch files of
// one must still not get in the way of the other.
TEST_F(MapIndexTest, SavesOfTwoThreadsAtOnceLeaveAWholeFile)
{
    // The number of writers still at work; the loop below ends when it reaches 0.
    std::atomic<int> running{2};
    const auto writer = [&](int who) {
        const MapIndex index = writerIndex(who, 40 + who * 40);
        // Has to be EXPECT: a failing ASSERT would return from the lambda before the count goes
        // down, and the loop below would never end.
        for (int i = 0; i < kSaves; ++i)
            EXPECT_TRUE(index.save(file()));
        --running;
    };
    std::thread one(writer, 1), two(writer, 2);
    int damaged = 0;
    while (running > 0) {
        const MapIndex index = MapIndex::load(file());
        // Counted here and checked once after the threads have ended, so a bad run gives one
        // failure and not thousands.
        damaged += index.wasDamaged() ? 1 : 0;
        EXPECT_TRUE(index.count() == 0 || index.count() == 80 || index.count() == 120);
    }
    // Both are joined before the ASSERT further down. Leaving the test while a thread is still
    // joinable would end the program.
    one.join();
    two.join();
    EXPECT_EQ(damaged, 0);
    const MapIndex last = MapIndex::load(file());
    EXPECT_FALSE(last.wasDamaged());
    // writerIndex() changes only the title, so the size and time of fullMap() find any of its
    // entries.
    const IndexedMap map = fullMap();
    const std::optional<IndexedMap> found =
        last.find(QStringLiteral("/ut/Maps/DM-0.unr"), map.size, map.modifiedNs);
    ASSERT_TRUE(found);
    // The count and the title must come from the same writer: 80 entries mean writer 1, and 120
    // mean writer 2. A mixture of two saves would fail here.
    EXPECT_EQ(*found->title, QStringLiteral("writer %1").arg(last.count() == 80 ? 1 : 2));
}
