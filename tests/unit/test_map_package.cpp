// The map package reader: the real maps, packages the tests write, and damaged or hostile ones.
#include "MapFile.h"
#include "MapPackageWriter.h"
#include "PositionedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace vx;
using namespace vx::test;

namespace {

// Wraps the bytes in a MemorySource and leaves the wanted parts at their defaults. Read this way a
// summary has its texts and picture but no needs and no GUID, which GiveBackTheirNeedsAndGuid
// checks further down.
std::optional<MapSummary> readBytes(const QByteArray &bytes, QString *error = nullptr)
{
    MemorySource source(bytes);
    return readMapSummary(source, error);
}

// The folder is fixed at compile time. VXP_SHARED_MAPS must expand to a string literal, because
// QStringLiteral accepts nothing else.
QString realMaps()
{
    return QStringLiteral(VXP_SHARED_MAPS);
}

/// The picture's red, green and blue bytes, row by row, hashed.
QByteArray rgbDigest(const QImage &image)
{
    // The alpha byte is left out and the channels are put in a fixed order, so the digest depends
    // on the colours alone and not on the format the reader chose for its QImage.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const char rgb[3] = {char(qRed(pixel)), char(qGreen(pixel)), char(qBlue(pixel))};
            hash.addData(QByteArrayView(rgb, 3));
        }
    }
    // toHex() writes lower-case digits and the digests are compared as bytes, so an expected
    // digest must be in lower case too.
    return hash.result().toHex();
}

// Returns an optional so that a literal compares directly with the summary's optional fields,
// where an absent text and an empty one are different things.
std::optional<QString> text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

} // namespace

