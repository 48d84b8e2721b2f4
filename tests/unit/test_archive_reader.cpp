// Reading downloads: archives the real bsdtar makes (zip, 7z, tar, compressed tars) with folders,
// links and a large entry; installers and compressed packages the tests write; bare packages;
// damaged, lying, encrypted and oversized downloads; the real maps when they are at hand.
#include "ArchiveReader.h"
#include "Downloads.h"
#include "EngineBytes.h"
#include "FileNames.h"
#include "Sandbox.h"
#include "UmodWriter.h"
#include "UzWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


using namespace vx;
using namespace vx::test;

namespace {

using Kind = DownloadEntry::Kind;

// The bytes depend on nothing but size and seed, so a second call with the same arguments gives
// the same data. sampleFiles() relies on this: it is called once to write the tree and again to
// get the expected contents. Random bytes also hardly compress, so a compressed archive of them
// stays about as large as the data.
QByteArray noise(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// What one extraction handed over: the reader's answer and error, the pieces joined in the order
// they came, how many there were and the size of the largest. After a failure, bytes keeps
// whatever arrived before it, so look at ok first.
struct Extracted {
    bool ok = false;
    QString error;
    QByteArray bytes;
    int pieces = 0;
    qsizetype largestPiece = 0;
};

// Runs the reader's extraction with a sink that takes each piece and returns true to ask for more.
// Tests that want to stop early or count without storing pass a sink of their own instead.
Extracted extract(DownloadReader &reader, int index)
{
    Extracted out;
    out.ok = reader.extract(
        index,
        [&](QByteArrayView piece) {
            out.bytes.append(piece);
            ++out.pieces;
            out.largestPiece = std::max(out.largestPiece, piece.size());
            return true;
        },
        &out.error);
    return out;
}

// Finds an entry by its path and returns -1 when there is none, so callers check the result before
// they use it as an index.
int indexOf(const DownloadReader &reader, const QString &name)
{
    const QList<DownloadEntry> &entries = reader.entries();
    for (int i = 0; i < entries.size(); ++i) {
        // Works on a copy, since an archive may list a folder as "Empty/" while the tests ask for
        // "Empty". One trailing slash is dropped; the entry itself keeps its stored name.
        QString stored = entries[i].name;
        if (stored.endsWith(QLatin1Char('/')))
            stored.chop(1);
        if (stored == name)
            return i;
    }
    return -1;
}

// Turns the outcome of opening into one string: "opened" on success, otherwise the reader's
// message. That lets a test check a refusal, or its absence, with a single comparison. The reader
// is gone when this returns, so nothing is extracted here.
QString openError(const QString &path, const DownloadLimits &limits = {})
{
    QString error;
    const std::optional<DownloadReader> reader = DownloadReader::open(path, &error, limits);
    return reader ? QStringLiteral("opened") : error;
}

// The files of the sample pack, by their path inside it.
QMap<QString, QByteArray> sampleFiles()
{
    // The sizes cover different paths through the reader: an empty file, a few bytes with a
    // carriage return that must survive, a run of one letter that compresses well, and 300 * 1024
    // + 17 = 307217 bytes that need several pieces. Each noise file has its own seed, so a mix-up
    // of entries would show.
    return {
        {QStringLiteral("Maps/DM-Sample.unr"), noise(5000, 1)},
        {QStringLiteral("Textures/Sub/Tex.utx"), QByteArray(20000, 't')},
        {QStringLiteral("Help/readme.txt"), QByteArray("Have fun.\r\n")},
        {QStringLiteral("Music/Big.umx"), noise(300 * 1024 + 17, 2)},
        {QStringLiteral("System/Empty.int"), QByteArray()},
    };
}

// The sample pack's tree: the files, an empty folder and a link.
QString makeSampleTree(const QString &root)
{
    const QString tree = root + QStringLiteral("/tree");
    const QMap<QString, QByteArray> files = sampleFiles();
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(tree + QLatin1Char('/') + it.key(), it.value());
    QDir().mkpath(tree + QStringLiteral("/Empty"));
    // symlink() takes raw bytes, so the path goes through the file name encoding first.
    const QByteArray link = encodeFileName(tree + QStringLiteral("/Maps/Link.unr"));
    // The target is relative, so it points to the map beside the link in Maps. The check is an
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_EQ(::symlink("DM-Sample.unr", link.constData()), 0);
    return tree;
}

// One archive format to try. The label becomes the end of the test's name, so it must be unique
// and made of letters, digits or underscores. The options are passed to bsdtar after the archive's
// name and before the folders to pack.
struct ArchiveCase {
    const char *label;
    const char *fileName;
    QStringList options;
};

// Has no state of its own; it just carries the ArchiveCase parameter to the test.
class ArchiveFormats : public ::testing::TestWithParam<ArchiveCase> {};

// Packs the sample tree in one format, then checks the listing, the refusal to extract folders and
// links, and the contents read in several orders from one reader. Using the same reader throughout
// shows that an extraction leaves it fit for the next one, whichever entry that is.
TEST_P(ArchiveFormats, ListsAndExtractsEveryEntry)
{
    // GTEST_SKIP returns from the test body, so on a machine without the tool nothing below runs
    // and the test counts as skipped, not failed.
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    const ArchiveCase &c = GetParam();
    QTemporaryDir dir;
    const QString tree = makeSampleTree(dir.path());
    const QString archive = dir.path() + QLatin1Char('/') + QLatin1String(c.fileName);
    // The folders are named relative to the tree, so the entries are stored as
    // "Maps/DM-Sample.unr" and match the keys of sampleFiles(). Their order here, Maps first and
    // Empty last, differs from the sorted order of the map's keys.
    ASSERT_TRUE(
        bsdtar(QStringList{QStringLiteral("-c"), QStringLiteral("-f"), archive} + c.options +
                   QStringList{QStringLiteral("Maps"), QStringLiteral("Textures"), QStringLiteral("Help"),
                               QStringLiteral("Music"), QStringLiteral("System"), QStringLiteral("Empty")},
               tree));

    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(archive, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->kind(), DownloadKind::Archive);

    const QMap<QString, QByteArray> files = sampleFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const int index = indexOf(*reader, it.key());
        // An ASSERT, because a result of -1 would otherwise be used as an index on the next line.
        ASSERT_GE(index, 0) << it.key().toStdString();
        const DownloadEntry &entry = reader->entries()[index];
        EXPECT_EQ(entry.kind, Kind::File) << it.key().toStdString();
        EXPECT_EQ(entry.size, it.value().size()) << it.key().toStdString();
        EXPECT_FALSE(entry.fromUmod);
    }
    const int empty = indexOf(*reader, QStringLiteral("Empty"));
    ASSERT_GE(empty, 0);
    EXPECT_EQ(reader->entries()[empty].kind, Kind::Folder);
    // Textures/Sub was never named to bsdtar; it is listed because the tool descends into folders
    // and stores each one it meets.
    EXPECT_GE(indexOf(*reader, QStringLiteral("Textures/Sub")), 0);
    const int link = indexOf(*reader, QStringLiteral("Maps/Link.unr"));
    ASSERT_GE(link, 0);
    EXPECT_EQ(reader->entries()[link].kind, Kind::Link);
    // Folders and links can be listed but have no bytes to hand over, so extracting them must
    // report failure and not an empty success. The reads further down also show that these
    // refusals do no harm to the reader.
    EXPECT_FALSE(extract(*reader, link).ok);
    EXPECT_FALSE(extract(*reader, empty).ok);

    // Backwards, so that a streaming format starts again, then the large entry twice in a row.
    const QStringList names = files.keys();
    // QMap keeps its keys sorted, so this runs from Textures/Sub/Tex.utx down to Help/readme.txt.
    // The index is signed, which lets the loop end when it falls below zero.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const Extracted got = extract(*reader, indexOf(*reader, names[i]));
        ASSERT_TRUE(got.ok) << names[i].toStdString() << ": " << got.error.toStdString();
        EXPECT_EQ(got.bytes, files.value(names[i])) << names[i].toStdString();
        EXPECT_LE(got.largestPiece, kDownloadPieceBytes);
    }
    // The second round asks for an entry the reader has just passed, so it has to go back to find
    // it again.
    for (int round = 0; round < 2; ++round) {
        const Extracted big = extract(*reader, indexOf(*reader, QStringLiteral("Music/Big.umx")));
        ASSERT_TRUE(big.ok) << big.error.toStdString();
        EXPECT_EQ(big.bytes, files.value(QStringLiteral("Music/Big.umx")));
        // At least five pieces for 307217 bytes shows that a large entry is streamed and not
        // gathered in memory and handed over whole. Raising kDownloadPieceBytes far enough would
        // break this check.
        EXPECT_GE(big.pieces, 5);
    }
    // Forwards, going on with one pass.
    for (const QString &name : names) {
        const Extracted got = extract(*reader, indexOf(*reader, name));
        ASSERT_TRUE(got.ok) << name.toStdString() << ": " << got.error.toStdString();
        EXPECT_EQ(got.bytes, files.value(name)) << name.toStdString();
    }
}

