#include "InstallPlan.h"

#include "GameFolders.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

namespace vx {

namespace {

using Action = InstallDecision::Action;
using Kind = InstallEntry::Kind;

const QString kUnsafeName = QStringLiteral("unsafe name");
const QString kNotGameFile = QStringLiteral("not a game file");
const QString kProgram = QStringLiteral("a program, not installed");

// Readmes and other texts a pack brings along: kept for the player, never loaded by the game.
bool isDocument(const QString &extension)
{
    static const QSet<QString> documents = {
        QStringLiteral("txt"), QStringLiteral("md"),  QStringLiteral("htm"), QStringLiteral("html"),
        QStringLiteral("rtf"), QStringLiteral("pdf"), QStringLiteral("nfo"),
    };
    return documents.contains(extension);
}

// What runs when opened or loaded: never put into the game, whatever folder it came in.
bool isProgram(QStringView fileName)
{
    static const QSet<QString> programs = {
        QStringLiteral("exe"), QStringLiteral("dll"),  QStringLiteral("so"),       QStringLiteral("dylib"),
        QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("csh"),      QStringLiteral("ksh"),
        QStringLiteral("zsh"), QStringLiteral("bat"),  QStringLiteral("cmd"),      QStringLiteral("com"),
        QStringLiteral("bin"), QStringLiteral("run"),  QStringLiteral("py"),       QStringLiteral("pyw"),
        QStringLiteral("pl"),  QStringLiteral("rb"),   QStringLiteral("php"),      QStringLiteral("lua"),
        QStringLiteral("js"),  QStringLiteral("jse"),  QStringLiteral("vbs"),      QStringLiteral("vbe"),
        QStringLiteral("wsf"), QStringLiteral("wsh"),  QStringLiteral("ps1"),      QStringLiteral("psm1"),
        QStringLiteral("msi"), QStringLiteral("msp"),  QStringLiteral("scr"),      QStringLiteral("pif"),
        QStringLiteral("cpl"), QStringLiteral("jar"),  QStringLiteral("appimage"), QStringLiteral("desktop"),
        QStringLiteral("lnk"), QStringLiteral("reg"),  QStringLiteral("command"),  QStringLiteral("url"),
    };
    if (programs.contains(packageExtension(fileName)))
        return true;
    // A versioned library, "libfoo.so.6".
    return fileName.contains(QLatin1String(".so."), Qt::CaseInsensitive);
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// The components of an archive's name, or nothing when the name could reach outside the folder it is
// put in: absolute, a drive or stream (":"), a "..", a control character, or a last component that is
// no plain file name. "." and empty components are harmless ("./Maps/DM-X.unr" of tar) and dropped.
std::optional<QStringList> safeComponents(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return std::nullopt;
    for (const QChar c : name) {
        if (isControl(c) || c == QLatin1Char(':'))
            return std::nullopt;
    }
    QStringList components;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != QLatin1Char('/') && name[i] != QLatin1Char('\\'))
            continue;
        const QStringView component = QStringView(name).sliced(start, i - start);
        start = i + 1;
        if (component == QLatin1String(".."))
            return std::nullopt;
        if (i == name.size() || (!component.isEmpty() && component != QLatin1String(".")))
            components.append(component.toString());
    }
    if (!isPlainCacheName(components.last()))
        return std::nullopt;
    return components;
}

// The archive's name without its folders and extension, for its Help folder: "MyPack.tar.gz" is
// "MyPack". Empty when that is no plain name.
QString helpFolderName(const QString &archiveName)
{
    QString name = archiveName;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.sliced(slash + 1);
    for (const char *compressed : {".gz", ".bz2", ".xz", ".zst", ".lz", ".lzma", ".z"}) {
        if (name.endsWith(QLatin1String(compressed), Qt::CaseInsensitive) &&
            packageBaseName(name).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) {
            name = packageBaseName(name).toString();
            break;
        }
    }
    name = packageBaseName(name).toString();
    return isPlainCacheName(name) ? name : QString();
}

bool isManifest(const QStringList &components)
{
    return components.size() == 2 &&
           components[0].compare(QLatin1String("System"), Qt::CaseInsensitive) == 0 &&
           (components[1].compare(QLatin1String("Manifest.ini"), Qt::CaseInsensitive) == 0 ||
            components[1].compare(QLatin1String("Manifest.int"), Qt::CaseInsensitive) == 0);
}

bool inSystemFolder(const QStringList &components)
{
    return components.size() >= 2 &&
           components[components.size() - 2].compare(QLatin1String("System"), Qt::CaseInsensitive) == 0;
}

class Planner {
public:
    Planner(const QString &archiveName, const GameFolders &folders, Game game)
        : m_folders(folders), m_game(game), m_root(folders.root()), m_help(helpFolderName(archiveName))
    {
        while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
            m_root.chop(1);
    }

