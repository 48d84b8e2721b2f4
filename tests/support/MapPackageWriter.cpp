/*
 * Writes a small Unreal map package byte by byte from a plan, including plans that ask for odd or
 * inconsistent values. The plan decides which objects exist, and their position in that list gives
 * the references others use for them. The name and import tables are built once; objects and
 * export table are then laid out repeatedly, because each holds file offsets that depend on the
 * other's size. Last, the header and the sections are joined in the plan's order, and the result
 * records where each entry lies.
 */
#include "MapPackageWriter.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vx::test {

namespace {

// Written low byte first like the other header numbers, so the file begins with C1 83 2A 9E.
constexpr quint32 kPackageTag = 0x9E2A83C1;
// Goes together with the state frame that levelInfoBytes writes ahead of the properties; one plan
// field switches both.
constexpr quint32 kHasStack = 0x02000000;
constexpr quint32 kLevelInfoFlags = 0x00070001 | kHasStack;
constexpr quint32 kObjectFlags = 0x00070004;

// Every package starts its name table with these, in this order.
const char *const kFixedNames[] = {
    "None",
    "Core",
    "Engine",
    "Class",
    "Package",
    "LevelInfo",
    "LevelSummary",
    "Texture",
    "Palette",
    "Model",
    "LevelInfo0",
    "Screenshot",
    "Palette1",
    "Model0",
    "Title",
    "Author",
    "IdealPlayerCount",
    "TimeSeconds",
    "bHighDetailMode",
    "AIProfile",
    "Summary",
    "Region",
    "PointRegion",
    "Location",
    "Vector",
    "USize",
    "VSize",
    "UBits",
    "VBits",
    "Format",
    "RecommendedEnemies",
    "Level",
};

// Imports, as references: the Engine package, then the classes the exports are made of.
constexpr qint32 kEnginePackage = -1;
// Import references count down from -1, so position 2 in the writer's import list is -3.
// Reordering that list means changing these constants too.
constexpr qint32 kLevelInfoClass = -2;
constexpr qint32 kLevelSummaryClass = -3;
constexpr qint32 kTextureClass = -4;
constexpr qint32 kPaletteClass = -5;
constexpr qint32 kModelClass = -6;

// The property types fill the low four bits of a tag's info byte; a number above 15 would run into
// the size code.
constexpr int kIntProperty = 2;
constexpr int kBoolProperty = 3;
constexpr int kFloatProperty = 4;
constexpr int kObjectProperty = 5;
constexpr int kByteProperty = 1;
constexpr int kFixedStringProperty = 7;
constexpr int kStructProperty = 10;
constexpr int kStringProperty = 13;

// Works only for the fixed names and throws for others, so a property or object name used below
// must first be added to the fixed table.
qint32 name(const char *text)
{
    return writtenNameIndex(QByteArray(text));
}

QByteArray uint16Bytes(quint16 value)
{
    // The QByteArray on the left makes the plus append a byte; two plain chars would be added as
    // numbers.
    return QByteArray(1, char(value & 0xff)) + char(value >> 8);
}

QByteArray uint32Bytes(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
    return bytes;
}

// Array indexes are stored high byte first, unlike the other numbers, and the top bits of the
// first byte tell the length: 200 becomes 80 C8, and 70000 (0x11170) becomes C0 01 11 70.
QByteArray arrayIndexBytes(int index)
{
    if (index < 0x80)
        return QByteArray(1, char(index));
    if (index < 0x4000)
        return QByteArray(1, char(0x80 | (index >> 8))) + char(index & 0xff);
    return QByteArray(1, char(0xc0 | ((index >> 24) & 0x3f))) + char((index >> 16) & 0xff) +
           char((index >> 8) & 0xff) + char(index & 0xff);
}

// Builds one property: name, info byte, struct name, size, array index, value, with the parts that
// do not apply left out. `structName` matters only for struct properties.
QByteArray tag(qint32 nameIndex, int type, const QByteArray &value, int arrayIndex, qint32 structName)
{
    // A bool has no value bytes. Its size of 0 takes the one-byte size form, so a true bool has
    // the info byte 0xD3 (3, 0x50 and 0x80) followed by a size of 00.
    const qint64 size = type == kBoolProperty ? 0 : value.size();
    quint8 info = quint8(type);
    QByteArray sizeBytes;
    // Sizes 1, 2, 4, 12 and 16 have a code of their own in bits 4 to 6 and no size bytes. Others
    // are spelled out in 1, 2 or 4 bytes after the info byte: a struct of 6 bytes gives 0x5A,
    // then, after the struct's name, 06.
    switch (size) {
    case 1:
        break;
    case 2:
        info |= 0x10;
        break;
    case 4:
        info |= 0x20;
        break;
    case 12:
        info |= 0x30;
        break;
    case 16:
        info |= 0x40;
        break;
    default:
        if (size <= 0xff) {
            info |= 0x50;
            sizeBytes = QByteArray(1, char(size));
        } else if (size <= 0xffff) {
            info |= 0x60;
            sizeBytes = uint16Bytes(quint16(size));
        } else {
            info |= 0x70;
            sizeBytes = int32Bytes(qint32(size));
        }
    }
    // A bool keeps its value where the others keep the array flag.
    if (type == kBoolProperty ? !value.isEmpty() && value[0] != 0 : arrayIndex != 0)
        info |= 0x80;
    QByteArray bytes = compactIndex(nameIndex) + char(info);
    if (type == kStructProperty)
        bytes += compactIndex(structName);
    bytes += sizeBytes;
    if (type != kBoolProperty && arrayIndex != 0)
        bytes += arrayIndexBytes(arrayIndex);
    if (type != kBoolProperty)
        bytes += value;
    return bytes;
}

QByteArray stringTag(const MapPlan &plan, const char *property, const QByteArray &text)
{
    // The closing NUL is part of the stored length. "4-10" makes 5 bytes as a fixed string;
    // otherwise a compact length of 5 precedes them and the tag's size is 6.
    const QByteArray stored = text + '\0';
    if (plan.fixedStrings)
        return tag(name(property), kFixedStringProperty, stored, 0, 0);
    return tag(name(property), kStringProperty, compactIndex(stored.size()) + stored, 0, 0);
}

QByteArray textTags(const MapPlan &plan)
{
    // A text that is not set writes no tag at all, while an empty one still writes a tag holding
    // just the NUL.
    QByteArray bytes;
    if (plan.title)
        bytes += stringTag(plan, "Title", *plan.title);
    if (plan.author)
        bytes += stringTag(plan, "Author", *plan.author);
    if (plan.idealPlayers)
        bytes += stringTag(plan, "IdealPlayerCount", *plan.idealPlayers);
    return bytes;
}

int bitsOf(int side)
{
    int bits = 0;
    // The base-2 logarithm, rounded down: 16 gives 4, 12 gives 3, and 1 or less gives 0.
    while ((2 << bits) <= side)
        ++bits;
    return bits;
}

// An export before its bytes are made. `classRef` and `outer` are package references: negative for
// an import, position plus one for an export, 0 for none.
struct Object {
    QByteArray name;
    qint32 classRef = 0;
    qint32 outer = 0;
    quint32 flags = kObjectFlags;
};

// The order here fixes the export references. LevelInfo0 is always 1; with both a summary and a
// screenshot, LevelSummary is 2, Screenshot 3 and Palette1 4, and without the summary the later
// ones move down by one.
QList<Object> objectsOf(const MapPlan &plan)
{
    QList<Object> objects{
        {"LevelInfo0", kLevelInfoClass, 0, plan.stateFrame ? kLevelInfoFlags : kObjectFlags}};
    if (plan.levelSummary)
        objects.append({"LevelSummary", kLevelSummaryClass});
    if (plan.screenshot) {
        objects.append({"Screenshot", kTextureClass, plan.textureOuter.value_or(0)});
        objects.append({"Palette1", kPaletteClass});
    }
    if (plan.padding > 0)
        objects.append({"Model0", kModelClass});
    return objects;
}

QByteArray levelInfoBytes(const MapPlan &plan)
{
    QByteArray bytes;
    // The frame must be present exactly when objectsOf sets the stack flag, since it stands where
    // a reader would otherwise expect the first tag.
    if (plan.stateFrame) {
        bytes += compactIndex(kLevelInfoClass) + compactIndex(kLevelInfoClass); // node and state
        bytes += QByteArray(8, char(0xff)) + int32Bytes(0) + compactIndex(0);
    }
    // Raw tags go in unchanged ahead of the writer's own, so they are read first and may repeat a
    // property that follows.
    bytes += plan.rawTags.value("LevelInfo0");
    bytes += tag(name("TimeSeconds"), kFloatProperty, QByteArray::fromHex("b8542e43"), 0, 0);
    if (plan.levelInfoTexts)
        bytes += textTags(plan);
    // The four indexes cover each stored form: none for 0, then one, two and four bytes. The
    // values are three times the index (0, 3, 600, 210000), so a mixed-up element shows.
    for (const int index : {0, 1, 200, 70000})
        bytes += tag(name("AIProfile"), kIntProperty, int32Bytes(index * 3), index, 0);
    bytes += tag(name("bHighDetailMode"), kBoolProperty, QByteArray(1, 1), 0, 0);
    if (plan.levelSummary)
        bytes +=
            tag(name("Summary"), kObjectProperty, compactIndex(writtenExportRef(plan, "LevelSummary")), 0, 0);
    // An explicit reference wins, even when it points at nothing useful. Otherwise the screenshot
    // is referred to only if the plan has one and wants it referenced; 0 writes no tag.
    const qint32 screenshot = plan.screenshotRef.value_or(
        plan.screenshot && plan.screenshotReferenced ? writtenExportRef(plan, "Screenshot") : 0);
    if (screenshot != 0)
        bytes += tag(name("Screenshot"), kObjectProperty, compactIndex(screenshot), 0, 0);
    bytes +=
        tag(name("Region"), kStructProperty, QByteArray::fromHex("01ffffffff00"), 0, name("PointRegion"));
    bytes += tag(name("Location"), kStructProperty, QByteArray(12, '\x11'), 0, name("Vector"));
    // Reference 1 is the first export, LevelInfo0 itself.
    bytes += tag(name("Level"), kObjectProperty, compactIndex(1), 0, 0);
    // The name "None" ends a property list. It is first in the name table, so this is a single
    // zero byte.
    return bytes + compactIndex(name("None"));
}

QByteArray levelSummaryBytes(const MapPlan &plan)
{
    QByteArray bytes = plan.rawTags.value("LevelSummary") + textTags(plan);
    bytes += tag(name("RecommendedEnemies"), kIntProperty, int32Bytes(3), 0, 0);
    return bytes + compactIndex(name("None"));
}

// `at` is the file offset where this mip starts. `storedCount` is what the file claims and may
// differ from the number of pixels really written.
QByteArray mipBytes(const MapPlan &plan, qint64 at, const QByteArray &pixels, qint64 storedCount,
                    qint32 width, qint32 height)
{
    QByteArray bytes;
    const QByteArray count = compactIndex(storedCount);
    // The offset is absolute and counts its own 4 bytes. A mip at 1000 with 128 pixels, whose
    // count takes 2 bytes, gives 1000 + 4 + 2 + 128 = 1134.
    if (plan.version >= 62) // where the next field starts, so a loader can skip the pixels
        bytes += int32Bytes(qint32(at + 4 + count.size() + pixels.size()));
    bytes += count + pixels + int32Bytes(width) + int32Bytes(height);
    return bytes + char(bitsOf(width)) + char(bitsOf(height));
}

QByteArray textureBytes(const MapPlan &plan, qint64 at)
{
    const P8Picture &picture = *plan.screenshot;
    QByteArray bytes = plan.rawTags.value("Screenshot");
    const qint32 palette = plan.paletteRef.value_or(writtenExportRef(plan, "Palette1"));
    bytes += tag(name("Palette"), kObjectProperty, compactIndex(palette), 0, 0);
    if (plan.textureFormat)
        bytes += tag(name("Format"), kByteProperty, QByteArray(1, char(*plan.textureFormat)), 0, 0);
    bytes += tag(name("UBits"), kByteProperty, QByteArray(1, char(bitsOf(picture.width))), 0, 0);
    bytes += tag(name("VBits"), kByteProperty, QByteArray(1, char(bitsOf(picture.height))), 0, 0);
    // `mipWidth` and `mipHeight` change only the sizes stated here and in the first mip; the bit
    // counts above and the pixels still follow the picture.
    bytes += tag(name("USize"), kIntProperty, int32Bytes(plan.mipWidth.value_or(picture.width)), 0, 0);
    bytes += tag(name("VSize"), kIntProperty, int32Bytes(plan.mipHeight.value_or(picture.height)), 0, 0);
    bytes += compactIndex(name("None"));
    bytes += compactIndex(1 + plan.extraMips);
    // `at` is where the object starts and `bytes` holds what precedes the mip, so their sum is the
    // mip's own place in the file.
    bytes += mipBytes(plan, at + bytes.size(), picture.pixels, plan.mipCount.value_or(picture.pixels.size()),
                      plan.mipWidth.value_or(picture.width), plan.mipHeight.value_or(picture.height));
    for (int level = 1; level <= plan.extraMips; ++level) {
        // Each level halves the sides but never goes below 1: a picture of 16 by 8 is 1 by 1 at
        // level 4.
        const int width = std::max(1, picture.width >> level);
        const int height = std::max(1, picture.height >> level);
        QByteArray pixels;
        for (int y = 0; y < height; ++y) {
            // Takes one pixel of each block without blending, because the bytes are palette
            // indexes and an average of two would name an unrelated colour.
            for (int x = 0; x < width; ++x)
                pixels += picture.pixels[qsizetype(y << level) * picture.width + (x << level)];
        }
        bytes += mipBytes(plan, at + bytes.size(), pixels, pixels.size(), width, height);
    }
    return bytes;
}

QByteArray paletteBytes(const MapPlan &plan)
{
    QByteArray bytes = plan.rawTags.value("Palette1") + compactIndex(name("None"));
    bytes += compactIndex(plan.screenshot->palette.size());
    // Four bytes a colour, in the order red, green, blue, alpha.
    for (const QRgb colour : plan.screenshot->palette)
        bytes += char(qRed(colour)) + QByteArray(1, char(qGreen(colour))) + char(qBlue(colour)) +
                 char(qAlpha(colour));
    return bytes;
}

QByteArray paddingBytes(const MapPlan &plan)
{
    QByteArray bytes = plan.rawTags.value("Model0") + compactIndex(name("None"));
    // Varied bytes that come out the same on each run: 0, 16, 32, 49 and on.
    for (qint64 i = 0; i < plan.padding; ++i)
        bytes += char((i * 131) >> 3);
    return bytes;
}

// Picks the writer by object name. Only the texture needs its file offset, for the skip offsets in
// its mips. A name without a branch gets padding, so a new object in objectsOf needs one here.
QByteArray objectBytes(const MapPlan &plan, const QByteArray &objectName, qint64 at)
{
    if (objectName == "LevelInfo0")
        return levelInfoBytes(plan);
    if (objectName == "LevelSummary")
        return levelSummaryBytes(plan);
    if (objectName == "Screenshot")
        return textureBytes(plan, at);
    if (objectName == "Palette1")
        return paletteBytes(plan);
    return paddingBytes(plan);
}

} // namespace