// The last argument names each instance by its label, giving for example
// Bsdtar/ArchiveFormats.ListsAndExtractsEveryEntry/tarGz instead of a number. The file names
// matter too: Pack.ZIP tries an upper-case extension, and the tar cases cover the pax, ustar and
// gnutar variants plain and under three compressions.
INSTANTIATE_TEST_SUITE_P(
    Bsdtar, ArchiveFormats,
    ::testing::Values(
        ArchiveCase{"zip", "Pack.zip", {QStringLiteral("--format"), QStringLiteral("zip")}},
        ArchiveCase{"zipStored",
                    "Pack.ZIP",
                    {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
                     QStringLiteral("zip:compression=store")}},
        ArchiveCase{"sevenZip", "Pack.7z", {QStringLiteral("--format"), QStringLiteral("7zip")}},
        ArchiveCase{"tar", "Pack.tar", {QStringLiteral("--format"), QStringLiteral("pax")}},
        ArchiveCase{"tarGz",
                    "Pack.tar.gz",
                    {QStringLiteral("--format"), QStringLiteral("ustar"), QStringLiteral("-z")}},
        ArchiveCase{
            "tgz", "Pack.tgz", {QStringLiteral("--format"), QStringLiteral("gnutar"), QStringLiteral("-z")}},
        ArchiveCase{"tarBz2",
                    "Pack.tar.bz2",
                    {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("-j")}},
        ArchiveCase{"tarXz",
                    "Pack.tar.xz",
                    {QStringLiteral("--format"), QStringLiteral("pax"), QStringLiteral("-J")}}),
    [](const ::testing::TestParamInfo<ArchiveCase> &info) { return std::string(info.param.label); });

