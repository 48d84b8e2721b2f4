#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRgb>

#include <optional>

// Writes small but valid map packages the way the editors save them, for the reader's tests, its
// fuzz target and its benchmark: a header, the name, import and export tables, a LevelInfo (with
// its state frame), a LevelSummary, a P8 screenshot texture with its palette, and some padding.
namespace vx::test {

/// A P8 picture: one palette index a pixel.
struct P8Picture {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    /// Up to 256 colours, stored as red, green, blue and alpha.
    QList<QRgb> palette;

    /// What a reader should make of it: opaque, black where an index has no colour.
    QImage toImage() const;
    /// A picture whose every pixel and colour differ from their neighbours.
    static P8Picture pattern(int width, int height);
};

/// An import table entry, its names as text. The outer is an object reference: 0 none, -1 the
/// first import (the writer's own come first: see kWrittenImports).
struct ImportEntry {
    QByteArray classPackage = "Core";
    QByteArray className = "Package";
    qint32 outer = 0;
    QByteArray objectName;
};

/// How many imports every written package starts with: Core.Package Engine, then the classes of
/// its objects inside it. The first of a plan's own imports is reference -(kWrittenImports + 1).
inline constexpr qint32 kWrittenImports = 6;

/// A package import (a package the package needs when `outer` is 0, a group inside one else).
ImportEntry packageImport(const QByteArray &name, qint32 outer = 0);
/// A class import, such as Texture "Wall" in the package or group `outer`.
ImportEntry objectImport(const QByteArray &className, const QByteArray &name, qint32 outer);

/// Where the sections go, in file order.
enum class Section { Names, Imports, Exports, Objects };

/// What to write: the texts and the screenshot, the shape of the package, and any damage.
struct MapPlan {
    int version = 69;
    int licensee = 0;
    /// Texts as stored, without their closing NUL.
    std::optional<QByteArray> title;
    std::optional<QByteArray> author;
    std::optional<QByteArray> idealPlayers;
    /// A LevelSummary export holding the texts, as the Tournament editor saves.
    bool levelSummary = true;
    /// The texts in the LevelInfo as well (the only place in an Unreal map).
    bool levelInfoTexts = true;
    /// Texts as the oldest fixed-length strings instead of counted ones.
    bool fixedStrings = false;
    /// The LevelInfo saved with its script state.
    bool stateFrame = true;
    std::optional<P8Picture> screenshot;
    /// The LevelInfo's Screenshot property names the texture; without it only its name does.
    bool screenshotReferenced = true;
    /// A texture format property (P8 is 0 and also the default when there is none).
    std::optional<int> textureFormat;
    /// Further mip levels after the first, each half the size.
    int extraMips = 1;
    /// More names, such as ones longer than the engine's 63 characters.
    QList<QByteArray> extraNames;
    /// The bytes of an extra object, to make the package as large as wanted.
    qint64 padding = 0;
    QList<Section> layout = {Section::Names, Section::Imports, Section::Objects, Section::Exports};
    /// Imports after the writer's own; their names join the name table.
    QList<ImportEntry> imports;
    /// The package GUID as stored: 16 bytes, four little-endian 32-bit numbers.
    QByteArray guid = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    /// Before version 68, the heritage table right after the header holds these, then `guid`.
    QList<QByteArray> olderGuids;

    // Damage, for the hostile cases.
    std::optional<qint32> screenshotRef;
    std::optional<qint32> paletteRef;
    std::optional<qint32> textureOuter;
    /// The first mip level's stored pixel count and size instead of the picture's own.
    std::optional<qint64> mipCount;
    std::optional<qint32> mipWidth;
    std::optional<qint32> mipHeight;
    /// Raw bytes put before the tags of an object (by its object name), such as hand-made tags.
    QMap<QByteArray, QByteArray> rawTags;
    /// The header's heritage count and offset (before version 68) instead of the written ones.
    std::optional<qint32> heritageCount;
    std::optional<qint32> heritageOffset;
};

/// A written package and where its parts lie.
struct WrittenPackage {
    struct Object {
        QByteArray name;
        qint64 offset = 0;
        qint64 size = 0;
    };

    QByteArray bytes;
    qint64 nameTable = 0;
    qint64 importTable = 0;
    qint64 exportTable = 0;
    /// Where each table entry starts.
    QList<qint64> names;
    QList<qint64> imports;
    /// Where the GUID the header names lies (the last heritage entry before version 68).
    qint64 guid = 0;
    QList<qint64> exports;
    /// The objects in export order.
    QList<Object> objects;

    const Object *object(const QByteArray &name) const;
    /// Every place a section or an entry starts, and the end, in order.
    QList<qint64> boundaries() const;
};

/// A Tournament map with everything: "Facing Worlds" by "Cedric 'Inoxx' Fiorentino" for "4-10"
/// players, with a 16 x 8 screenshot.
MapPlan sampleMapPlan();

WrittenPackage writeMapPackage(const MapPlan &plan);

/// A small map with a title, needing `packages` besides the writer's own Engine.
QByteArray titledMap(const QByteArray &title, const QList<QByteArray> &packages = {});

/// The index of a name in every written package's name table (the fixed names come first).
qint32 writtenNameIndex(const QByteArray &name);
/// The export reference (1-based) of an object in a package written from `plan`.
qint32 writtenExportRef(const MapPlan &plan, const QByteArray &objectName);

/// A compact index; values beyond 32 bits make the 5-byte forms a reader must refuse.
QByteArray compactIndex(qint64 value);
/// A property tag and its value; `type` is the tag's raw type (13 counted string, 5 object...).
QByteArray propertyTag(qint32 nameIndex, int type, const QByteArray &value, int arrayIndex = 0);
QByteArray int32Bytes(qint32 value);

} // namespace vx::test