QImage P8Picture::toImage() const
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Read as unsigned, since a plain char may turn an index of 200 negative. An index
            // past the palette's end comes out black.
            const int index = quint8(pixels[qsizetype(y) * width + x]);
            // The palette's alpha is overridden, as RGB32 images expect 0xff there; the
            // transparent entries of the test pattern thus show as opaque colours.
            image.setPixel(x, y, index < palette.size() ? (palette[index] | 0xff000000u) : qRgb(0, 0, 0));
        }
    }
    return image;
}

P8Picture P8Picture::pattern(int width, int height)
{
    P8Picture picture{width, height, {}, {}};
    for (int y = 0; y < height; ++y) {
        // Neighbouring pixels differ in both directions, so swapped sides or a shifted row are
        // noticed: the pixel at x 2, y 1 is 6 + 5 + 2 = 13.
        for (int x = 0; x < width; ++x)
            picture.pixels += char((x * 3 + y * 5 + x * y) & 0xff);
    }
    // All 256 indexes have a colour, and every third one has an alpha of 0: entry 13 is red 13,
    // green 242, blue 91, opaque.
    for (int i = 0; i < 256; ++i)
        picture.palette.append(qRgba(i, 255 - i, (i * 7) & 0xff, i % 3 == 0 ? 0 : 255));
    return picture;
}