// Checks how the kind is chosen from a name, the first bytes and the last bytes of a file, without
// any file on disk.
TEST(DownloadKindTest, FromNameAndFirstBytes)
{
    const QByteArray none;
    struct Case {
        const char *name;
        QByteArray head;
        QByteArray tail;
        DownloadKind kind;
    };
    // A 20-byte tail with a marker in its first four bytes. The row that uses it is named Pack.zip
    // and still expects Umod, so a marked tail outweighs the extension.
    QByteArray umodTail(20, '\0');
    umodTail[0] = char(0xA3), umodTail[1] = char(0xC5), umodTail[2] = char(0xE3), umodTail[3] = char(0x9F);
    // A tar header has no signature at its start; its "ustar" magic sits at offset 257. The head
    // must therefore reach at least 262 bytes for the format to be seen, and 300 leaves some room.
    QByteArray tarHead(300, '\0');
    tarHead.replace(257, 5, "ustar");
    // Rows with an empty head and tail are decided by the name alone, in any case of letters;
    // ".zip" has nothing before its extension and is Unknown. Heads with zero bytes give their
    // length, since a QByteArray made from a plain C string ends at the first zero. The last two
    // rows are a pair: DM-X.unr becomes an Archive when the head is a zip signature, but stays a
    // Package when the head says nothing.
    const Case cases[] = {
        {"Pack.zip", none, none, DownloadKind::Archive},
        {"PACK.ZIP", none, none, DownloadKind::Archive},
        {"Pack.7z", none, none, DownloadKind::Archive},
        {"Pack.rar", none, none, DownloadKind::Archive},
        {"Pack.tar", none, none, DownloadKind::Archive},
        {"Pack.Tar.Gz", none, none, DownloadKind::Archive},
        {"Pack.tgz", none, none, DownloadKind::Archive},
        {"Pack.tar.bz2", none, none, DownloadKind::Archive},
        {"Pack.tar.xz", none, none, DownloadKind::Archive},
        {"Mod.UMOD", none, none, DownloadKind::Umod},
        {"DM-X.unr.uz", none, none, DownloadKind::Uz},
        {"DM-X.unr", none, none, DownloadKind::Package},
        {"Tex.UTX", none, none, DownloadKind::Package},
        {"Code.u", none, none, DownloadKind::Package},
        {"readme.txt", none, none, DownloadKind::Unknown},
        {".zip", none, none, DownloadKind::Unknown},
        {"noextension", none, none, DownloadKind::Unknown},
        // The bytes win over the name.
        {"download", QByteArray("PK\x03\x04rest", 8), none, DownloadKind::Archive},
        {"download", QByteArray("7z\xBC\xAF\x27\x1C", 6), none, DownloadKind::Archive},
        {"download", QByteArray("Rar!\x1A\x07", 6), none, DownloadKind::Archive},
        {"download", QByteArray("\x1F\x8B\x08", 3), none, DownloadKind::Archive},
        {"download", QByteArray("\xFD\x37\x7A\x58\x5A\x00", 6), none, DownloadKind::Archive},
        {"download", QByteArray("BZh9"), none, DownloadKind::Archive},
        {"download", tarHead, none, DownloadKind::Archive},
        {"download", QByteArray("\xD2\x04\x00\x00", 4), none, DownloadKind::Uz},
        {"download", QByteArray("\x2E\x16\x00\x00", 4), none, DownloadKind::Uz},
        {"download", QByteArray("\xC1\x83\x2A\x9E", 4), none, DownloadKind::Package},
        {"Pack.zip", QByteArray("[Setup]"), umodTail, DownloadKind::Umod},
        {"DM-X.unr", QByteArray("PK\x03\x04", 4), none, DownloadKind::Archive},
        {"DM-X.unr", QByteArray("garbage"), none, DownloadKind::Package},
    };
    for (const Case &c : cases) {
        // The head is printed in hex because many rows share the name "download" and could not be
        // told apart in a failure.
        EXPECT_EQ(downloadKind(QString::fromUtf8(c.name), c.head, c.tail), c.kind)
            << c.name << " " << c.head.toHex().toStdString();
    }
    // A full path gives the same answer as the bare name, and the double extension .tar.gz is
    // understood.
    EXPECT_EQ(downloadKindOfName(QStringLiteral("/some/where/Pack.tar.gz")), DownloadKind::Archive);
}

