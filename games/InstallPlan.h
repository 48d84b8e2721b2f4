#pragma once

#include "Game.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Installing what players download (a map pack, a .umod installer, bare packages): which folder of
// the game each file of one download lands in, or why it is refused. Only the decision: the caller
// lists the entries, checks what is on disk and writes; nothing here touches the file system
// beyond what GameFolders answers from its listings.
namespace vx {

class GameFolders;

/// More files than any map pack or installer holds; a download listing more is refused whole.
inline constexpr qint64 kMaxInstallEntries = 10000;
/// No game file comes near this; a larger entry is refused with the whole download.
inline constexpr qint64 kMaxInstallEntryBytes = qint64(1) << 30;
/// Packages compress well, but not this well: beyond it the download is a bomb.
inline constexpr qint64 kMaxInstallExpansion = 100;

/// One entry of a download as its archive lists it.
struct InstallEntry {
    enum class Kind { File, Folder, Link, Device, Other };
    /// As the archive stores it, with '/' or '\\' between folders; only its last component names the file.
    QString name;
    qint64 size = 0;
    Kind kind = Kind::File;
    /// For a map: the packages it imports, so that a map of one game is not put into the other.
    QStringList imports;
    /// It comes from a .umod, whose System folder is the game's own.
    bool fromUmod = false;
};

/// What becomes of one entry.
struct InstallDecision {
    /// Ignore: nothing to say about it (a folder, an installer's own manifest), so no line is shown.
    enum class Action { Install, Refuse, Ignore };
    QString name; ///< the entry's name as the archive stores it
    Action action = Action::Ignore;
    QString destination; ///< for Install: the absolute path of the file to write
    QString reason;      ///< for Refuse: why, in a few words

    friend bool operator==(const InstallDecision &, const InstallDecision &) = default;
};

/// What the caller knows of the download as a whole, for the limits that guard the disk.
struct InstallLimits {
    qint64 archiveSize = 0; ///< the downloaded file's own size; 0 when unknown (no ratio check)
    qint64 freeBytes = -1;  ///< free space where the game lies; negative when unknown
};

/// The decisions for one download.
struct InstallPlan {
    /// Why the whole download is refused (too many files, too large, a bomb, no room); then no
    /// entry is decided and `decisions` is empty. Empty when each entry was decided.
    QString refusal;
    /// One per entry, in the archive's order.
    QList<InstallDecision> decisions;

    bool refused() const { return !refusal.isEmpty(); }
};

/// Decides where each entry of the download `archiveName` goes in `game` whose folders are
/// `folders`: packages by kind to GameFolders::keepFolder, else the root's Maps, Textures, Sounds,
/// Music or System; a map's .txt beside the map; other readmes to the root's Help/<archive name>;
/// an installer's System files to System. Programs, links, unknown files, hostile names, maps
/// needing the other game and a second file for the same place are refused. The limits are
/// checked first, over every entry, so that nothing of a hostile download is ever written.
InstallPlan planInstall(const QString &archiveName, const QList<InstallEntry> &entries,
                        const GameFolders &folders, Game game, const InstallLimits &limits = {});

/// The game a download is for when nobody said: Tournament when a map in it imports Botpack (it
/// cannot load in Unreal), else Unreal; nullopt when it lists no file at all, so nothing tells.
std::optional<Game> gameForEntries(const QList<InstallEntry> &entries);

/// Whether a map needs Tournament's own package, so that Unreal cannot load it.
bool needsTournament(const InstallEntry &entry);

} // namespace vx
