#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vx {

class ByteSource;

/// What a map package says of its map, as the games' menus show it. Every text is the stored
/// text, byte for byte decoded as Latin-1; a text the map does not have (or has empty) is nullopt.
struct MapSummary {
    std::optional<QString> title;
    std::optional<QString> author;
    /// Free text, such as "4-10".
    std::optional<QString> idealPlayers;
    /// The screenshot at its own size, opaque; null when the map has none or it was not asked for.
    QImage screenshot;
    /// The packages the map needs, when asked for (see readPackageNeeds).
    QStringList needs;
    /// The package's GUID as the download cache names it, when asked for and the map has one.
    std::optional<QString> guid;

    /// True when a tip has nothing to show: the needs and the GUID are not shown.
    bool isEmpty() const { return !title && !author && !idealPlayers && screenshot.isNull(); }
    bool operator==(const MapSummary &other) const = default;
};

/// The largest screenshot side read; larger pictures count as none.
inline constexpr int kMaxScreenshotSide = 1024;

/// A package this small is fetched whole in one read by readMapSummary and readPackageNeeds.
inline constexpr qint64 kPackageHeadBytes = qint64(16) << 10;
/// Of a larger package they fetch only this much of its start at once (its header and the start
/// of a table): its tables and objects lie far apart, and the bytes between are mostly never needed.
inline constexpr qint64 kLargePackageHeadBytes = qint64(4) << 10;

/// Which parts of a map readMapSummary reads besides its texts.
struct MapReadParts {
    /// The screenshot's pixels, the expensive part: without them the texture is never decoded, and
    /// none of its bytes is read beyond the package's start (see kPackageHeadBytes).
    bool screenshot = true;
    /// The packages the map needs.
    bool needs = false;
    /// The package GUID.
    bool guid = false;
};

/// Reads a map package's title, author, ideal player count and the parts asked for with a few
/// positioned reads (the package's start at once, then only the tables and the objects needed
/// beyond it, never the whole file). `ownName` is
/// the map's package name (its file name without extension), left out of its needs. Nullopt when
/// the bytes are not a map package (the error "not a map package") or could not be read (the
/// system's reason); a damaged part gives no information but never a fault, and the work and
/// memory spent are bounded whatever the bytes say.
std::optional<MapSummary> readMapSummary(ByteSource &source, QString *error = nullptr,
                                         MapReadParts parts = {}, QStringView ownName = {});

/// The packages any package (a map, textures, sounds...) needs to load: its imports of class
/// Core.Package that stand at the top (no outer), by name, in table order, each once whatever its
/// case (the first spelling kept), without `ownName` (compared without regard to case) and
/// without empty names. Reads the package's start, then only the names and the imports beyond it. Nullopt
/// when the bytes are not a package ("not a package") or could not be read (the system's reason).
std::optional<QStringList> readPackageNeeds(ByteSource &source, QStringView ownName,
                                            QString *error = nullptr);

/// A package's GUID, as the engine's download cache writes it: four little-endian 32-bit numbers
/// as 32 upper-case hex digits. From version 68 on it follows the header's table counts; before,
/// it is the last entry of the heritage table. Reads the header and at most one heritage entry.
/// Nullopt when the bytes are not a package ("not a package"), could not be read (the system's
/// reason), or an old package has no heritage entry within the file ("no package GUID").
std::optional<QString> readPackageGuid(ByteSource &source, QString *error = nullptr);

} // namespace vx

Q_DECLARE_METATYPE(vx::MapSummary)