// The conversion must keep order, count and every field. The backslash in "System\Foo.u" has to
// survive it as well: names are passed on as stored, not tidied here.
TEST(ArchiveReaderTest, EntriesConvertForThePlan)
{
    const QList<DownloadEntry> entries = {{QStringLiteral("Maps/DM-X.unr"), 12, Kind::File, false},
                                          {QStringLiteral("System\\Foo.u"), 3, Kind::File, true},
                                          {QStringLiteral("Maps"), 0, Kind::Folder, false},
                                          {QStringLiteral("l"), 0, Kind::Link, false}};
    const QList<InstallEntry> converted = toInstallEntries(entries);
    // An ASSERT, since the loop indexes both lists by the same number.
    ASSERT_EQ(converted.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(converted[i].name, entries[i].name);
        EXPECT_EQ(converted[i].size, entries[i].size);
        EXPECT_EQ(converted[i].kind, entries[i].kind);
        EXPECT_EQ(converted[i].fromUmod, entries[i].fromUmod);
        // The conversion leaves the imports empty.
        EXPECT_TRUE(converted[i].imports.isEmpty());
    }
}

// Writes an installer and reads it back. The expected entries come from umodFiles(), in the order
// the reader must list them, and their names keep the backslashes of the installer.
TEST(ArchiveReaderTest, UmodEntriesAndBytes)
{
    QTemporaryDir dir;
    UmodPlan plan;
    plan.files = {{QStringLiteral("System\\SampleMod.u"), noise(150000, 3), 0},
                  {QStringLiteral("Maps\\DM-Sample.unr"), QByteArray("map bytes"), 0},
                  {QStringLiteral("System\\Empty.ini"), QByteArray(), 0}};
    const QString path = dir.filePath(QStringLiteral("SampleMod.umod"));
    writeFile(path, writeUmod(plan).bytes);

    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(path, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->kind(), DownloadKind::Umod);
    const QList<UmodFile> files = umodFiles(plan);
    ASSERT_EQ(reader->entries().size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const DownloadEntry &entry = reader->entries()[i];
        EXPECT_EQ(entry.name, files[i].name);
        EXPECT_EQ(entry.size, files[i].bytes.size());
        EXPECT_EQ(entry.kind, Kind::File);
        EXPECT_TRUE(entry.fromUmod);
    }
    // Reads from the last entry to the first, so no extraction can rely on the position the one
    // before it left behind. The empty .ini file must succeed with no bytes.
    for (int i = files.size() - 1; i >= 0; --i) {
        const Extracted got = extract(*reader, i);
        ASSERT_TRUE(got.ok) << got.error.toStdString();
        EXPECT_EQ(got.bytes, files[i].bytes) << files[i].name.toStdString();
        EXPECT_LE(got.largestPiece, kDownloadPieceBytes);
    }
}

// Three ways an installer can be bad, each refused on opening and before any entry can be
// extracted. The same path is overwritten each time, so the .umod name stays the same and just the
// bytes differ.
TEST(ArchiveReaderTest, DamagedUmodIsRefused)
{
    QTemporaryDir dir;
    UmodPlan plan;
    plan.files = {{QStringLiteral("Maps\\DM-Sample.unr"), QByteArray(4000, 'm'), 0}};
    QByteArray bytes = writeUmod(plan).bytes;
    // Flips one bit in the middle and leaves the length as it was, so a check of sizes alone would
    // not notice it.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
    const QString path = dir.filePath(QStringLiteral("Damaged.umod"));
    writeFile(path, bytes);
    EXPECT_TRUE(openError(path).startsWith(QLatin1String("damaged download: ")))
        << openError(path).toStdString();

    // Cut short: its footer is gone, so it is no installer at all, but its name says it is one.
    writeFile(path, writeUmod(plan).bytes.chopped(7));
    EXPECT_TRUE(openError(path).startsWith(QLatin1String("damaged download: ")))
        << openError(path).toStdString();

    // An entry reaching outside the data, sealed right.
    UmodPlan hostile = plan;
    // The rest of the plan is unchanged, so the refusal must come from this entry, whose name also
    // climbs two folders up.
    hostile.extraEntries = {{engineString(QStringLiteral("..\\..\\evil.u")), 0, 10, 0}};
    writeFile(path, writeUmod(hostile).bytes);
    EXPECT_TRUE(openError(path).startsWith(QLatin1String("damaged download: ")))
        << openError(path).toStdString();
}

