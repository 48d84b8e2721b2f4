#pragma once

#include "Game.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

// The folders a game loads packages from, as its own ini file lists them, and its download cache:
// which maps it can load and which of the packages a map needs it has. Every folder is listed
// once; the questions are answered from what the listings gave.
namespace vx {

/// One place a game loads packages from: a `Paths=` entry of its ini file, found on disk.
struct PackageFolder {
    QString entry;   ///< as the ini file writes it, such as "../Maps/*.unr"
    QString folder;  ///< the local folder: absolute, "." and ".." gone, no trailing "/", links kept
    QString pattern; ///< the file names it takes, such as "*.unr"
    /// Lies inside the game's root or the per-user folder, so that files may be kept there; false
    /// for an entry that is absolute or climbs out (read all the same).
    bool inside = false;
    bool readable = false; ///< the folder could be listed
    /// Without an ini file, the install's own System, Textures, Sounds and Music: looked in only
    /// for what a map needs, never for maps or files to keep.
    bool presenceOnly = false;
};

/// A package of the download cache: the file `Cache/GUID.uxx` is the package `name`.
struct CachedPackage {
    QString guid; ///< the cache key: 32 hexadecimal digits, as cache.ini writes them
    QString name; ///< the real file name, such as "DM-Morbias][.unr"; a plain name, never a path
    QString file; ///< the cached file's local path
};

/// A map a game can load.
struct GameMap {
    QString name;            ///< the file name; a downloaded map's real name
    QString file;            ///< the local path of the file the game loads
    QString folder;          ///< the folder `file` lies in (the cache's for a downloaded map)
    bool downloaded = false; ///< it lies in the download cache
    QString guid;            ///< a downloaded map's cache key, else empty

    friend bool operator==(const GameMap &, const GameMap &) = default;
};

/// One line of the download cache's index, `GUID=Name.ext` in its `[Cache]` section.
struct CacheIndexEntry {
    QString guid;
    QString name;

    friend bool operator==(const CacheIndexEntry &, const CacheIndexEntry &) = default;
};

/// The entries of a cache.ini text that may be used: a key of 32 hexadecimal digits and a plain
/// file name (isPlainCacheName); each key once, the first kept. Any bytes are read without fault.
QList<CacheIndexEntry> readCacheIndex(QByteArrayView text);

/// A file name that may be joined to a folder: not empty, at most 255 bytes, no "/", "\\" or ":",
/// no "..", no control character, not hidden. Names in the cache's index that are not are ignored.
bool isPlainCacheName(QStringView name);

/// The game an install is: by its executable's name (ut-bin..., UnrealTournament.exe: Tournament;
/// unreal-bin..., UnrealLinux.bin, Unreal.exe: Unreal), else by the ini file in its System folder.
Game gameOf(const GameInstall &install);

/// The install whose folder tree `root` is (a local folder holding a System folder): the native
/// executable found there as the search for installed games knows the layouts, else the Windows
/// one, else a Windows build named by the ini file found there.
GameInstall gameInstallAt(const QString &root);

/// The root of the game folder tree a local file lies in: the folder above the file's folder when
/// it holds a folder named System in any case (an absolute path, "." and ".." gone); else empty.
QString gameTreeOf(const QString &localFile);

/// The largest ini or cache.ini read; a larger one counts as none.
inline constexpr qint64 kMaxGameIniBytes = 1 << 20;

/// A game's package folders and download cache, read once.
class GameFolders {
public:
    /// Reads the folders of `install` (its ini file, its per-user folder under `home` for a native
    /// build) and lists each once; `game` as gameOf when not given. Never fails: what cannot be
    /// read counts as empty, and a damaged ini file is noted in problems().
    static GameFolders read(const GameInstall &install, const QString &home, std::optional<Game> game = {});

    GameFolders();
    ~GameFolders();
    GameFolders(GameFolders &&) noexcept;
    GameFolders &operator=(GameFolders &&) noexcept;

    /// The game the folders were read for.
    Game game() const;
    /// Whether the executable is a native build (which has a per-user folder).
    bool nativeBuild() const;
    /// The game's root as a local folder, without a trailing "/".
    QString root() const;
    /// The ini file read; empty when none was. Without one, or when it has no `Paths=`, the
    /// classic maps folder (the root's Maps, *.unr) is the one package folder, and the install's
    /// other folders answer only what a map needs (PackageFolder::presenceOnly).
    QString iniFile() const;
    /// The per-user folder of a native build (~/.utpg, ~/.Unreal) when it exists, else empty.
    QString userFolder() const;
    /// The package folders in the order the game looks in them.
    const QList<PackageFolder> &folders() const;
    /// True when at least one package folder could be listed.
    bool anyReadableFolder() const;
    /// The download cache's packages whose file is there, the per-user cache first.
    const QList<CachedPackage> &cache() const;
    /// The maps the game loads, sorted by name without regard to case, then by bytes: each name
    /// once, from the first folder that holds it, then the downloaded maps no folder holds.
    const QList<GameMap> &maps() const;
    /// The same, handed over: maps() is empty afterwards (for a caller that keeps its own rows).
    QList<GameMap> takeMaps();
    /// Whether the game finds the package `name` (no extension) in a folder or in the cache.
    bool isPresent(QStringView name) const;
    /// Whether a package folder holds the package `name`.
    bool inFolders(QStringView name) const;
    /// The file a package folder holds for the package `name`; empty when none does.
    QString folderFile(QStringView name) const;
    /// The first cached package whose real name without extension is `name`; null when none.
    const CachedPackage *cachedPackage(QStringView name) const;
    /// The cached package with the real file name `fileName` (any case); null when none.
    const CachedPackage *cachedFile(QStringView fileName) const;
    /// The packages of `needs` the game does not find, sorted without regard to case.
    QStringList missing(const QStringList &needs) const;
    /// The name of the file a listed folder holds as `fileName` in any case; empty when none.
    QString listedName(const QString &folder, QStringView fileName) const;
    /// The folder a file of this name is kept in: the first package folder inside the game that
    /// takes the name and exists (a .int goes where its .u goes); empty when none does (the keeper
    /// then takes the root's Maps, Textures, Sounds, Music or System).
    QString keepFolder(QStringView fileName) const;
    /// What could not be read and was taken as none, one line each (an ini file too large or not
    /// text).
    const QStringList &problems() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// A file name without its last extension ("DM-Deck16" of "DM-Deck16.unr").
QStringView packageBaseName(QStringView name);
/// The last extension of a file name, in lower case, without the dot; empty when it has none.
QString packageExtension(QStringView name);
/// The root's folder for a kind of package, where the games' own ini files put it: Maps,
/// Textures, Sounds, Music or System by the extension ("unr"...); empty for other kinds.
QString stockPackageFolder(const QString &extension);

/// Needed packages sorted without regard to case, then as text.
void sortPackageNames(QStringList &names);

} // namespace vx
