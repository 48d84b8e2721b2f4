#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx::test {

/// Builds game installs and Wine prefixes below one folder, laid out as the games' installers,
/// Wine and Lutris lay them out. Every path it takes is relative to that folder; each call returns
/// the full path of what it made.
class GameTree {
public:
    explicit GameTree(QString root) : m_root(std::move(root)) {}

    QString root() const { return m_root; }
    QString at(const QString &relative) const;

    /// A Wine prefix as wine makes it: drive_c, dosdevices/c: a link to ../drive_c and, unless
    /// told otherwise, the registry file that marks a prefix.
    QString winePrefix(const QString &relative, bool withRegistry = true) const;
    /// An ordinary file holding `bytes`, its folders made.
    QString file(const QString &relative, const QByteArray &bytes = "MZ") const;
    /// An executable script that does nothing.
    QString executable(const QString &relative) const;
    /// Files for each name: a Windows program plain (any file will do), the rest executable.
    void install(const QStringList &relatives) const;
    QString folder(const QString &relative) const;
    QString link(const QString &relative, const QString &target) const;
    /// A copy of the stand-in program (tests/standin), executable: a game or a wine that records
    /// how it was started.
    QString standIn(const QString &relative) const;
    /// A Lutris game configuration as Lutris writes it: the game's `prefix:` (a full path, or one
    /// starting with "~") and, unless empty, the `wine:` `version:` it runs with, each written
    /// single-quoted as it is.
    QString lutrisGame(const QString &relative, const QString &prefix, const QString &wineVersion = {}) const;

    /// A game's ini file as the games write it: a `[Core.System]` section with a `Paths=` line for
    /// each of `paths` (the key repeated, in that order), then `extra` as it is.
    QString gameIni(const QString &relative, const QStringList &paths, const QByteArray &extra = {}) const;
    /// A native Tournament as the community installer lays it out, with its executable
    /// System64/ut-bin-amd64, the folders Maps, Textures, Sounds, Music and System, and, unless
    /// `paths` is empty, System/UnrealTournament.ini listing them. Returns the executable.
    QString nativeTournament(const QString &relative, const QStringList &paths) const;
    /// The per-user folder of a native build (such as ".utpg" in a home folder): its System and
    /// Maps folders and, unless `paths` is empty, `iniName` in its System folder listing them.
    QString userFolder(const QString &relative, const QStringList &paths = {},
                       const QString &iniName = QStringLiteral("UnrealTournament.ini")) const;

    /// A file of the download cache: the package `name` (a plain name, or anything a damaged
    /// cache.ini may say) stored as GUID.uxx.
    struct CachedFile {
        QByteArray guid;
        QByteArray name;
        std::optional<QByteArray> bytes; ///< none: only the index names it
    };
    /// A download cache as the games keep it, in the folder `relative` (such as "Cache"): cache.ini
    /// with a `[Cache]` line GUID=NAME for each file, and GUID.uxx holding each file's bytes.
    QString downloadCache(const QString &relative, const QList<CachedFile> &files) const;

private:
    QString m_root;
};

/// The package folders of a Tournament ini file, in the game's own order.
QStringList standardPackagePaths();

/// A Wine prefix at a full path (see GameTree::winePrefix), such as the sandbox's $WINEPREFIX.
QString makeWinePrefix(const QString &prefix, bool withRegistry = true);

/// The sandbox's own default prefix, made when it is not there yet.
QString defaultWinePrefix();

} // namespace vx::test