// Follows a compressed package through its life: the stored name, a size unknown until the data is
// unpacked, the output limit, cut data and a bad header.
TEST(ArchiveReaderTest, UzEntryIsItsStoredName)
{
    QTemporaryDir dir;
    // 200000 bytes that hardly compress, followed by a run of 100000 equal ones, so the coder
    // meets both extremes in one file.
    const QByteArray data = noise(200000, 4) + QByteArray(100000, 'z');
    // The file's own name differs from the stored one, so the entry name checked below can have
    // come from nowhere but the header.
    const QString path = dir.filePath(QStringLiteral("downloaded.uz"));
    writeFile(path, writeUz(data, QStringLiteral("DM-Stored.unr")));

    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(path, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->kind(), DownloadKind::Uz);
    ASSERT_EQ(reader->entries().size(), 1);
    EXPECT_EQ(reader->entries()[0].name, QStringLiteral("DM-Stored.unr"));
    // -1 stands for a size not known yet. Code that adds up or compares sizes must allow for it
    // until the entry has been extracted.
    EXPECT_EQ(reader->entries()[0].size, -1);
    EXPECT_EQ(reader->entries()[0].kind, Kind::File);
    const Extracted got = extract(*reader, 0);
    ASSERT_TRUE(got.ok) << got.error.toStdString();
    EXPECT_EQ(got.bytes, data);
    EXPECT_LE(got.largestPiece, kDownloadPieceBytes);
    // The full extraction has filled in the real size, 300000, so the same entry now reads
    // differently from the check above.
    EXPECT_EQ(reader->entries()[0].size, data.size());

    // The output is held to the limit.
    const QString zeros = dir.filePath(QStringLiteral("zeros.uz"));
    writeFile(zeros, writeUz(QByteArray(500000, '\0'), QStringLiteral("DM-Zeros.unr")));
    // The limits are the number of entries, then the bytes of one entry. Opening succeeds even
    // though 500000 bytes are packed inside, because the size is not known at this point; the
    // limit can take effect only while the data is being unpacked.
    std::optional<DownloadReader> small =
        DownloadReader::open(zeros, &error, DownloadLimits{kMaxInstallEntries, 100000});
    ASSERT_TRUE(small) << error.toStdString();
    qint64 handed = 0;
    EXPECT_FALSE(small->extract(
        0,
        [&](QByteArrayView piece) {
            handed += piece.size();
            return true;
        },
        &error));
    // The limit applies to what reaches the sink, not just to the final answer: a caller writing
    // to disk never receives more than 100000 bytes.
    EXPECT_LE(handed, 100000);

    // Damaged coded data: a clean failure.
    QByteArray damagedBytes = writeUz(data, QStringLiteral("DM-Stored.unr"));
    // Half of the file is left, with the header intact. So the open succeeds and the damage comes
    // to light during extraction, which is why a successful open is no promise that the bytes can
    // be read.
    damagedBytes.truncate(damagedBytes.size() / 2);
    writeFile(path, damagedBytes);
    std::optional<DownloadReader> damagedReader = DownloadReader::open(path, &error);
    ASSERT_TRUE(damagedReader) << error.toStdString();
    const Extracted failed = extract(*damagedReader, 0);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.startsWith(QLatin1String("damaged download: "))) << failed.error.toStdString();

    // A header naming a path: refused at once.
    writeFile(path, uzHeaderBytes(kUzSignature, QStringLiteral("../DM-X.unr")) + QByteArray(10, '\0'));
    EXPECT_TRUE(openError(path).startsWith(QLatin1String("damaged download: ")))
        << openError(path).toStdString();
}

// A package that is not packed in anything is offered as a download with a single entry, named
// after the file and handed over unchanged.
TEST(ArchiveReaderTest, BarePackageIsOneEntry)
{
    QTemporaryDir dir;
    const QByteArray bytes = QByteArray("\xC1\x83\x2A\x9E", 4) + noise(70000, 5);
    const QString path = dir.filePath(QStringLiteral("DM-Bare.unr"));
    writeFile(path, bytes);
    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(path, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->kind(), DownloadKind::Package);
    ASSERT_EQ(reader->entries().size(), 1);
    EXPECT_EQ(reader->entries()[0],
              (DownloadEntry{QStringLiteral("DM-Bare.unr"), bytes.size(), Kind::File, false}));
    const Extracted got = extract(*reader, 0);
    ASSERT_TRUE(got.ok) << got.error.toStdString();
    EXPECT_EQ(got.bytes, bytes);
    // 70004 bytes in exactly two pieces. This holds while kDownloadPieceBytes lies from 35002 to
    // 70003, so changing that constant beyond this range means changing this number.
    EXPECT_EQ(got.pieces, 2);

    // Unlike the .uz case, the size is known from the file itself, so 70004 bytes against a limit
    // of 1000 are refused on opening.
    EXPECT_TRUE(
        openError(path, DownloadLimits{kMaxInstallEntries, 1000}).startsWith(QLatin1String("refused: ")));
}