// The pointer leads into this package's own list, so it lasts only while the package lives and the
// list is unchanged. Null when no object has the name.
const WrittenPackage::Object *WrittenPackage::object(const QByteArray &name) const
{
    for (const Object &object : objects) {
        if (object.name == name)
            return &object;
    }
    return nullptr;
}

// Collects the starts of the tables, their entries and the objects, with 0 and the file's end.
// Sorting comes first because unique drops only neighbours, and a table shares its start with its
// first entry.
QList<qint64> WrittenPackage::boundaries() const
{
    QList<qint64> all = names + imports + exports;
    all << 0 << nameTable << importTable << exportTable << bytes.size();
    for (const Object &object : objects)
        all << object.offset;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

ImportEntry packageImport(const QByteArray &name, qint32 outer)
{
    return {"Core", "Package", outer, name};
}

ImportEntry objectImport(const QByteArray &className, const QByteArray &name, qint32 outer)
{
    // Classes themselves are imported from Core; an object of another class is taken to have its
    // class in Engine.
    return {className == "Class" ? "Core" : "Engine", className, outer, name};
}

MapPlan sampleMapPlan()
{
    MapPlan plan;
    plan.title = "Facing Worlds";
    plan.author = "Cedric 'Inoxx' Fiorentino";
    plan.idealPlayers = "4-10";
    plan.screenshot = P8Picture::pattern(16, 8);
    return plan;
}

qint32 writtenNameIndex(const QByteArray &name)
{
    for (qint32 i = 0; i < qint32(std::size(kFixedNames)); ++i) {
        if (name == kFixedNames[i])
            return i;
    }
    throw std::invalid_argument("not a written name: " + name.toStdString());
}

// Builds the object list anew from the plan, so the answer follows whatever the plan includes. An
// object it leaves out gives 0, the null reference.
qint32 writtenExportRef(const MapPlan &plan, const QByteArray &objectName)
{
    const QList<Object> objects = objectsOf(plan);
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (objects[i].name == objectName)
            return qint32(i + 1);
    }
    return 0;
}

