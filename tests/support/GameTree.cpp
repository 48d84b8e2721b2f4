/*
 * Lays out game installs, Wine prefixes, a Lutris configuration and download caches on disk for
 * tests to work on. Paths are resolved below one root folder, and the builders hand back the full
 * path so that a test can pass it straight on. The larger layouts are put together from the
 * smaller file, folder and ini writers. The root string is the only state kept; everything else is
 * on the disk, so later calls add to what earlier ones made.
 */
#include "GameTree.h"

#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vx::test {

namespace {

// Mode 0755: all may read and run the file, and the owner may still rewrite it.
constexpr auto kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

QString makeWinePrefix(const QString &prefix, bool withRegistry)
{
    QDir().mkpath(prefix + QStringLiteral("/drive_c"));
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    const QString driveC = prefix + QStringLiteral("/dosdevices/c:");
    // Looks at the link itself and not at its target, so a second call on the same prefix leaves
    // the existing link alone.
    if (!QFileInfo(driveC).isSymLink())
        QFile::link(QStringLiteral("../drive_c"), driveC);
    if (withRegistry)
        writeFile(prefix + QStringLiteral("/system.reg"), "WINE REGISTRY Version 2\n");
    return prefix;
}

QString defaultWinePrefix()
{
    // WINEPREFIX must be set by now: with an empty value the folders would be asked for at the
    // root of the file system.
    return makeWinePrefix(qEnvironmentVariable("WINEPREFIX"));
}

QString GameTree::at(const QString &relative) const
{
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

QString GameTree::winePrefix(const QString &relative, bool withRegistry) const
{
    return makeWinePrefix(at(relative), withRegistry);
}

QString GameTree::file(const QString &relative, const QByteArray &bytes) const
{
    writeFile(at(relative), bytes);
    return at(relative);
}

QString GameTree::executable(const QString &relative) const
{
    writeFile(at(relative), "#!/bin/sh\n");
    QFile::setPermissions(at(relative), kExecutable);
    return at(relative);
}

void GameTree::install(const QStringList &relatives) const
{
    for (const QString &relative : relatives) {
        // Windows programs get the default bytes and no execute permission; the ending is matched
        // in either case, so "Setup.EXE" counts too.
        if (relative.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            file(relative);
        else
            executable(relative);
    }
}

QString GameTree::folder(const QString &relative) const
{
    QDir().mkpath(at(relative));
    return at(relative);
}

QString GameTree::link(const QString &relative, const QString &target) const
{
    QDir().mkpath(QFileInfo(at(relative)).absolutePath());
    // The target is stored as given, so a relative one is resolved from the folder that holds the
    // link.
    QFile::link(target, at(relative));
    return at(relative);
}

QString GameTree::standIn(const QString &relative) const
{
    QDir().mkpath(QFileInfo(at(relative)).absolutePath());
    // QFile::copy refuses to overwrite, so an earlier file at this path has to go first.
    QFile::remove(at(relative));
    QFile::copy(QStringLiteral(VXP_STANDIN), at(relative));
    QFile::setPermissions(at(relative), kExecutable);
    return at(relative);
}

QString GameTree::lutrisGame(const QString &relative, const QString &prefix, const QString &wineVersion) const
{
    const auto quoted = [](QString value) {
        // Inside single quotes YAML escapes a quote by doubling it: it's becomes 'it''s'.
        return "'" + value.replace(QLatin1Char('\''), QStringLiteral("''")).toUtf8() + "'";
    };
    QByteArray yaml =
        "game:\n  exe: drive_c/UnrealTournament/System/UnrealTournament.exe\n  prefix: " + quoted(prefix) +
        "\ngame_slug: unreal-tournament\nname: Unreal Tournament\nrunner: wine\n"
        "system: {}\n";
    if (!wineVersion.isEmpty())
        yaml += "wine:\n  version: " + quoted(wineVersion) + "\n";
    return file(relative, yaml);
}

QStringList standardPackagePaths()
{
    return {QStringLiteral("../System/*.u"), QStringLiteral("../Maps/*.unr"),
            QStringLiteral("../Textures/*.utx"), QStringLiteral("../Sounds/*.uax"),
            QStringLiteral("../Music/*.umx")};
}

QString GameTree::gameIni(const QString &relative, const QStringList &paths, const QByteArray &extra) const
{
    QByteArray text =
        "[URL]\r\nProtocol=unreal\r\nMap=Index.unr\r\n\r\n[Core.System]\r\nPurgeCacheDays=30\r\n"
        "SavePath=../Save\r\nCachePath=../Cache\r\nCacheExt=.uxx\r\n";
    for (const QString &path : paths)
        text += "Paths=" + path.toUtf8() + "\r\n";
    text += "Suppress=DevLoad\r\n\r\n[Engine.Engine]\r\nGameRenderDevice=OpenGLDrv.OpenGLRenderDevice\r\n";
    // `extra` lands right after the [Engine.Engine] keys, so lines in it that come before a
    // section header of its own belong to that section.
    return file(relative, text + extra);
}

QString GameTree::nativeTournament(const QString &relative, const QStringList &paths) const
{
    // An empty `relative` means the tree's own root, and then no slash may be put in front of the
    // names.
    const QString root = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    // The loop variable hides the method of the same name, hence the `this->`.
    for (const char *folder : {"Maps", "Textures", "Sounds", "Music", "System"})
        this->folder(root + QLatin1String(folder));
    if (!paths.isEmpty())
        gameIni(root + QStringLiteral("System/UnrealTournament.ini"), paths);
    return executable(root + QStringLiteral("System64/ut-bin-amd64"));
}

QString GameTree::userFolder(const QString &relative, const QStringList &paths, const QString &iniName) const
{
    folder(relative + QStringLiteral("/System"));
    folder(relative + QStringLiteral("/Maps"));
    if (!paths.isEmpty())
        gameIni(relative + QStringLiteral("/System/") + iniName, paths);
    return at(relative);
}

QString GameTree::downloadCache(const QString &relative, const QList<CachedFile> &files) const
{
    QByteArray index = "[Cache]\r\n";
    for (const CachedFile &cached : files) {
        index += cached.guid + '=' + cached.name + "\r\n";
        if (cached.bytes)
            file(relative + QLatin1Char('/') + QString::fromLatin1(cached.guid) + QStringLiteral(".uxx"),
                 *cached.bytes);
    }
    return file(relative + QStringLiteral("/cache.ini"), index);
}

} // namespace vx::test