TEST(ArchiveReaderTest, SinkStopsAndTheReaderGoesOn)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    const QString tree = makeSampleTree(dir.path());
    const QString archive = dir.filePath(QStringLiteral("Pack.tar.gz"));
    // Music is packed before Maps, so the large file comes first in the stream and the map lies
    // behind it. The reads after the stop depend on this order.
    ASSERT_TRUE(
        bsdtar({QStringLiteral("-czf"), archive, QStringLiteral("Music"), QStringLiteral("Maps")}, tree));
    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(archive, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    const int big = indexOf(*reader, QStringLiteral("Music/Big.umx"));
    const int map = indexOf(*reader, QStringLiteral("Maps/DM-Sample.unr"));
    ASSERT_GE(big, 0);
    ASSERT_GE(map, 0);
    int calls = 0;
    // The sink returns true on its first call, as 1 < 2, and false on its second. The reader must
    // then stop at once with the entry half read, so calls ends at 2, and the error tells a stop
    // by the caller from damage.
    EXPECT_FALSE(reader->extract(
        big, [&](QByteArrayView) { return ++calls < 2; }, &error));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error, QStringLiteral("stopped"));
    for (const int index : {map, big}) {
        // The map comes first, which makes the reader skip the unread rest of the large file; the
        // large file comes next, which makes it go back to the beginning. Both must be whole
        // despite the stop.
        const Extracted got = extract(*reader, index);
        ASSERT_TRUE(got.ok) << got.error.toStdString();
        EXPECT_EQ(got.bytes, sampleFiles().value(reader->entries()[index].name));
    }
}

TEST(ArchiveReaderTest, DamagedAndForeignFilesFailCleanly)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    const QString tree = makeSampleTree(dir.path());
    const QString zip = dir.filePath(QStringLiteral("Pack.zip"));
    ASSERT_TRUE(bsdtar({QStringLiteral("-c"), QStringLiteral("-f"), zip, QStringLiteral("--format"),
                        QStringLiteral("zip"), QStringLiteral("Music"), QStringLiteral("Maps")},
                       tree));
    const QByteArray whole = readFile(zip);

    // Cut at several places: either the listing fails, or an entry's bytes do; never a crash.
    for (const double at : {0.1, 0.5, 0.9, 0.99}) {
        const QString cut = dir.filePath(QStringLiteral("Cut.zip"));
        // Each round overwrites the same file with a shorter or longer beginning of the good
        // archive.
        writeFile(cut, whole.first(qsizetype(whole.size() * at)));
        QString error;
        std::optional<DownloadReader> reader = DownloadReader::open(cut, &error);
        if (!reader) {
            // A failed open must say why, but the message may differ with the place of the cut, so
            // its text is not checked.
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        bool allRead = true;
        for (int i = 0; i < reader->entries().size(); ++i) {
            // Folders and links are passed over because extracting them fails even in a sound
            // archive, which would make the check below pass for the wrong reason.
            if (reader->entries()[i].kind == Kind::File && !extract(*reader, i).ok)
                allRead = false;
        }
        EXPECT_FALSE(allRead) << "cut at " << at;
    }

    const QString garbage = dir.filePath(QStringLiteral("Garbage.zip"));
    // The .zip name promises an archive, so bytes that are none count as damage. The next case has
    // neither a known name nor known bytes and gets a different message.
    writeFile(garbage, noise(10000, 6));
    EXPECT_TRUE(openError(garbage).startsWith(QLatin1String("damaged download: ")))
        << openError(garbage).toStdString();
    const QString unknown = dir.filePath(QStringLiteral("Garbage.bin"));
    writeFile(unknown, QByteArray(100, 'x'));
    EXPECT_EQ(openError(unknown), QStringLiteral("not a download the program can read"));
    const QString emptyFile = dir.filePath(QStringLiteral("Empty.zip"));
    writeFile(emptyFile, QByteArray());
    // An empty file and, further down, a folder must not open; which message they give is left
    // free.
    EXPECT_NE(openError(emptyFile), QStringLiteral("opened"));
    EXPECT_TRUE(
        openError(dir.filePath(QStringLiteral("Missing.zip"))).startsWith(QLatin1String("cannot be read: ")));
    EXPECT_NE(openError(tree), QStringLiteral("opened"));

    // A FIFO is refused unread: the open never waits for a writer.
    const QString fifo = dir.filePath(QStringLiteral("Fifo.zip"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A reader that opened it the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(encodeFileName(fifo).constData(), 0600), 0);
    EXPECT_EQ(openError(fifo), QStringLiteral("not a regular file"));

    // A cpio archive is no download format, whatever libarchive could read.
    const QString cpio = dir.filePath(QStringLiteral("Pack.tar"));
    // The archive is sound but carries a .tar name, so it is taken for an archive at first and
    // turned away when its contents turn out to be in another format.
    ASSERT_TRUE(bsdtar({QStringLiteral("-c"), QStringLiteral("-f"), cpio, QStringLiteral("--format"),
                        QStringLiteral("cpio"), QStringLiteral("Maps")},
                       tree));
    EXPECT_TRUE(openError(cpio).startsWith(QLatin1String("damaged download: ")))
        << openError(cpio).toStdString();
}

// The refusal comes on opening, so a user learns of the encryption before choosing anything to
// install. It starts with "refused: " and not "damaged download: ", since the file itself is in
// order.
TEST(ArchiveReaderTest, EncryptedEntriesAreRefused)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    const QString tree = makeSampleTree(dir.path());
    const QString zip = dir.filePath(QStringLiteral("Secret.zip"));
    ASSERT_TRUE(
        bsdtar({QStringLiteral("-c"), QStringLiteral("-f"), zip, QStringLiteral("--format"),
                QStringLiteral("zip"), QStringLiteral("--options"), QStringLiteral("zip:encryption=zipcrypt"),
                QStringLiteral("--passphrase"), QStringLiteral("secret"), QStringLiteral("Maps")},
               tree));
    const QString error = openError(zip);
    EXPECT_TRUE(error.startsWith(QLatin1String("refused: ")) && error.contains(QLatin1String("encrypted")))
        << error.toStdString();
}