// The first byte holds the sign, a continue bit and 6 bits; later ones hold 7 bits and a continue
// bit. So -1 is 81, and 300 is 6C 04 (0x2C with the continue bit, then 300 >> 6 = 4). Five bytes
// hold 35 bits of magnitude, and higher bits are lost.
QByteArray compactIndex(qint64 value)
{
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(-value) : quint64(value);
    QByteArray bytes(1, char((negative ? 0x80 : 0) | (magnitude & 0x3f)));
    magnitude >>= 6;
    if (magnitude == 0)
        return bytes;
    bytes[0] = char(bytes[0] | 0x40);
    for (int i = 0; i < 3; ++i) {
        const bool more = (magnitude >> 7) != 0;
        bytes += char((magnitude & 0x7f) | (more && i < 3 ? 0x80 : 0));
        magnitude >>= 7;
        if (!more)
            return bytes;
    }
    return bytes + char(magnitude & 0xff); // the fifth byte keeps all 8 bits
}

// A struct property made this way is always labelled a Vector, whatever its bytes are.
QByteArray propertyTag(qint32 nameIndex, int type, const QByteArray &value, int arrayIndex)
{
    return tag(nameIndex, type, value, arrayIndex, writtenNameIndex("Vector"));
}

QByteArray int32Bytes(qint32 value)
{
    return uint32Bytes(quint32(value));
}