    QList<InstallDecision> plan(const QList<InstallEntry> &entries)
    {
        QList<InstallDecision> decisions;
        decisions.reserve(entries.size());
        // A .txt may be a map's, whose place is known once every map has its own.
        QList<std::pair<qsizetype, QString>> texts;
        for (const InstallEntry &entry : entries) {
            QString text;
            decisions.append(decide(entry, &text));
            if (!text.isEmpty())
                texts.append({decisions.size() - 1, text});
        }
        for (const auto &[index, fileName] : std::as_const(texts))
            decisions[index] = decideText(decisions[index], fileName);

        // The first entry for a place wins: the archive's own order, whatever kind decided it.
        QSet<QString> taken;
        for (InstallDecision &decision : decisions) {
            if (decision.action != Action::Install)
                continue;
            const QString key = decision.destination.toCaseFolded();
            if (taken.contains(key))
                decision = refuse(decision.name, QStringLiteral("twice in the archive"));
            else
                taken.insert(key);
        }
        return decisions;
    }

private:
    static InstallDecision refuse(const QString &name, const QString &reason)
    {
        return {name, Action::Refuse, {}, reason};
    }

    InstallDecision install(const QString &name, const QString &folder, const QString &fileName) const
    {
        if (folder.isEmpty())
            return refuse(name, QStringLiteral("no folder of the game takes it"));
        return {name, Action::Install, folder + QLatin1Char('/') + fileName, {}};
    }

    // The root's folder of that name, spelled as the game's listed folders spell it.
    QString rootFolder(const QString &kind) const
    {
        if (m_root.isEmpty())
            return {};
        const QString wanted = m_root + QLatin1Char('/') + kind;
        for (const PackageFolder &folder : m_folders.folders()) {
            if (folder.folder.compare(wanted, Qt::CaseInsensitive) == 0)
                return folder.folder;
        }
        return wanted;
    }

    QString packageFolder(const QString &fileName, const QString &kind) const
    {
        const QString kept = m_folders.keepFolder(fileName);
        return kept.isEmpty() ? rootFolder(kind) : kept;
    }

    // Decides an entry by itself; `text` gets the file name of a .txt that may be a map's.
    InstallDecision decide(const InstallEntry &entry, QString *text)
    {
        const QString &name = entry.name;
        switch (entry.kind) {
        case Kind::Folder:
            // Folders are never made from the archive: only the last component of a name is used.
            return {name, Action::Ignore, {}, {}};
        case Kind::Link:
            return refuse(name, QStringLiteral("a link"));
        case Kind::Device:
        case Kind::Other:
            return refuse(name, QStringLiteral("not a plain file"));
        case Kind::File:
            break;
        }
        const std::optional<QStringList> components = safeComponents(name);
        if (!components)
            return refuse(name, kUnsafeName);
        if (entry.fromUmod && isManifest(*components))
            return {name, Action::Ignore, {}, {}};

        const QString &fileName = components->last();
        const QString extension = packageExtension(fileName);
        const QString kind = stockPackageFolder(extension);
        if (!kind.isEmpty()) {
            if (extension == QLatin1String("unr") && m_game == Game::Unreal && needsTournament(entry))
                return refuse(name, QStringLiteral("needs Unreal Tournament (Botpack)"));
            InstallDecision decision = install(name, packageFolder(fileName, kind), fileName);
            if (extension == QLatin1String("unr") && decision.action == Action::Install) {
                const QString key = packageBaseName(fileName).toString().toCaseFolded();
                if (!m_maps.contains(key))
                    m_maps.insert(key, decision.destination);
            }
            return decision;
        }
        if (isProgram(fileName))
            return refuse(name, kProgram);
        // An installer's System folder is the game's: its settings and texts for its packages.
        if (entry.fromUmod && inSystemFolder(*components))
            return install(name, rootFolder(QStringLiteral("System")), fileName);
        if (isDocument(extension)) {
            if (extension == QLatin1String("txt"))
                *text = fileName;
            return documentDecision(name, fileName);
        }
        return refuse(name, kNotGameFile);
    }