// Builds a sound zip of one 2000000-byte file, then rewrites its size fields to claim 100 bytes.
// The reader must hold the data to the claim and not trust the header to be true.
TEST(ArchiveReaderTest, LyingSizeIsRefused)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("tree/DM-Lie.unr")), QByteArray(2000000, 'L'));
    const QString zip = dir.filePath(QStringLiteral("Lie.zip"));
    ASSERT_TRUE(bsdtar({QStringLiteral("-c"), QStringLiteral("-f"), zip, QStringLiteral("--format"),
                        QStringLiteral("zip"), QStringLiteral("DM-Lie.unr")},
                       dir.filePath(QStringLiteral("tree"))));
    // Every record's uncompressed size says 100 bytes.
    QByteArray bytes = readFile(zip);
    // Writes a number lowest byte first, as zip stores them: 100 becomes 64 00 00 00 in hex.
    const auto setLe32 = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i));
    };
    // The cast through uchar is needed where char is signed: a byte such as 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the higher bytes of the result.
    const auto le32At = [&](qsizetype at) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value |= quint32(uchar(bytes[at + i])) << (8 * i);
        return value;
    };
    int patched = 0;
    // These are the central directory records, one for each entry, with the uncompressed size at
    // offset 24. The search resumes 4 bytes on, just past the signature it found.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        setLe32(at + 24, 100);
        ++patched;
    }
    // Local headers hold the uncompressed size at offset 22. A zero there can mean that the size
    // follows the data in a descriptor, so it is left alone and the descriptor is changed instead.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        if (le32At(at + 22) != 0)
            setLe32(at + 22, 100);
    }
    // A data descriptor with a signature holds the checksum at offset 4, the compressed size at 8
    // and the uncompressed size at 12.
    for (qsizetype at = bytes.indexOf("PK\x07\x08"); at >= 0; at = bytes.indexOf("PK\x07\x08", at + 4))
        setLe32(at + 12, 100);
    // One file was packed, so exactly one central record must have been changed. Any other count
    // would mean that the search missed it or hit a chance match, and the checks below would prove
    // nothing.
    ASSERT_EQ(patched, 1);
    writeFile(zip, bytes);

    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(zip, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    ASSERT_EQ(reader->entries().size(), 1);
    // The listing repeats the false size, as nothing has been unpacked yet to contradict it.
    EXPECT_EQ(reader->entries()[0].size, 100);
    qint64 handed = 0;
    EXPECT_FALSE(reader->extract(
        0,
        [&](QByteArrayView piece) {
            handed += piece.size();
            return true;
        },
        &error));
    // The bytes beyond the claimed 100 must not reach the sink, even though the extraction fails
    // in the end.
    EXPECT_LE(handed, 100);
    EXPECT_EQ(error, QStringLiteral("refused: DM-Lie.unr holds more bytes than its header lists"));
}