// Each map goes through the overload of readMapSummary that takes a path, then its texts, four
// sampled pixels and a digest of the whole picture are compared. The samples tell where a wrong
// picture differs; the digest covers the other pixels.
TEST(RealMaps, ReadAsTheGamesShowThem)
{
    // GTEST_SKIP returns from the test, so a machine without the maps reports a skip and not a
    // failure.
    if (!QDir(realMaps()).exists())
        GTEST_SKIP() << "no real maps in " << realMaps().toStdString();
    struct Sample {
        int x, y;
        // Written as 0xRRGGBB without alpha; the comparison below masks the top byte of the pixel
        // to match.
        QRgb rgb;
    };
    // The pictures' samples and digests come from a separate decoder written for this check.
    const struct {
        const char *file;
        // nullopt means that the map must yield no such text, not that the text goes unchecked.
        std::optional<QString> title, author, idealPlayers;
        std::vector<Sample> samples;
        // A null pointer marks a map without a picture; its samples are then not looked at and the
        // screenshot must be null.
        const char *digest;
    } cases[] = {
        {"CTF-Face.unr",
         text("Facing Worlds"),
         text("Cedric 'Inoxx' Fiorentino"),
         text("4-10"),
         {{0, 0, 0xccccc4}, {128, 128, 0x0c2b55}, {255, 255, 0x040404}, {17, 200, 0x3a2414}},
         "658adf036794d6a8dfe3aecf28a23695"},
        // The stored trailing space of the player count stays.
        {"CTF-EternalCave.unr",
         text("EternalCaves"),
         text("Juan Pancho ' XceptOne ' Eekels"),
         text("4 - 8 "),
         {{0, 0, 0x1c1d1b}, {128, 128, 0x1c3367}, {255, 255, 0x2e2523}, {17, 200, 0x2e1606}},
         "2349f50147153f71539bf9e8000a02bc"},
        {"DM-Longestyard][.unr",
         text("The Longest Yard"),
         text("Sam \"Mambo\" Sutton"),
         text("4 - 8"),
         {{0, 0, 0x000000}, {128, 128, 0x080818}, {255, 255, 0x0d1005}, {17, 200, 0x000000}},
         "426442597931951819981b62edd38dee"},
        {"SCR-CityStreet.unr",
         text("City Street"),
         text("Kenneth \"Shrimp\" Watson"),
         std::nullopt,
         {{0, 0, 0x0c0c0c}, {128, 128, 0x26231c}, {255, 255, 0x0c0c0c}, {17, 200, 0x373738}},
         "97acb312058380680eb84de5119ab9e8"},
        // The game's start-up level: a LevelSummary with the editor's default title, no picture.
        {"Entry.unr", text("Untitled"), std::nullopt, std::nullopt, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        const std::optional<MapSummary> summary =
            readMapSummary(realMaps() + QLatin1Char('/') + QString::fromUtf8(c.file), &error);
        // The checks below dereference the summary, so this has to be an ASSERT. It ends the whole
        // test, and the maps after the failing one are not tried.
        ASSERT_TRUE(summary.has_value()) << error.toStdString();
        EXPECT_EQ(summary->title, c.title);
        EXPECT_EQ(summary->author, c.author);
        EXPECT_EQ(summary->idealPlayers, c.idealPlayers);
        if (!c.digest) {
            EXPECT_TRUE(summary->screenshot.isNull());
            continue;
        }
        // The samples reach up to (255, 255), so the size must be certain before pixel() is asked
        // for them.
        ASSERT_EQ(summary->screenshot.size(), QSize(256, 256));
        for (const Sample &sample : c.samples)
            EXPECT_EQ(summary->screenshot.pixel(sample.x, sample.y) & 0xffffff, sample.rgb)
                << sample.x << "," << sample.y;
        EXPECT_EQ(rgbDigest(summary->screenshot), QByteArray(c.digest));
    }
}

// A round trip: the writer turns each plan into package bytes, the reader gets them back, and the
// plan itself is the expected result. A new feature of the writer needs only a new plan in the
// list.
TEST(WrittenMaps, GiveBackWhatWasWritten)
{
    const QByteArray longName(300, 'L');
    struct Case {
        const char *name;
        MapPlan plan;
    };
    std::vector<Case> cases;
    cases.push_back({"Tournament, version 69", sampleMapPlan()});
    {
        MapPlan plan = sampleMapPlan();
        // With the tables ahead of the objects, the reader must go by the header's offsets and not
        // by a fixed order. The 64-character name is stored with a length of 65, counting its NUL,
        // which no longer fits in the six value bits of a compact index's first byte.
        plan.version = 68;
        plan.layout = {Section::Names, Section::Exports, Section::Imports, Section::Objects};
        plan.extraNames = {QByteArray(64, 'x'), longName};
        cases.push_back({"version 68, tables first, names longer than 63 characters", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.version = 61;
        // Without a LevelSummary the texts can come only from the LevelInfo, so this plan covers
        // that source as well as the older name format.
        plan.levelSummary = false;
        plan.fixedStrings = true;
        plan.extraNames = {longName};
        cases.push_back({"Unreal, version 61: a LevelInfo only, fixed strings, NUL-ended names", plan});
    }
    // Together with the cases for 61, 68 and 69 this covers the accepted range without a gap.
    for (const int version : {62, 63, 64, 65, 66, 67}) {
        MapPlan plan = sampleMapPlan();
        plan.version = version;
        plan.extraNames = {longName};
        cases.push_back({"each version between", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.levelInfoTexts = false;
        cases.push_back({"the texts in the LevelSummary only", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.stateFrame = false;
        // The licensee number takes the 16 bits after the version. A reader that took all four
        // bytes as the version would see 0xbeef0045 where 69 is meant, and refuse the package.
        plan.licensee = 0xbeef;
        cases.push_back({"no state frame, any licensee", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        // The texture is still written under its usual name but nothing points to it, so the
        // picture can be had only through the lookup by name.
        plan.screenshotReferenced = false;
        cases.push_back({"a screenshot found by its name only", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.textureFormat = 0;
        plan.extraMips = 0;
        cases.push_back({"P8 said outright, a single mip level", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        // The bytes c3 a9 would be one letter in UTF-8, but must come back as the two Latin-1
        // characters they are. The two spaces at the end, like the one that begins the author,
        // must not be trimmed.
        plan.title = "Caf\xe9 \xa4 Caf\xc3\xa9  ";
        plan.author = " lead";
        plan.idealPlayers = std::nullopt;
        cases.push_back({"Latin-1 bytes and spaces kept", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        // A side of 1024 must still be read, while OtherFormatsAndBadPalettesGiveNoPicture expects
        // 1025 to be refused; the two cases hold the limit from both sides.
        plan.screenshot = P8Picture::pattern(1024, 1024);
        plan.extraMips = 0;
        cases.push_back({"the largest picture", plan});
    }
    {
        MapPlan plan = sampleMapPlan();
        // Only 40 of the 256 colours stay, so the indices 40 to 255 have no entry. The expected
        // image is made from the same shortened palette, so toImage() has to treat such indices as
        // black too.
        plan.screenshot->palette = plan.screenshot->palette.mid(0, 40);
        cases.push_back({"a short palette: the other indices are black", plan});
    }
    {
        // A plan as constructed, without texts or picture. It is the one case here that takes the
        // isEmpty() branch below: a readable package with nothing in it is a success, not an
        // error.
        MapPlan plan;
        cases.push_back({"nothing to show", plan});
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Six cases share the name "each version between", so the version is needed to tell which
        // of them failed.
        SCOPED_TRACE(c.plan.version);
        QString error;
        const std::optional<MapSummary> summary = readBytes(writeMapPackage(c.plan).bytes, &error);
        ASSERT_TRUE(summary.has_value()) << error.toStdString();
        // The expected texts are decoded as Latin-1, one character for each byte, and an absent
        // text stays absent. The first branch names its optional type because a plain QString and
        // nullopt have no common type for the conditional.
        const auto latin1 = [](const std::optional<QByteArray> &bytes) {
            return bytes ? std::optional<QString>(QString::fromLatin1(*bytes)) : std::nullopt;
        };
        EXPECT_EQ(summary->title, latin1(c.plan.title));
        EXPECT_EQ(summary->author, latin1(c.plan.author));
        EXPECT_EQ(summary->idealPlayers, latin1(c.plan.idealPlayers));
        if (c.plan.screenshot) {
            const QImage expected = c.plan.screenshot->toImage();
            ASSERT_EQ(summary->screenshot.size(), expected.size());
            // QImage's comparison fails on a different format even when the colours are equal, so
            // the picture is first brought to RGB32.
            EXPECT_EQ(summary->screenshot.convertToFormat(QImage::Format_RGB32), expected);
        } else {
            EXPECT_TRUE(summary->isEmpty());
        }
    }
}

TEST(WrittenMaps, TextsComeFromTheLevelSummaryBeforeTheLevelInfo)
{
    // Tags refer to names by their index in the name table, so a hand-made tag needs the index the
    // writer gives to "Title".
    const qint32 title = writtenNameIndex("Title");
    // Builds a string property: the length with its NUL as a compact index, the characters, then
    // the NUL. "Summary" becomes the length 8, seven letters and a zero byte.
    const auto titleTag = [title](const QByteArray &text) {
        return propertyTag(title, 13, compactIndex(text.size() + 1) + text + '\0');
    };
    MapPlan plan = sampleMapPlan();
    // The writer's own Title has to go, because it would follow the hand-made tag and win over it.
    plan.title = std::nullopt;
    plan.rawTags["LevelSummary"] = titleTag("Summary");
    plan.rawTags["LevelInfo0"] = titleTag("Info");
    EXPECT_EQ(readBytes(writeMapPackage(plan).bytes)->title, text("Summary"));
    // The same plan without its LevelSummary: now the tag in the LevelInfo is the only title left,
    // which shows that it was there all along and merely ranked second.
    plan.levelSummary = false;
    EXPECT_EQ(readBytes(writeMapPackage(plan).bytes)->title, text("Info"));

    // A later tag wins, as in the engine: the writer's own Title follows the hand-made one.
    plan = sampleMapPlan();
    plan.rawTags["LevelSummary"] = titleTag("Summary");
    EXPECT_EQ(readBytes(writeMapPackage(plan).bytes)->title, text("Facing Worlds"));
}

// Each case spoils only the picture. The map must still be readable and keep its title, so a
// picture that cannot be shown costs the user nothing else.
TEST(WrittenMaps, OtherFormatsAndBadPalettesGiveNoPicture)
{
    const struct {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. Each is applied
        // to a fresh sample plan, so no change leaks into the next case.
        void (*change)(MapPlan &);
    } cases[] = {
        {"a DXT1 texture", [](MapPlan &s) { s.textureFormat = 3; }},
        {"an RGBA8 texture", [](MapPlan &s) { s.textureFormat = 5; }},
        {"a palette of no colours", [](MapPlan &s) { s.screenshot->palette.clear(); }},
        {"a palette of 300 colours",
         [](MapPlan &s) { s.screenshot->palette += s.screenshot->palette.mid(0, 44); }},
        {"a picture wider than allowed",
         [](MapPlan &s) {
             // Only the width is over the limit; at two rows the picture stays small, so it is the
             // side and not the amount of data that gets it refused.
             s.screenshot = P8Picture::pattern(1025, 2);
             s.extraMips = 0;
         }},
        {"a palette that is an import", [](MapPlan &s) { s.paletteRef = -1; }},
        {"a screenshot that is an import, nothing by name",
         [](MapPlan &s) {
             // Negative references count imports from -1, so -4 is the fourth import and holds no
             // pixels here. The texture is also moved inside the first export, since the lookup by
             // name would otherwise find it and give a picture after all.
             s.screenshotRef = -4;
             s.textureOuter = 1;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MapPlan plan = sampleMapPlan();
        c.change(plan);
        const std::optional<MapSummary> summary = readBytes(writeMapPackage(plan).bytes);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_TRUE(summary->screenshot.isNull());
    }
}

// Cuts each package at each length short of the full one. None may give a summary, not even when a
// single byte is gone, and the message must be the same wherever the cut falls.
TEST(HostileMaps, TruncatedAnywhereGiveNoInformation)
{
    std::vector<MapPlan> plans(3, sampleMapPlan());
    // With the objects last, a cut in the final bytes leaves the tables whole. It can be noticed
    // only by checking the offset and size in an export entry against the file's size.
    plans[1].layout = {Section::Exports, Section::Imports, Section::Names, Section::Objects};
    // Version 61 brings in the NUL-ended names, where a cut can remove the terminator the reader
    // is looking for.
    plans[2].version = 61;
    plans[2].levelSummary = false;
    for (const MapPlan &plan : plans) {
        const WrittenPackage package = writeMapPackage(plan);
        // Every section and entry starts in the list; every other length too, for good measure.
        for (qsizetype length = 0; length < package.bytes.size(); ++length) {
            QString error;
            EXPECT_FALSE(readBytes(package.bytes.left(length), &error).has_value()) << length;
            EXPECT_EQ(error, QStringLiteral("not a map package")) << length;
        }
    }
}

// Unlike damage inside an object, damage to the header or a table must refuse the whole package.
// Each case starts from a valid package and breaks one thing, so a failure points to one check.
TEST(HostileMaps, BadHeadersTablesAndIndicesGiveNoInformation)
{
    // Overwrites as many bytes as it is given and inserts none, so the file keeps its length and
    // the other offsets stay right. The bytes are taken by value, which leaves the shared package
    // untouched for the next case.
    const auto patched = [](QByteArray bytes, qsizetype at, const QByteArray &with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    const auto header = [&](const QByteArray &bytes, int field, qint32 value) {
        return patched(bytes, field, int32Bytes(value));
    };
    // Byte positions of 32-bit header fields. The tag at 0, the version at 4, the licensee at 6
    // and the flags at 8 stand before them; the last field ends at 36, the length used for "a
    // header alone".
    constexpr int kNameCount = 12, kNameOffset = 16, kExportCount = 20, kExportOffset = 24, kImportCount = 28,
                  kImportOffset = 32;
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();

    const WrittenPackage plain = writeMapPackage(sampleMapPlan());
    const QByteArray &bytes = plain.bytes;
    // These layouts put the table under attack at the end of the file. Its last entry can then be
    // replaced by one of another length without moving anything the header or the exports point
    // to.
    MapPlan namesLastPlan = sampleMapPlan();
    namesLastPlan.layout = {Section::Imports, Section::Objects, Section::Exports, Section::Names};
    const WrittenPackage namesLast = writeMapPackage(namesLastPlan);
    MapPlan importsLastPlan = sampleMapPlan();
    importsLastPlan.layout = {Section::Names, Section::Objects, Section::Exports, Section::Imports};
    const WrittenPackage importsLast = writeMapPackage(importsLastPlan);
    MapPlan unrealPlan = namesLastPlan;
    unrealPlan.version = 61;
    const WrittenPackage unrealNamesLast = writeMapPackage(unrealPlan);

    // Cuts the file where the last name begins and puts the given bytes there. The name count is
    // unchanged, so the reader still has to go through them as a name. This holds only for a
    // package whose names come last.
    const auto lastName = [](const WrittenPackage &p, const QByteArray &with) {
        return p.bytes.left(p.names.last()) + with;
    };
    // Works on the plain package, whose layout ends with the exports. The entry that is replaced
    // is the palette's, which must therefore stay the last export the writer makes.
    const auto lastExport = [&](const QByteArray &with) { return bytes.left(plain.exports.last()) + with; };
    // The palette's export entry, rebuilt with other values.
    const auto paletteEntry = [&](qint64 classRef, qint64 size, qint64 offset) {
        return compactIndex(classRef) + compactIndex(0) + int32Bytes(0) +
               compactIndex(writtenNameIndex("Palette1")) + int32Bytes(0x70004) + compactIndex(size) +
               compactIndex(offset);
    };
    // A reference into the plain package, which has to live as long as this is used.
    const WrittenPackage::Object &palette = *plain.object("Palette1");
    const qint64 size = bytes.size();

    // The versions 60 and 70 lie one step outside the accepted 61 to 69. Their byte arrays are
    // given a length because the second byte is zero. The classes -7 and 5 lie just past the
    // writer's tables: six imports end at -6. A writer that adds an import or export would make
    // them valid references, and these cases would then test nothing.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"another tag", patched(bytes, 0, "\xc2")},
        {"version 60", patched(bytes, 4, QByteArray("\x3c\x00", 2))},
        {"version 70", patched(bytes, 4, QByteArray("\x46\x00", 2))},
        {"empty", QByteArray()},
        {"a header alone", bytes.left(36)},
        {"name count huge", header(bytes, kNameCount, kMax)},
        {"name count negative", header(bytes, kNameCount, -1)},
        {"one name more than there is",
         header(namesLast.bytes, kNameCount, qint32(namesLast.names.size() + 1))},
        {"name offset past the end", header(bytes, kNameOffset, qint32(size + 1))},
        {"name offset at the end", header(bytes, kNameOffset, qint32(size))},
        {"name offset negative", header(bytes, kNameOffset, -8)},
        {"name offset in the header", header(bytes, kNameOffset, 4)},
        {"import count huge", header(bytes, kImportCount, kMax)},
        {"import count negative", header(bytes, kImportCount, -2)},
        {"one import more than there is",
         header(importsLast.bytes, kImportCount, qint32(importsLast.imports.size() + 1))},
        {"import offset past the end", header(bytes, kImportOffset, qint32(size + 100))},
        {"export count huge", header(bytes, kExportCount, kMax)},
        {"export count negative", header(bytes, kExportCount, std::numeric_limits<qint32>::min())},
        {"one export more than there is", header(bytes, kExportCount, qint32(plain.exports.size() + 1))},
        {"export offset past the end", header(bytes, kExportOffset, qint32(size + 1))},
        {"an object past the end", lastExport(paletteEntry(-5, palette.size, size))},
        {"an object running past the end", lastExport(paletteEntry(-5, size, palette.offset))},
        {"an object of negative size", lastExport(paletteEntry(-5, -10, palette.offset))},
        {"an object at a negative offset", lastExport(paletteEntry(-5, palette.size, -1))},
        {"a class past the imports", lastExport(paletteEntry(-7, palette.size, palette.offset))},
        {"a class past the exports", lastExport(paletteEntry(5, palette.size, palette.offset))},
        {"a negative name index", patched(bytes, plain.imports.first(), compactIndex(-1))},
        {"a name index past the names",
         patched(importsLast.bytes, importsLast.imports.last(), compactIndex(1000))},
        {"a compact index beyond 32 bits", importsLast.bytes.left(importsLast.imports.last()) +
                                               compactIndex(qint64(1) << 34) + QByteArray(12, '\0')},
        {"a compact index of five full bytes", importsLast.bytes.left(importsLast.imports.last()) +
                                                   QByteArray("\x7f\xff\xff\xff\xff", 5) +
                                                   QByteArray(12, '\0')},
        {"the largest negative compact index", importsLast.bytes.left(importsLast.imports.last()) +
                                                   QByteArray("\xff\xff\xff\xff\xff", 5) +
                                                   QByteArray(12, '\0')},
        {"a name length past the end", lastName(namesLast, compactIndex(500) + "abc")},
        {"a name length beyond 32 bits", lastName(namesLast, compactIndex(qint64(1) << 33) + "abc")},
        {"a negative name length", lastName(namesLast, compactIndex(-5) + "abcdefgh")},
        {"a name without its flags", lastName(namesLast, compactIndex(4) + QByteArray("abc\0", 4))},
        {"an old name without its NUL", lastName(unrealNamesLast, "abc")},
        {"a name longer than 1024 bytes",
         lastName(namesLast, compactIndex(2001) + QByteArray(2000, 'n') + '\0' + int32Bytes(0))},
        {"an old name longer than 1024 bytes",
         lastName(unrealNamesLast, QByteArray(2000, 'n') + '\0' + int32Bytes(0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(readBytes(c.bytes, &error).has_value());
        // One message for these cases, whatever was wrong; the user interface and the other tests
        // can rely on a single text.
        EXPECT_EQ(error, QStringLiteral("not a map package"));
    }
}

// Here the tables are sound and an object's contents are not. The package must be read all the
// same, and only what the damaged object would have given may be lost: the texts in the first
// group of cases, the picture in the second.
TEST(HostileMaps, DamagedObjectsGiveNothingOfThemselves)
{
    const qint32 title = writtenNameIndex("Title");
    const qint32 enemies = writtenNameIndex("RecommendedEnemies");
    // 3,000 tags without an end among them. The number must stay above the reader's limit on
    // properties: the writer's own texts follow these tags, and under a higher limit they would be
    // reached and read.
    QByteArray manyProperties;
    for (int i = 0; i < 3000; ++i)
        manyProperties += propertyTag(enemies, 2, int32Bytes(i));
    // If the LevelInfo had the texts too, it would stand in for a damaged LevelSummary, and the
    // cases that expect no texts would fail.
    const auto pictureBase = [] {
        MapPlan plan = sampleMapPlan();
        plan.levelInfoTexts = false; // the LevelSummary is the only place of the texts
        return plan;
    };
    // Raw tags go in ahead of the writer's own. A tag the reader cannot get past therefore also
    // hides the sound Title and Author behind it, which is why these cases expect neither.
    const auto withSummaryTags = [&](const QByteArray &tags) {
        MapPlan plan = pictureBase();
        plan.rawTags["LevelSummary"] = tags;
        return plan;
    };
    // Takes a function pointer, so it accepts only lambdas without captures. A case that needs a
    // reference computed from the finished plan builds it in a lambda that is called on the spot.
    const auto with = [&](void (*change)(MapPlan &)) {
        MapPlan plan = pictureBase();
        change(plan);
        return plan;
    };
    // The reference depends on which exports a plan has, so it must be asked of the changed plan
    // and not of the base.
    const auto levelInfo = [](const MapPlan &plan) { return writtenExportRef(plan, "LevelInfo0"); };

    const struct {
        const char *name;
        MapPlan plan;
        bool texts; // the LevelSummary's texts are read
        bool picture;
    } cases[] = {
        {"a property name beyond 32 bits", withSummaryTags(compactIndex(qint64(1) << 33)), false, true},
        {"a negative property name", withSummaryTags(compactIndex(-3)), false, true},
        {"a property name past the names", withSummaryTags(compactIndex(5000)), false, true},
        {"a property size past the object",
         withSummaryTags(compactIndex(title) + char(13 | 0x70) +
                         int32Bytes(std::numeric_limits<qint32>::max())),
         false, true},
        {"a negative property size", withSummaryTags(compactIndex(title) + char(13 | 0x70) + int32Bytes(-4)),
         false, true},
        {"more properties than allowed, no end", withSummaryTags(manyProperties), false, true},
        {"a struct name past the names", withSummaryTags(compactIndex(title) + char(10) + compactIndex(9999)),
         false, true},
        {"a texture of 65,535 x 65,535", with([](MapPlan &s) {
             // The count agrees with the sides, so only a limit on size can refuse this mip. The
             // product, 4,294,836,225, does not fit in an int and is therefore computed in 64
             // bits.
             s.mipCount = qint64(65535) * 65535;
             s.mipWidth = 65535;
             s.mipHeight = 65535;
         }),
         true, false},
        {"a texture saying 65,535 x 65,535 around a small mip", with([](MapPlan &s) {
             // The pixel count stays as small as the real data while the sides claim far more. A
             // reader that trusted the sides would go past the mip's bytes.
             s.mipWidth = 65535;
             s.mipHeight = 65535;
         }),
         true, false},
        {"a mip of more pixels than its size",
         with([](MapPlan &s) { s.mipCount = s.screenshot->pixels.size() + 1; }), true, false},
        {"a mip of a negative size", with([](MapPlan &s) { s.mipWidth = -16; }), true, false},
        {"a screenshot that refers to the LevelInfo, nothing by name",
         [&] {
             // Moving the texture inside another object turns off the lookup by name; otherwise it
             // would make up for the wrong reference and the case would show a picture.
             MapPlan plan = with([](MapPlan &s) { s.textureOuter = 1; });
             plan.screenshotRef = levelInfo(plan);
             return plan;
         }(),
         true, false},
        {"a palette that refers to its texture",
         [] {
             MapPlan plan = sampleMapPlan();
             plan.levelInfoTexts = false;
             // The reference is valid but names the texture, not a palette. The reader has to
             // check what kind of object it was led to before taking colours from it.
             plan.paletteRef = writtenExportRef(plan, "Screenshot");
             return plan;
         }(),
         true, false},
        {"a texture inside itself", with([](MapPlan &s) { s.textureOuter = 3; }), true, true},
        {"a screenshot reference past the exports", with([](MapPlan &s) { s.screenshotRef = 400; }), true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<MapSummary> summary = readBytes(writeMapPackage(c.plan).bytes, &error);
        // The dividing line from the test above: a bad object must not turn into "not a map
        // package".
        ASSERT_TRUE(summary.has_value()) << error.toStdString();
        // Only presence is compared, because the damage decides whether a text is found. The
        // values themselves are checked by the WrittenMaps tests.
        EXPECT_EQ(summary->title.has_value(), c.texts);
        EXPECT_EQ(summary->author.has_value(), c.texts);
        EXPECT_EQ(!summary->screenshot.isNull(), c.picture);
    }
}

// The string claims 100 bytes and holds three. The tag around it is given the real value, so the
// reader can step over it and still find the author that follows. That sets this apart from a
// false tag size, which costs the remaining properties too.
TEST(HostileMaps, AStringLyingAboutItsLengthIsDroppedAlone)
{
    MapPlan plan = sampleMapPlan();
    plan.levelInfoTexts = false;
    plan.title = std::nullopt;
    plan.rawTags["LevelSummary"] = propertyTag(writtenNameIndex("Title"), 13, compactIndex(100) + "abc");
    const std::optional<MapSummary> summary = readBytes(writeMapPackage(plan).bytes);
    ASSERT_TRUE(summary.has_value());
    EXPECT_FALSE(summary->title.has_value());
    EXPECT_EQ(summary->author, text("Cedric 'Inoxx' Fiorentino"));
}

// The palette's entry names itself as its class and as the object it lies in. Looking up the class
// must come to an end and find no palette, which costs the picture and nothing else.
TEST(HostileMaps, AClassThatIsItselfIsNoPalette)
{
    const WrittenPackage package = writeMapPackage(sampleMapPlan());
    const WrittenPackage::Object &palette = *package.object("Palette1");
    // Exports are referred to from 1 upwards, so the number of exports is the reference to the
    // last one, the very entry that is replaced below.
    const qint32 self = qint32(package.exports.size());
    const QByteArray entry = compactIndex(self) + compactIndex(self) + int32Bytes(self) +
                             compactIndex(writtenNameIndex("Palette1")) + int32Bytes(0x70004) +
                             compactIndex(palette.size) + compactIndex(palette.offset);
    // The new entry may have another length than the old one. That does no harm, because the
    // exports are the last thing in this layout.
    const std::optional<MapSummary> summary = readBytes(package.bytes.left(package.exports.last()) + entry);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->title, text("Facing Worlds"));
    EXPECT_TRUE(summary->screenshot.isNull());
}

// Either outcome is accepted. What is tested is that the reader returns at all, that a picture
// keeps to the size limit and that a refusal comes with a message.
TEST(HostileMaps, RandomBytesAfterAValidHeaderNeverFault)
{
    const QByteArray valid = writeMapPackage(sampleMapPlan()).bytes;
    // A fixed seed makes the 500 rounds the same on each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int round = 0; round < 500; ++round) {
        // The 36 header bytes stay valid and the file keeps its original length. The counts and
        // offsets are thus plausible and lead the reader into the noise, where a damaged header
        // would have stopped it at once.
        QByteArray bytes = valid.left(36);
        while (bytes.size() < valid.size())
            bytes += char(random.bounded(256));
        QString error;
        const std::optional<MapSummary> summary = readBytes(bytes, &error);
        if (summary) {
            EXPECT_LE(summary->screenshot.width(), kMaxScreenshotSide);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

namespace {

/// A huge file that is zeros past a given beginning, counting what is read of it.
class SparseSource final : public ByteSource {
public:
    SparseSource(QByteArray head, qint64 size) : m_head(std::move(head)), m_size(size) {}

    qint64 size() const override { return m_size; }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override
    {
        // Past the end the difference is negative and is clamped to 0, so such a read returns no
        // bytes instead of failing.
        const qint64 count = std::clamp<qint64>(m_size - offset, 0, length);
        std::memset(buffer, 0, size_t(count));
        // Lays the known beginning over the zeros. With a head of 36 bytes, a read of 10 at offset
        // 30 gets 6 bytes of it and 4 zeros.
        if (offset < m_head.size())
            std::memcpy(buffer, m_head.constData() + offset, size_t(std::min(count, m_head.size() - offset)));
        // Counts bytes handed out, so a range that is read twice counts twice and repeated reading
        // shows up in the limits below.
        m_read += count;
        return count;
    }
    QString errorString() const override { return {}; }

    qint64 bytesRead() const { return m_read; }

private:
    QByteArray m_head;
    qint64 m_size;
    qint64 m_read = 0;
};

} // namespace

// Measures cost by the bytes the source hands out, not by time, so the limits hold on any machine.
TEST(HostileMaps, HugeFilesCostOnlyWhatTheReaderNeeds)
{
    // One byte more than this is a size that a signed 32-bit number cannot hold, while the offsets
    // in the package are 32 bits wide.
    constexpr qint64 kTwoGigabytes = qint64(2) << 30;
    const QByteArray valid = writeMapPackage(sampleMapPlan()).bytes;

    // No valid tag at the start, so the file must be refused after its beginning, within 64 KiB.
    SparseSource zeros({}, kTwoGigabytes + 1);
    EXPECT_FALSE(readMapSummary(zeros).has_value());
    EXPECT_LE(zeros.bytesRead(), 64 * 1024);

    // A sound map with zeros behind it: what follows the package must neither spoil the reading
    // nor be fetched.
    SparseSource map(valid, kTwoGigabytes + 1);
    const std::optional<MapSummary> summary = readMapSummary(map);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->title, text("Facing Worlds"));
    EXPECT_LE(map.bytesRead(), 1024 * 1024);

    // A million empty names, then tables of zeros: the reader stops at its caps, not at the file's end.
    QByteArray head = valid.left(36);
    // Overwrites the name count and the name offset. The names begin at 36, right where the head
    // ends, so each of the 1,048,576 entries is read from zeros.
    head.replace(12, 8, int32Bytes(1 << 20) + int32Bytes(36));
    // Sets the export count and offset, then the import count and offset: 262,144 entries each, at
    // 1 GiB and at 512 MiB. Both places lie inside the file, so checking offsets against its size
    // does not refuse them.
    head.replace(20, 16,
                 int32Bytes(1 << 18) + int32Bytes(1 << 30) + int32Bytes(1 << 18) + int32Bytes(1 << 29));
    SparseSource hostile(head, kTwoGigabytes + 1);
    const std::optional<MapSummary> nothing = readMapSummary(hostile);
    // Whether the zeros pass as an empty package or are refused does not matter here; the amount
    // read, at most 40 MiB, does.
    EXPECT_TRUE(!nothing || nothing->isEmpty());
    EXPECT_LE(hostile.bytesRead(), qint64(40) << 20);
}

namespace {

/// Bytes in memory that remember every range read of them.
class RecordingSource final : public ByteSource {
public:
    explicit RecordingSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    qint64 size() const override { return m_bytes.size(); }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override
    {
        const qint64 count = std::clamp<qint64>(m_bytes.size() - offset, 0, length);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(count));
        // Records what was delivered, not what was asked for. A request that is longer than the
        // file shows up as the file's size, which TheStartIsFetchedOnceAndATextureBeyondItNever
        // compares against.
        m_reads.append({offset, count});
        return count;
    }
    QString errorString() const override { return {}; }

    /// Every read, as offset and length, in order.
    const QList<QPair<qint64, qint64>> &reads() const { return m_reads; }
    /// Whether any read touched a byte of [start, end).
    bool touched(qint64 start, qint64 end) const
    {
        // Two half-open ranges overlap when each begins before the other ends. A read of 100 bytes
        // at offset 0 does not touch [100, 200), because its end, 100, is not greater than 100.
        return std::any_of(m_reads.begin(), m_reads.end(), [&](const QPair<qint64, qint64> &read) {
            return read.first < end && read.first + read.second > start;
        });
    }

private:
    QByteArray m_bytes;
    QList<QPair<qint64, qint64>> m_reads;
};

// Turns the picture off and asks for the needs and the GUID, for callers that index packages and
// show no image.
constexpr MapReadParts kIndexParts{false, true, true};

// The result is compared with == against the reader's list, so the order of the names counts as
// well as their spelling.
QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *name : list)
        out.append(QString::fromLatin1(name));
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the writer stores by default, a1 b2 c3 d4 e5 f6 07 18 29 3a 4b 5c 6d 7e 8f 90, read as
// four little-endian numbers.
const char *const kWrittenGuid = "D4C3B2A11807F6E55C4B3A29908F7E6D";

} // namespace

// Reads the needs and the GUID twice, once as parts of a summary and once through the functions
// made for them alone. Both ways must agree with the values found by hand.
TEST(RealMaps, NeedsAndGuidsAsFoundByHand)
{
    if (!QDir(realMaps()).exists())
        GTEST_SKIP() << "no real maps in " << realMaps().toStdString();
    // Found with a separate throwaway reader of the tables: every import of class Core.Package
    // without an outer, in table order; the GUID from the 16 bytes after the header's counts.
    const struct {
        const char *file;
        // In the order of the import table and with the spelling found there.
        QStringList needs;
        const char *guid;
    } cases[] = {
        {"CTF-EternalCave.unr",
         names({"Ancient", "Engine", "UTtech1", "GenEarth", "UT", "Botpack", "HubEffects", "GenFX",
                "AmbAncient", "genfluid", "UnrealShare", "Indus4", "AmbOutside", "CTF", "Foregone", "Core"}),
         "DF0F782011D33203A000628C7F7269C9"},
        {"CTF-Face.unr",
         names({"Engine", "SkyCity", "ShaneChurch", "UTtech1", "Botpack", "UnrealShare", "PlayrShp", "JWSky",
                "GreatFire", "utcrypt", "genfluid", "GenFX", "CTF", "Crypt2", "XbpFX", "SpaceFX", "Core",
                "Foregone"}),
         "68722E6411D38195E0006BA2D2321081"},
        // Its own textures are a package of another name, so they are a need like any other.
        {"DM-Longestyard][.unr",
         names({"Engine", "FractalFX", "Botpack", "city", "Longestyard", "Slums", "genfluid", "UTtech1",
                "UTtech3", "UnrealI", "SpaceFX", "Q3 Texture base floor", "GenFX", "Scripted", "AmbOutside",
                "AmbModern", "ShaneSky", "Razor-ub", "Core"}),
         "FD84BEF011D40FCB40009BA42D8B5805"},
        {"Entry.unr", names({"Engine", "Logo", "credits", "Botpack", "Core"}),
         "6A2A320111D384DFE0006295BE341081"},
        {"SCR-CityStreet.unr",
         names({"Engine", "Slums", "city", "NaliCast", "AmbCity", "UnrealShare", "UTtech1", "Soccer", "GenFX",
                "SkyBox", "SoccerScores", "Scripted", "genfluid", "Course"}),
         "4F4BE10E11D67991C0007286DD7AF1DF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fileBytes(realMaps() + QLatin1Char('/') + QString::fromUtf8(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        // Drops the four characters of ".unr". The reader needs the map's own name so that it does
        // not list the map among its own needs.
        const QString own = QString::fromUtf8(c.file).chopped(4);
        QString error;
        MemorySource source(bytes);
        const std::optional<MapSummary> summary = readMapSummary(source, &error, {true, true, true}, own);
        ASSERT_TRUE(summary.has_value()) << error.toStdString();
        EXPECT_EQ(summary->needs, c.needs);
        EXPECT_EQ(summary->guid, QString::fromLatin1(c.guid));
        // The rest is as without the new parts.
        MemorySource plainSource(bytes);
        // The two new fields are filled in by hand and the whole summaries compared. Any other
        // field that changed because more parts were asked for would show up here.
        MapSummary plain = *readMapSummary(plainSource);
        plain.needs = c.needs;
        plain.guid = QString::fromLatin1(c.guid);
        EXPECT_EQ(*summary, plain);

        MemorySource needsSource(bytes);
        EXPECT_EQ(readPackageNeeds(needsSource, own), c.needs);
        MemorySource guidSource(bytes);
        EXPECT_EQ(readPackageGuid(guidSource), QString::fromLatin1(c.guid));
    }
}

// Compares two recorded readings of the same bytes, one with the picture and one without.
TEST(RealMaps, WithoutTheScreenshotNoTextureByteIsRead)
{
    if (!QDir(realMaps()).exists())
        GTEST_SKIP() << "no real maps in " << realMaps().toStdString();
    // Where each map's Screenshot texture lies, from the same throwaway reader of the export table.
    const struct {
        const char *file;
        // These positions belong to these exact files; another edition of a map needs its own
        // numbers.
        qint64 offset, size;
    } cases[] = {{"CTF-Face.unr", 206820, 65629}, {"SCR-CityStreet.unr", 34362, 87594}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fileBytes(realMaps() + QLatin1Char('/') + QString::fromUtf8(c.file));
        RecordingSource withPicture(bytes);
        const std::optional<MapSummary> full = readMapSummary(withPicture);
        ASSERT_TRUE(full.has_value());
        ASSERT_FALSE(full->screenshot.isNull());
        // Shows that the range above really is where the picture lies. With a wrong range the last
        // check of this loop would pass without proving anything.
        EXPECT_TRUE(withPicture.touched(c.offset, c.offset + c.size));

        RecordingSource index(bytes);
        const std::optional<MapSummary> summary = readMapSummary(index, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_TRUE(summary->screenshot.isNull());
        EXPECT_EQ(summary->title, full->title);
        EXPECT_EQ(summary->author, full->author);
        EXPECT_EQ(summary->idealPlayers, full->idealPlayers);
        EXPECT_FALSE(index.touched(c.offset, c.offset + c.size));
    }
}

// Each plan is read with all parts, with the defaults, with the index parts and through the two
// separate functions, and the answers must fit together.
TEST(WrittenPackages, GiveBackTheirNeedsAndGuid)
{
    // Imports are numbered from the writer's own: -7 is the first of a plan's imports.
    constexpr qint32 first = -(kWrittenImports + 1);
    struct Case {
        const char *name;
        MapPlan plan;
        // Left empty when the package's own name is not given; then nothing is left out of the
        // needs on that account.
        QString ownName;
        QStringList needs;
        QString guid;
    };
    const QString written = QString::fromLatin1(kWrittenGuid);
    std::vector<Case> cases;
    cases.push_back({"only the engine", sampleMapPlan(), {}, names({"Engine"}), written});
    {
        MapPlan plan = sampleMapPlan();
        // The references run down from -7: Botpack is -7, CTFFlag -8, CityTex -9, Base -10. So
        // first - 2 puts Base inside CityTex, and first - 3 puts Wall inside Base. Only the
        // packages without an outer are needs.
        plan.imports = {packageImport("Botpack"),
                        objectImport("Class", "CTFFlag", first),
                        packageImport("CityTex"),
                        packageImport("Base", first - 2), // a group inside CityTex: no package of its own
                        objectImport("Texture", "Wall", first - 3),
                        packageImport("UnrealShare")};
        // Shows the byte order: the GUID is four little-endian numbers, so the bytes 00 11 22 33
        // are written as 33221100.
        plan.guid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        cases.push_back({"packages, a class in one, a texture in a group",
                         plan,
                         {},
                         names({"Engine", "Botpack", "CityTex", "UnrealShare"}),
                         QStringLiteral("3322110077665544BBAA9988FFEEDDCC")});
    }
    {
        MapPlan plan = sampleMapPlan();
        // Names are compared without regard to case and the first spelling is kept. "ENGINE"
        // vanishes because the writer's own import of Engine comes before the plan's.
        plan.imports = {packageImport("botpack"), packageImport("BOTPACK"), packageImport("ENGINE"),
                        packageImport("Botpack")};
        cases.push_back(
            {"each package once, its first spelling", plan, {}, names({"Engine", "botpack"}), written});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.imports = {packageImport("DM-Own"), packageImport("Tex")};
        cases.push_back({"the map itself left out, whatever its case", plan, QStringLiteral("dm-OWN"),
                         names({"Engine", "Tex"}), written});
        cases.push_back({"no name of its own given", plan, {}, names({"Engine", "DM-Own", "Tex"}), written});
    }
    {
        MapPlan plan = sampleMapPlan();
        // The fields are the class's package, the class, the outer and the object's name. Loose is
        // of class Engine.Texture and NotCore of Engine.Package, so neither counts, although both
        // stand at the top.
        plan.imports = {{"Engine", "Texture", 0, "Loose"}, // an object without a package: no need
                        {"Engine", "Package", 0, "NotCore"},
                        {"core", "package", 0, "LowerCase"},
                        packageImport(""),
                        packageImport("Caf\xe9 \xa4")};
        cases.push_back(
            {"only Core.Package counts, its names in any case, Latin-1, no empty name",
             plan,
             {},
             {QStringLiteral("Engine"), QStringLiteral("LowerCase"), QStringLiteral(u"Caf\u00e9 \u00a4")},
             written});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.imports = {packageImport(QByteArray(63, 'p')), packageImport(QByteArray(300, 'q'))};
        cases.push_back(
            {"long names",
             plan,
             {},
             {QStringLiteral("Engine"), QString(63, QLatin1Char('p')), QString(300, QLatin1Char('q'))},
             written});
    }
    for (const int version : {61, 62, 63, 64, 65, 66, 67, 68, 69}) {
        MapPlan plan = sampleMapPlan();
        plan.version = version;
        // Below 68 this plan has no LevelSummary, so the title checked for each case comes from
        // the LevelInfo in those versions.
        plan.levelSummary = version >= 68;
        plan.imports = {packageImport("UnrealI"), objectImport("Sound", "Boom", first)};
        cases.push_back({"each version", plan, {}, names({"Engine", "UnrealI"}), written});
    }
    {
        MapPlan plan = sampleMapPlan();
        plan.version = 66;
        // Older packages keep their GUIDs in a heritage table, and the last entry is the current
        // one. The two filler values would show at once if the first or the middle entry were
        // taken.
        plan.olderGuids = {QByteArray(16, '\x11'), QByteArray(16, '\x22')};
        // The last four bytes, 04 00 00 0f, read as 0F000004. The small numbers also check that
        // leading zeros are kept, eight digits for each.
        plan.guid = QByteArray::fromHex("0100000002000000030000000400000f");
        cases.push_back({"an old package: the last of three heritage entries",
                         plan,
                         {},
                         names({"Engine"}),
                         QStringLiteral("0000000100000002000000030F000004")});
    }
    {
        MapPlan plan = sampleMapPlan();
        // Each table that refers to names stands before the names here, so the reader cannot rely
        // on having passed them already.
        plan.layout = {Section::Exports, Section::Objects, Section::Imports, Section::Names};
        plan.imports = {packageImport("Last")};
        cases.push_back({"tables in another order", plan, {}, names({"Engine", "Last"}), written});
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.plan.version);
        const QByteArray bytes = writeMapPackage(c.plan).bytes;
        QString error;
        MemorySource source(bytes);
        const std::optional<MapSummary> summary =
            readMapSummary(source, &error, {true, true, true}, c.ownName);
        ASSERT_TRUE(summary.has_value()) << error.toStdString();
        EXPECT_EQ(summary->needs, c.needs);
        EXPECT_EQ(summary->guid, c.guid);
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_EQ(summary->screenshot.size(), QSize(16, 8));

        // Asked for nothing new, the summary has nothing new; without the picture, no picture.
        const std::optional<MapSummary> plain = readBytes(bytes);
        // Callers that ask for the default parts must not notice that needs and GUIDs exist.
        ASSERT_TRUE(plain.has_value());
        EXPECT_TRUE(plain->needs.isEmpty());
        EXPECT_FALSE(plain->guid.has_value());
        EXPECT_EQ(plain->screenshot, summary->screenshot);
        MemorySource indexSource(bytes);
        const std::optional<MapSummary> index = readMapSummary(indexSource, nullptr, kIndexParts, c.ownName);
        ASSERT_TRUE(index.has_value());
        EXPECT_TRUE(index->screenshot.isNull());
        EXPECT_EQ(index->needs, c.needs);
        EXPECT_EQ(index->guid, c.guid);
        EXPECT_EQ(index->title, summary->title);

        // The separate functions get a source of their own and must give the same answer as the
        // summary did.
        MemorySource needsSource(bytes);
        EXPECT_EQ(readPackageNeeds(needsSource, c.ownName, &error), c.needs);
        MemorySource guidSource(bytes);
        EXPECT_EQ(readPackageGuid(guidSource, &error), c.guid);
    }
}

// The heritage table serves the GUID alone, so damage to it must leave the title, the needs and
// the picture as they are.
TEST(WrittenPackages, ABadHeritageTableGivesNoGuidButTheRest)
{
    const struct {
        const char *name;
        // nullopt keeps the value the writer works out, so each case falsifies either the count or
        // the offset and leaves the other right.
        std::optional<qint32> count, offset;
        bool guid;
    } cases[] = {
        {"no heritage", 0, std::nullopt, false},
        {"a negative count", -1, std::nullopt, false},
        {"a count past the end", 1 << 30, std::nullopt, false},
        {"the largest count", std::numeric_limits<qint32>::max(), std::nullopt, false},
        {"a negative offset", std::nullopt, -16, false},
        {"an offset past the end", std::nullopt, std::numeric_limits<qint32>::max(), false},
        {"an offset in the header: its bytes are the GUID", std::nullopt, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MapPlan plan = sampleMapPlan();
        // This version still has its GUID in the heritage table; in the sample's version 69 the
        // damaged fields would not be what the GUID is read from.
        plan.version = 67;
        plan.heritageCount = c.count;
        plan.heritageOffset = c.offset;
        const QByteArray bytes = writeMapPackage(plan).bytes;
        MemorySource source(bytes);
        const std::optional<MapSummary> summary = readMapSummary(source, nullptr, {true, true, true});
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_EQ(summary->needs, names({"Engine"}));
        EXPECT_FALSE(summary->screenshot.isNull());
        EXPECT_EQ(summary->guid.has_value(), c.guid);
        QString error;
        MemorySource guidSource(bytes);
        const std::optional<QString> guid = readPackageGuid(guidSource, &error);
        // Both ways of asking must agree, on an absent GUID as well as on a present one.
        EXPECT_EQ(guid, summary->guid);
        if (!c.guid) {
            EXPECT_EQ(error, QStringLiteral("no package GUID"));
        }
    }
    // The header's first 16 bytes, as numbers: the tag, the version 67 and licensee 0, the flags 1,
    // the name count.
    MapPlan plan = sampleMapPlan();
    plan.version = 67;
    // The last group, 00000020, is the name count of 32. Adding a name to the sample plan or to
    // the writer changes it, and the expected text has to follow.
    plan.heritageOffset = 0;
    const QByteArray bytes = writeMapPackage(plan).bytes;
    MemorySource source(bytes);
    EXPECT_EQ(readPackageGuid(source), QStringLiteral("9E2A83C1000000430000000100000020"));
}

// These readers need only part of the file, so unlike a map summary they may succeed on a cut
// package. What they return must then be complete: a list with only some of the needs would be
// worse than an error.
TEST(WrittenPackages, TruncatedGiveAllOrNothing)
{
    MapPlan v69 = sampleMapPlan();
    v69.imports = {packageImport("Botpack"), objectImport("Texture", "Wall", -(kWrittenImports + 1))};
    MapPlan old = v69;
    // The old version takes its GUID from the heritage table instead of the header, so a cut can
    // hit it in another place.
    old.version = 63;
    old.olderGuids = {QByteArray(16, 'x')};
    for (const MapPlan &plan : {v69, old}) {
        SCOPED_TRACE(plan.version);
        const QByteArray bytes = writeMapPackage(plan).bytes;
        for (qsizetype length = 0; length < bytes.size(); ++length) {
            QString error;
            MemorySource needsSource(bytes.left(length));
            const std::optional<QStringList> needs = readPackageNeeds(needsSource, {}, &error);
            if (needs) {
                // Succeeds for cuts that lie behind what the needs are read from. Engine without
                // Botpack would mean that a shortened import table was accepted.
                EXPECT_EQ(*needs, names({"Engine", "Botpack"})) << length;
            } else {
                EXPECT_EQ(error, QStringLiteral("not a package")) << length;
            }
            MemorySource guidSource(bytes.left(length));
            const std::optional<QString> guid = readPackageGuid(guidSource, &error);
            if (guid) {
                EXPECT_EQ(*guid, QString::fromLatin1(kWrittenGuid)) << length;
            } else {
                EXPECT_FALSE(error.isEmpty()) << length;
            }
        }
    }
    QString error;
    // The braces matter: with QByteArray() the line would declare a function and not a source.
    MemorySource empty(QByteArray{});
    EXPECT_FALSE(readPackageGuid(empty, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("not a package"));
    // An ordinary text file has no package tag. From here on the variable hides the text() helper
    // in this test.
    MemorySource text(QByteArray("[Cache]\r\nGUID=Name.utx\r\n"));
    EXPECT_FALSE(readPackageNeeds(text, {}, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("not a package"));
}

TEST(WrittenMaps, TheNamesReadMatchInAnyCaseAndOnlyThen)
{
    // The names the reader looks for, spelt in the table in other cases, and names one byte away
    // from them (a letter, a byte beyond ASCII, a sign that lowers to no letter).
    const struct {
        QByteArray name;
        QByteArray spelt;
        bool found;
    } cases[] = {
        {"Title", "TITLE", true},
        {"Title", "tItLe", true},
        {"Author", "aUTHOR", true},
        {"IdealPlayerCount", "IDEALPLAYERCOUNT", true},
        {"LevelSummary", "levelsummary", true},
        {"Package", "PACKAGE", true},
        {"Core", "cORE", true},
        {"Title", "Titlf", false},
        {"Title", "Titl\xc5", false},
        {"Title", "Ti@le", false},
        {"Author", "Autho\x12", false},
        {"IdealPlayerCount", "IdealPlayerCounT", true},
        {"IdealPlayerCount", "IdealPlayerCoun\x14", false},
        {"Package", "Packag\xc5", false},
    };
    for (const int version : {61, 69}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(version);
            SCOPED_TRACE(c.spelt.toStdString());
            MapPlan plan = sampleMapPlan();
            plan.version = version;
            plan.imports = {packageImport("Botpack")};
            QByteArray bytes = writeMapPackage(plan).bytes;
            const QByteArray from = c.name + '\0';
            ASSERT_EQ(bytes.count(from), 1);
            bytes.replace(from, c.spelt + '\0');
            MemorySource source(bytes);
            const std::optional<MapSummary> summary = readMapSummary(source, nullptr, kIndexParts);
            ASSERT_TRUE(summary.has_value());
            MemorySource plainSource(writeMapPackage(plan).bytes);
            const MapSummary plain = *readMapSummary(plainSource, nullptr, kIndexParts);
            if (c.found) {
                EXPECT_EQ(*summary, plain);
            } else if (c.name == "Title") {
                EXPECT_FALSE(summary->title);
            } else if (c.name == "Author") {
                EXPECT_FALSE(summary->author);
            } else if (c.name == "IdealPlayerCount") {
                EXPECT_FALSE(summary->idealPlayers);
            } else {
                EXPECT_TRUE(summary->needs.isEmpty());
            }
        }
    }
}

TEST(WrittenMaps, MapsReadInARowEachGiveTheirOwnNeeds)
{
    // Many maps read one after another on one thread, as a library reads them: lists that share
    // names, spellings or bytes end to end, more different lists than a reader keeps at hand, and
    // the same lists again. Each map gives its own needs, first spelling first.
    QList<QList<QByteArray>> lists = {
        {"AB", "C"},
        {"A", "BC"},
        {"ABC"},
        {"Botpack", "CityTex"},
        {"BOTPACK", "CityTex"},
        {"CityTex", "Botpack"},
        {"Botpack"},
        {"Botpack", "botpack", "CityTex"},
        {"T1"},
        {"T2"},
        {"T3"},
        {"T4"},
        {"T5"},
        {"T6"},
        {"T7"},
        {"T8"},
        {"T9"},
        {},
    };
    // Lists about as long as a map's, with other spellings of earlier names at their end.
    for (const int length : {63, 64, 65, 66}) {
        QList<QByteArray> list;
        for (int i = 0; i < length - 5; ++i)
            list.append("Tex\xc9" + QByteArray::number(i));
        for (int i = 0; i < 5; ++i)
            list.append("tex\xe9" + QByteArray::number(i * 7));
        lists.append(list);
    }
    for (int round = 0; round < 3; ++round) {
        for (const QList<QByteArray> &list : lists) {
            MapPlan plan = sampleMapPlan();
            plan.imports.clear();
            QStringList expected;
            for (const QByteArray &name : list) {
                plan.imports.append(packageImport(name));
                if (!expected.contains(QString::fromLatin1(name), Qt::CaseInsensitive))
                    expected.append(QString::fromLatin1(name));
            }
            const QByteArray bytes = writeMapPackage(plan).bytes;
            SCOPED_TRACE(expected.join(QLatin1Char(',')).toStdString());
            MemorySource source(bytes);
            const std::optional<MapSummary> summary = readMapSummary(source, nullptr, kIndexParts);
            ASSERT_TRUE(summary.has_value());
            QStringList needs = summary->needs;
            needs.removeAll(QStringLiteral("Engine")); // the sample map's own
            EXPECT_EQ(needs, expected);
            MemorySource needsSource(bytes);
            QStringList alone = readPackageNeeds(needsSource, {}).value_or(QStringList());
            alone.removeAll(QStringLiteral("Engine"));
            EXPECT_EQ(alone, expected);
        }
    }
}

// The palette is checked along with the texture, since without a picture neither is wanted.
TEST(WrittenMaps, WithoutTheScreenshotNoTextureByteIsRead)
{
    // The writer's layout, and the real maps' one: the names, the objects, then the other tables.
    const QList<QList<Section>> layouts = {
        {Section::Names, Section::Imports, Section::Objects, Section::Exports},
        {Section::Names, Section::Objects, Section::Imports, Section::Exports},
        {Section::Exports, Section::Names, Section::Objects, Section::Imports},
    };
    // Names enough to put the objects past the start every read fetches at once, as in a real map.
    QList<QByteArray> manyNames;
    // An entry is a length byte, the name, a NUL and four bytes of flags: 15 bytes for SomeName0,
    // 18 for SomeName1999. Together they push the objects back by about 35,000 bytes.
    for (int i = 0; i < 2000; ++i)
        manyNames.append("SomeName" + QByteArray::number(i));
    for (qsizetype i = 0; i < layouts.size(); ++i) {
        SCOPED_TRACE(i);
        const QList<Section> &layout = layouts[i];
        MapPlan plan = sampleMapPlan();
        plan.screenshot = P8Picture::pattern(64, 64);
        plan.imports = {packageImport("Botpack")};
        plan.extraNames = manyNames;
        plan.layout = layout;
        const WrittenPackage package = writeMapPackage(plan);
        const WrittenPackage::Object &texture = *package.object("Screenshot");
        const WrittenPackage::Object &palette = *package.object("Palette1");
        // If the beginning that is fetched at once reached the objects, they would count as
        // touched although nobody asked for them. Should kPackageHeadBytes grow, this fails first
        // and says that more names are needed.
        ASSERT_GE(std::min(texture.offset, palette.offset), kPackageHeadBytes);

        RecordingSource withPicture(package.bytes);
        ASSERT_FALSE(readMapSummary(withPicture)->screenshot.isNull());
        // The counterpart to the checks below: with the picture wanted, the same range is read, so
        // the recorded positions are right.
        EXPECT_TRUE(withPicture.touched(texture.offset, texture.offset + texture.size));

        RecordingSource index(package.bytes);
        const std::optional<MapSummary> summary = readMapSummary(index, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_EQ(summary->needs, names({"Engine", "Botpack"}));
        EXPECT_TRUE(summary->screenshot.isNull());
        EXPECT_FALSE(summary->isEmpty());
        EXPECT_FALSE(index.touched(texture.offset, texture.offset + texture.size));
        EXPECT_FALSE(index.touched(palette.offset, palette.offset + palette.size));
    }
}

TEST(WrittenMaps, WithoutThePictureTheLevelIsReadOnlyForTextsTheSummaryLacks)
{
    // Objects past the start every read fetches at once, as in a real map.
    MapPlan plan = sampleMapPlan();
    for (int i = 0; i < 2000; ++i)
        plan.extraNames.append("SomeName" + QByteArray::number(i));
    for (const bool summaryObject : {true, false}) {
        SCOPED_TRACE(summaryObject);
        plan.levelSummary = summaryObject;
        const WrittenPackage package = writeMapPackage(plan);
        const WrittenPackage::Object &level = *package.object("LevelInfo0");
        ASSERT_GE(level.offset, kPackageHeadBytes);
        RecordingSource withPicture(package.bytes);
        EXPECT_EQ(readMapSummary(withPicture)->title, text("Facing Worlds"));
        EXPECT_TRUE(withPicture.touched(level.offset, level.offset + level.size));
        // The texts from the summary, or else from the level itself.
        RecordingSource index(package.bytes);
        const std::optional<MapSummary> summary = readMapSummary(index, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_EQ(summary->author, text("Cedric 'Inoxx' Fiorentino"));
        EXPECT_EQ(index.touched(level.offset, level.offset + level.size), !summaryObject);
    }
}

// Holds the reader to its number of reads and not just to its result: one for a small package, and
// nothing of an unwanted texture beyond the first fetch.
TEST(WrittenMaps, TheStartIsFetchedOnceAndATextureBeyondItNever)
{
    // A small package comes in one read, whatever its layout and version, and so do its needs.
    for (const int version : {61, 66, 69}) {
        for (const QList<Section> &layout :
             {QList<Section>{Section::Names, Section::Imports, Section::Objects, Section::Exports},
              QList<Section>{Section::Exports, Section::Names, Section::Objects, Section::Imports}}) {
            SCOPED_TRACE(version);
            MapPlan plan = sampleMapPlan();
            plan.version = version;
            plan.levelSummary = version >= 68;
            plan.olderGuids = {QByteArray(16, '\x11')};
            plan.screenshot = P8Picture::pattern(16, 16);
            plan.imports = {packageImport("Botpack")};
            plan.layout = layout;
            const QByteArray bytes = writeMapPackage(plan).bytes;
            // A package as long as the first fetch or longer could need a second read, and the
            // exact comparison below would no longer be fair.
            ASSERT_LT(bytes.size(), kPackageHeadBytes);
            RecordingSource source(bytes);
            const std::optional<MapSummary> summary = readMapSummary(source, nullptr, {true, true, true});
            ASSERT_TRUE(summary.has_value());
            EXPECT_EQ(summary->title, text("Facing Worlds"));
            EXPECT_EQ(summary->needs, names({"Engine", "Botpack"}));
            EXPECT_EQ(summary->guid, QString::fromLatin1(kWrittenGuid));
            EXPECT_FALSE(summary->screenshot.isNull());
            // Exactly one read, from 0 over the whole file. Parsing the tables, the objects and
            // the heritage entries must be served from those bytes.
            EXPECT_EQ(source.reads(), (QList<QPair<qint64, qint64>>{{0, bytes.size()}}));
            RecordingSource needsSource(bytes);
            EXPECT_EQ(readPackageNeeds(needsSource, {}), names({"Engine", "Botpack"}));
            EXPECT_EQ(needsSource.reads(), (QList<QPair<qint64, qint64>>{{0, bytes.size()}}));
        }
    }

    // A texture that starts within the start and runs past it: without the screenshot, none of
    // it beyond the start is read.
    MapPlan plan = sampleMapPlan();
    // 65,536 pixels, one byte each, are enough to carry the texture well past the first fetch.
    plan.screenshot = P8Picture::pattern(256, 256);
    const WrittenPackage package = writeMapPackage(plan);
    const WrittenPackage::Object &texture = *package.object("Screenshot");
    // Together with the next line this sets up the case: the texture begins inside the first fetch
    // and goes on for at least another such length behind it.
    ASSERT_LT(texture.offset, kPackageHeadBytes);
    ASSERT_GT(texture.offset + texture.size, 2 * kPackageHeadBytes);
    RecordingSource withPicture(package.bytes);
    ASSERT_FALSE(readMapSummary(withPicture)->screenshot.isNull());
    EXPECT_TRUE(withPicture.touched(kPackageHeadBytes, texture.offset + texture.size));
    RecordingSource index(package.bytes);
    const std::optional<MapSummary> summary = readMapSummary(index, nullptr, kIndexParts);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->title, text("Facing Worlds"));
    EXPECT_TRUE(summary->screenshot.isNull());
    // The range starts at kPackageHeadBytes because the texture's first bytes come with the start
    // of the file in any case.
    EXPECT_FALSE(index.touched(kPackageHeadBytes, texture.offset + texture.size));
}

TEST(WrittenMaps, OfALargePackageOnlyItsStartAndThePartsNeededAreRead)
{
    // An object of no interest between the texts and the tables, as in most maps: of a package
    // past the size fetched whole, the start and then the tables alone are read, a few reads in
    // all, and none of that object beyond the start.
    for (const qint64 padding : {qint64(20) << 10, qint64(200) << 10}) {
        SCOPED_TRACE(padding);
        MapPlan plan = sampleMapPlan();
        plan.screenshot.reset();
        plan.imports = {packageImport("Botpack")};
        plan.padding = padding;
        const WrittenPackage package = writeMapPackage(plan);
        ASSERT_GT(package.bytes.size(), kPackageHeadBytes);
        const WrittenPackage::Object &model = *package.object("Model0");
        ASSERT_LT(model.offset, kLargePackageHeadBytes);
        RecordingSource source(package.bytes);
        const std::optional<MapSummary> summary = readMapSummary(source, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        EXPECT_EQ(summary->needs, names({"Engine", "Botpack"}));
        ASSERT_FALSE(source.reads().isEmpty());
        EXPECT_EQ(source.reads().first(), (QPair<qint64, qint64>{0, kLargePackageHeadBytes}));
        EXPECT_LE(source.reads().size(), 3);
        EXPECT_FALSE(source.touched(kLargePackageHeadBytes, model.offset + model.size));
    }
}

// Three kinds of bad imports: very many of them, outers that form loops, and outers that point
// nowhere. The first two must still give a correct list, the last must refuse the package.
TEST(HostileMaps, ManyImportsLoopsAndBadOutersAreBoundedAndClean)
{
    // 100,000 package imports over 1,000 names, the later ones in upper case.
    MapPlan many = sampleMapPlan();
    QStringList manyNeeds = names({"Engine"});
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name = "Pkg" + QByteArray::number(i % 1000);
        // From 1,000 on the names repeat in capitals: number 1,000 is PKG0, the same package as
        // Pkg0. So 100,000 imports come down to Engine and 1,000 names in their first spelling.
        many.imports.append(packageImport(i < 1000 ? name : name.toUpper()));
        if (i < 1000)
            manyNeeds.append(QString::fromLatin1(name));
    }
    {
        const QByteArray bytes = writeMapPackage(many).bytes;
        MemorySource source(bytes);
        const std::optional<MapSummary> summary = readMapSummary(source, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->needs, manyNeeds);
        EXPECT_EQ(summary->title, text("Facing Worlds"));
        MemorySource needsSource(bytes);
        EXPECT_EQ(readPackageNeeds(needsSource, {}), manyNeeds);
    }

    constexpr qint32 first = -(kWrittenImports + 1);
    {
        // Two groups inside each other, a group inside itself, a texture inside the loop: no
        // package stands at the top, so none is needed.
        MapPlan loop = sampleMapPlan();
        // A is -7 and lies in -8, B is -8 and lies in -7, Self is -9 and lies in itself, and T
        // lies in A. Following the outers upwards would never reach a top.
        loop.imports = {packageImport("A", first - 1), packageImport("B", first),
                        packageImport("Self", first - 2), objectImport("Texture", "T", first)};
        const QByteArray bytes = writeMapPackage(loop).bytes;
        MemorySource source(bytes);
        const std::optional<MapSummary> summary = readMapSummary(source, nullptr, kIndexParts);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->needs, names({"Engine"}));
        MemorySource needsSource(bytes);
        EXPECT_EQ(readPackageNeeds(needsSource, {}), names({"Engine"}));
    }

    // An outer that names no object makes the import table, and so the package, unreadable.
    const MapPlan sample = sampleMapPlan();
    // Counted from a written sample, so the first reference past the exports stays right when the
    // writer gains an export.
    const qint32 exports = qint32(writeMapPackage(sample).exports.size());
    // The plan has one import, at -7, so first - 1 is one step past the import table, and exports
    // + 1 one step past the exports. The smallest 32-bit number is special: its negation does not
    // fit in 32 bits, so turning it into an index must not overflow.
    for (const qint32 outer :
         {first - 1, exports + 1, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}) {
        SCOPED_TRACE(outer);
        MapPlan plan = sample;
        plan.imports = {packageImport("Out", outer)};
        const QByteArray bytes = writeMapPackage(plan).bytes;
        QString error;
        MemorySource source(bytes);
        EXPECT_FALSE(readMapSummary(source, &error, kIndexParts).has_value());
        EXPECT_EQ(error, QStringLiteral("not a map package"));
        MemorySource needsSource(bytes);
        // The separate readers say "not a package" where the summary says "not a map package",
        // since they are meant for packages other than maps too.
        EXPECT_FALSE(readPackageNeeds(needsSource, {}, &error).has_value());
        EXPECT_EQ(error, QStringLiteral("not a package"));
        // The GUID stands before the tables: still there.
        MemorySource guidSource(bytes);
        EXPECT_EQ(readPackageGuid(guidSource), QString::fromLatin1(kWrittenGuid));
    }
}