    InstallDecision documentDecision(const QString &name, const QString &fileName) const
    {
        if (m_root.isEmpty())
            return refuse(name, QStringLiteral("no folder of the game takes it"));
        if (m_help.isEmpty())
            return refuse(name, QStringLiteral("the archive's name cannot name a folder"));
        return install(name, rootFolder(QStringLiteral("Help")) + QLatin1Char('/') + m_help, fileName);
    }

    // A map's text goes beside the map, under the map's own spelling.
    InstallDecision decideText(const InstallDecision &asDocument, const QString &fileName) const
    {
        const QString map = m_maps.value(packageBaseName(fileName).toString().toCaseFolded());
        if (map.isEmpty())
            return asDocument;
        return {asDocument.name, Action::Install, packageBaseName(map).toString() + QStringLiteral(".txt"), {}};
    }

    const GameFolders &m_folders;
    Game m_game;
    QString m_root;
    QString m_help;
    QHash<QString, QString> m_maps; ///< the first installed map's destination by its base name, folded
};

// The whole download's sizes against the limits; empty when it is within them.
QString limitRefusal(const QList<InstallEntry> &entries, const InstallLimits &limits)
{
    if (entries.size() > kMaxInstallEntries)
        return QStringLiteral("more than %1 files in it").arg(kMaxInstallEntries);
    qint64 total = 0; // at most kMaxInstallEntries entries of at most kMaxInstallEntryBytes: no overflow
    for (const InstallEntry &entry : entries) {
        if (entry.size > kMaxInstallEntryBytes)
            return QStringLiteral("a file larger than 1 GiB in it: ") + entry.name;
        total += std::max<qint64>(entry.size, 0);
    }
    if (limits.archiveSize > 0 &&
        limits.archiveSize <= std::numeric_limits<qint64>::max() / kMaxInstallExpansion &&
        total > limits.archiveSize * kMaxInstallExpansion)
        return QStringLiteral("it unpacks to more than %1 times its size").arg(kMaxInstallExpansion);
    if (limits.freeBytes >= 0 && total > limits.freeBytes)
        return QStringLiteral("not enough free space: it needs %1 bytes, %2 are free")
            .arg(total)
            .arg(limits.freeBytes);
    return {};
}

} // namespace

bool needsTournament(const InstallEntry &entry)
{
    const qsizetype slash =
        std::max(entry.name.lastIndexOf(QLatin1Char('/')), entry.name.lastIndexOf(QLatin1Char('\\')));
    if (packageExtension(QStringView(entry.name).sliced(slash + 1)) != QLatin1String("unr"))
        return false;
    for (const QString &import : entry.imports) {
        if (import.compare(QLatin1String("Botpack"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

InstallPlan planInstall(const QString &archiveName, const QList<InstallEntry> &entries,
                        const GameFolders &folders, Game game, const InstallLimits &limits)
{
    InstallPlan plan;
    plan.refusal = limitRefusal(entries, limits);
    if (plan.refused())
        return plan;
    Planner planner(archiveName, folders, game);
    plan.decisions = planner.plan(entries);
    return plan;
}

std::optional<Game> gameForEntries(const QList<InstallEntry> &entries)
{
    bool anyFile = false;
    for (const InstallEntry &entry : entries) {
        if (entry.kind != InstallEntry::Kind::File)
            continue;
        anyFile = true;
        if (needsTournament(entry))
            return Game::Tournament;
    }
    if (!anyFile)
        return std::nullopt;
    return Game::Unreal;
}

} // namespace vx