TEST(ArchiveReaderTest, EntryLimits)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    const QString tree = makeSampleTree(dir.path());
    const QString archive = dir.filePath(QStringLiteral("Pack.tar.gz"));
    ASSERT_TRUE(bsdtar({QStringLiteral("-czf"), archive, QStringLiteral("Maps"), QStringLiteral("Help"),
                        QStringLiteral("Music")},
                       tree));
    // Maps, its map and its link, Help, its readme, Music and its file: seven entries.
    EXPECT_EQ(openError(archive, DownloadLimits{7, kMaxInstallEntryBytes}), QStringLiteral("opened"));
    // Seven entries pass a limit of seven, so the limit itself is still allowed and the first
    // entry beyond it is refused. Folders and links count as well, although the message speaks of
    // files.
    EXPECT_EQ(openError(archive, DownloadLimits{6, kMaxInstallEntryBytes}),
              QStringLiteral("refused: more than 6 files in it"));
    // Of the packed files, Music/Big.umx with its 307217 bytes is the one over 100000. The message
    // names it, and the open fails as a whole; the smaller files are not offered either.
    EXPECT_TRUE(
        openError(archive, DownloadLimits{kMaxInstallEntries, 100000})
            .startsWith(QLatin1String("refused: a file larger than 100000 bytes in it: Music/Big.umx")))
        << openError(archive, DownloadLimits{kMaxInstallEntries, 100000}).toStdString();

    // The real cap, on a real archive of 10,001 tiny files.
    const QString many = dir.filePath(QStringLiteral("many"));
    QDir().mkpath(many);
    // Opening for writing creates each file empty, and the QFile closes it at the end of its
    // round, so the loop never holds more than one file open.
    for (int i = 0; i < 10000; ++i) {
        QFile file(many + QStringLiteral("/f%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString manyTar = dir.filePath(QStringLiteral("Many.tar"));
    // The folder and its 10,000 files.
    ASSERT_TRUE(bsdtar({QStringLiteral("-cf"), manyTar, QStringLiteral("many")}, dir.path()));
    // Uses the default limits, so this ties kMaxInstallEntries to 10000: with the folder there are
    // 10001 entries, one too many.
    EXPECT_EQ(openError(manyTar), QStringLiteral("refused: more than 10000 files in it"));
}

// Tar stores a file's data once and writes a further name for it as a reference to the first. That
// second entry has no bytes of its own and must be treated like a symbolic link.
TEST(ArchiveReaderTest, HardLinksAreLinks)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    writeFile(tree + QStringLiteral("/DM-One.unr"), QByteArray(1000, '1'));
    ASSERT_EQ(::link(encodeFileName(tree + QStringLiteral("/DM-One.unr")).constData(),
                     encodeFileName(tree + QStringLiteral("/DM-Two.unr")).constData()),
              0);
    const QString archive = dir.filePath(QStringLiteral("Links.tar"));
    ASSERT_TRUE(bsdtar(
        {QStringLiteral("-cf"), archive, QStringLiteral("DM-One.unr"), QStringLiteral("DM-Two.unr")}, tree));
    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(archive, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    // The entries follow the order given to bsdtar, so DM-One.unr is the file and DM-Two.unr the
    // link.
    ASSERT_EQ(reader->entries().size(), 2);
    EXPECT_EQ(reader->entries()[0].kind, Kind::File);
    EXPECT_EQ(reader->entries()[1].kind, Kind::Link);
    EXPECT_FALSE(extract(*reader, 1).ok);
    const Extracted got = extract(*reader, 0);
    ASSERT_TRUE(got.ok) << got.error.toStdString();
    EXPECT_EQ(got.bytes, QByteArray(1000, '1'));
}

TEST(ArchiveReaderTest, NamesThatAreNotTextKeepTheirBytes)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir dir;
    // A lone E9 byte is no valid UTF-8, so this name cannot be decoded as such text. It is put
    // together from bytes and never passes through a QString on its way to the disk.
    const QByteArray raw = encodeFileName(dir.filePath(QStringLiteral("tree"))) + "/DM-\xE9t\xE9.unr";
    QDir().mkpath(dir.filePath(QStringLiteral("tree")));
    // Qt would spell the name as text: made by its bytes.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString archive = dir.filePath(QStringLiteral("Names.tar"));
    // The folder is packed as ".", which keeps the odd name off the command line.
    ASSERT_TRUE(bsdtar({QStringLiteral("-cf"), archive, QStringLiteral("--format"), QStringLiteral("ustar"),
                        QStringLiteral(".")},
                       dir.filePath(QStringLiteral("tree"))));
    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(archive, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    bool found = false;
    // Encoding the entry's name must give back the very bytes of the file name. The end is
    // compared and not the whole, since packing "." puts a "./" in front of the names.
    for (const DownloadEntry &entry : reader->entries())
        found = found || encodeFileName(entry.name).endsWith("DM-\xE9t\xE9.unr");
    EXPECT_TRUE(found);
}

// Runs the whole path on real data. VXP_SHARED_MAPS is set when the tests are built; where that
// folder is missing or holds no maps, the test is skipped.
TEST(ArchiveReaderTest, RealMapsComeBackWhole)
{
    const QString maps = QStringLiteral(VXP_SHARED_MAPS);
    if (!QFileInfo(maps).isDir())
        GTEST_SKIP() << "no real maps at hand";
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    QStringList names = QDir(maps).entryList({QStringLiteral("*.unr")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        GTEST_SKIP() << "no real maps at hand";
    // The first three by name are enough and keep the test short; mid() copes with fewer.
    names = names.mid(0, 3);
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("RealMaps.zip"));
    ASSERT_TRUE(bsdtar(QStringList{QStringLiteral("-c"), QStringLiteral("-f"), zip,
                                   QStringLiteral("--format"), QStringLiteral("zip")} +
                           names,
                       maps));
    QString error;
    std::optional<DownloadReader> reader = DownloadReader::open(zip, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    // The maps are named one by one without their folder, so there is no folder entry and the
    // counts must agree.
    ASSERT_EQ(reader->entries().size(), names.size());
    for (const QString &name : names) {
        const int index = indexOf(*reader, name);
        ASSERT_GE(index, 0) << name.toStdString();
        const QByteArray original = readFile(maps + QLatin1Char('/') + name);
        EXPECT_EQ(reader->entries()[index].size, original.size());
        const Extracted got = extract(*reader, index);
        ASSERT_TRUE(got.ok) << got.error.toStdString();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte arrays on a failure,
        // which for a whole map would flood the output.
        EXPECT_TRUE(got.bytes == original) << name.toStdString();
    }
}

} // namespace