WrittenPackage writeMapPackage(const MapPlan &plan)
{
    WrittenPackage package;

    QList<QByteArray> names;
    for (const char *fixed : kFixedNames)
        names.append(fixed);
    names += plan.extraNames;
    QHash<QByteArray, qint32> nameIndex;
    // Filled from the back so that a repeated name keeps its first index, the one writtenNameIndex
    // finds for the fixed names.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        nameIndex[names[i]] = qint32(i);
    const auto nameOf = [&](const QByteArray &text) {
        const auto found = nameIndex.constFind(text);
        if (found != nameIndex.constEnd())
            return *found;
        names.append(text);
        return nameIndex[text] = qint32(names.size() - 1);
    };
    // Resolved before the name table is written, because nameOf may still append names to the
    // list.
    QList<std::array<qint32, 3>> extraImports; // class package, class and object names
    for (const ImportEntry &entry : plan.imports)
        extraImports.append({nameOf(entry.classPackage), nameOf(entry.className), nameOf(entry.objectName)});
    QByteArray nameTable;
    QList<qint64> nameEntries;
    for (const QByteArray &entry : names) {
        nameEntries.append(nameTable.size());
        // From version 64 a compact length that counts the NUL precedes each name; older packages
        // rely on the NUL alone.
        if (plan.version >= 64)
            nameTable += compactIndex(entry.size() + 1);
        nameTable += entry + '\0' + uint32Bytes(0x00070010);
    }

    struct Import {
        const char *classPackage, *className;
        qint32 outer;
        const char *object;
    };
    // The order must match the class reference constants at the top; the assertion below checks
    // only the number of entries.
    const Import importList[] = {{"Core", "Package", 0, "Engine"},
                                 {"Core", "Class", kEnginePackage, "LevelInfo"},
                                 {"Core", "Class", kEnginePackage, "LevelSummary"},
                                 {"Core", "Class", kEnginePackage, "Texture"},
                                 {"Core", "Class", kEnginePackage, "Palette"},
                                 {"Core", "Class", kEnginePackage, "Model"}};
    QByteArray importTable;
    QList<qint64> importEntries;
    for (const Import &entry : importList) {
        importEntries.append(importTable.size());
        importTable += compactIndex(name(entry.classPackage)) + compactIndex(name(entry.className)) +
                       int32Bytes(entry.outer) + compactIndex(name(entry.object));
    }
    static_assert(std::size(importList) == size_t(kWrittenImports));
    // The plan's imports follow the six fixed ones, so the first of them is reference -7.
    for (qsizetype i = 0; i < plan.imports.size(); ++i) {
        importEntries.append(importTable.size());
        importTable += compactIndex(extraImports[i][0]) + compactIndex(extraImports[i][1]) +
                       int32Bytes(plan.imports[i].outer) + compactIndex(extraImports[i][2]);
    }

    const QList<Object> objects = objectsOf(plan);
    const QList<QByteArray> heritage = plan.olderGuids + QList<QByteArray>{plan.guid};
    // The common part is 36 bytes: tag 4, versions 4, flags 4 and six numbers of 4. Version 68
    // adds a GUID and three numbers, 64 in all; older headers add 8 and 16 for each GUID, so 60
    // with one.
    const qint64 headerSize = plan.version >= 68 ? 36 + 16 + 4 + 8 : 36 + 8 + 16 * heritage.size();
    QByteArray objectData;
    QByteArray exportTable;
    QList<qint64> exportEntries;
    QMap<Section, qint64> at;
    // Objects and the export table depend on where each other lie: lay out until nothing moves.
    for (int pass = 0; pass < 8; ++pass) {
        // Sections lie end to end in the plan's order, placed by the sizes the previous pass left;
        // in the first pass the objects and exports still count as empty.
        qint64 next = headerSize;
        QMap<Section, qint64> placed;
        for (const Section section : plan.layout) {
            placed[section] = next;
            next += section == Section::Names     ? nameTable.size()
                    : section == Section::Imports ? importTable.size()
                    : section == Section::Exports ? exportTable.size()
                                                  : objectData.size();
        }
        QByteArray newObjects;
        QByteArray newExports;
        package.objects.clear();
        exportEntries.clear();
        for (const Object &object : objects) {
            // Handed to the object's writer, because the texture stores absolute offsets inside
            // its own bytes.
            const qint64 offset = placed[Section::Objects] + newObjects.size();
            const QByteArray bytes = objectBytes(plan, object.name, offset);
            newObjects += bytes;
            package.objects.append({object.name, offset, bytes.size()});
            exportEntries.append(newExports.size());
            // Size and offset are compact, so an entry's length depends on where its object lies:
            // an offset of 8191 takes two bytes and 8192 three, which can move the sections behind
            // the table.
            newExports += compactIndex(object.classRef) + compactIndex(0) + int32Bytes(object.outer) +
                          compactIndex(name(object.name.constData())) + uint32Bytes(object.flags) +
                          compactIndex(bytes.size()) + compactIndex(offset);
        }
        // Unchanged sizes mean that the section starts used in this pass still hold, so the
        // offsets written from them are final.
        const bool settled =
            newObjects.size() == objectData.size() && newExports.size() == exportTable.size();
        objectData = newObjects;
        exportTable = newExports;
        at = placed;
        if (settled && pass > 0)
            break;
    }

    QByteArray &bytes = package.bytes;
    bytes +=
        uint32Bytes(kPackageTag) + uint16Bytes(quint16(plan.version)) + uint16Bytes(quint16(plan.licensee));
    bytes += uint32Bytes(1);
    // The header names the tables in a fixed order, names, exports, imports, each as a count and
    // an offset, however the plan's layout arranges them.
    bytes += int32Bytes(qint32(names.size())) + int32Bytes(qint32(at[Section::Names]));
    bytes += int32Bytes(qint32(objects.size())) + int32Bytes(qint32(at[Section::Exports]));
    bytes +=
        int32Bytes(qint32(kWrittenImports + plan.imports.size())) + int32Bytes(qint32(at[Section::Imports]));
    if (plan.version >= 68) {
        package.guid = bytes.size();
        bytes +=
            plan.guid + int32Bytes(1) + int32Bytes(qint32(objects.size())) + int32Bytes(qint32(names.size()));
    } else {
        // The heritage table right after the header, the package's own GUID last.
        bytes += int32Bytes(plan.heritageCount.value_or(qint32(heritage.size())));
        // The plan may state another count or offset, but the table itself always follows at 36 +
        // 8 = 44.
        bytes += int32Bytes(plan.heritageOffset.value_or(44));
        for (const QByteArray &entry : heritage) {
            package.guid = bytes.size();
            bytes += entry;
        }
    }
    // The section offsets were counted from `headerSize`, so a GUID of another length would shift
    // all that follows; this stops instead of writing such a file.
    if (bytes.size() != headerSize)
        throw std::invalid_argument("a GUID is 16 bytes");
    // Has to walk the layout just as the placing loop did, or the offsets in the header would
    // point at the wrong sections.
    for (const Section section : plan.layout) {
        bytes += section == Section::Names     ? nameTable
                 : section == Section::Imports ? importTable
                 : section == Section::Exports ? exportTable
                                               : objectData;
    }

    package.nameTable = at[Section::Names];
    package.importTable = at[Section::Imports];
    package.exportTable = at[Section::Exports];
    // Entry positions were noted relative to their table while it was built; only now is the
    // table's place known, which turns them into file offsets.
    for (const qint64 entry : nameEntries)
        package.names.append(package.nameTable + entry);
    for (const qint64 entry : importEntries)
        package.imports.append(package.importTable + entry);
    for (const qint64 entry : exportEntries)
        package.exports.append(package.exportTable + entry);
    return package;
}

QByteArray titledMap(const QByteArray &title, const QList<QByteArray> &packages)
{
    MapPlan plan;
    plan.title = title;
    // The packages become imports after the writer's own, in the order given.
    for (const QByteArray &package : packages)
        plan.imports.append(packageImport(package));
    return writeMapPackage(plan).bytes;
}

} // namespace vx::test
