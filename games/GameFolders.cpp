#include "GameFolders.h"

#include "FileNames.h"
#include "Files.h"
#include "GameIni.h"
#include "Paths.h"
#include "Shell.h"

#include <QDir>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace vx {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
// An ini file lists a dozen folders; a few hundred is already more than any player writes.
constexpr qsizetype kMaxPathEntries = 256;

// The executables of native builds inside a game folder, as the installers lay them out (the same
// layouts the search for installed games knows), the one built for this machine first.
struct NativeBinary {
    const char *path;
    const char *architecture;
    Game game;
};

constexpr NativeBinary kNativeBinaries[] = {
    {"System64/ut-bin-amd64", "x86_64", Game::Tournament},
    {"SystemARM64/ut-bin-arm64", "arm64", Game::Tournament},
    {"System/ut-bin-x86", "i386", Game::Tournament},
    {"System64/ut-bin", nullptr, Game::Tournament},
    {"System/ut-bin", nullptr, Game::Tournament},
    {"System64/unreal-bin-amd64", "x86_64", Game::Unreal},
    {"SystemARM64/unreal-bin-arm64", "arm64", Game::Unreal},
    {"System/unreal-bin-x86", "i386", Game::Unreal},
    {"System64/UnrealLinux.bin", nullptr, Game::Unreal},
    {"System/UnrealLinux.bin", nullptr, Game::Unreal},
};

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A local path as the disk spells it, each component found without regard to case; "." and ".."
// gone without following links.
QString onDisk(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(path);
    const MappedPath mapped = mapPath(clean);
    return mapped.ok() ? withoutTrailingSlash(mapped.path) : clean;
}

bool isFolder(const QString &path)
{
    const std::optional<FileStatus> status = fileStatus(path);
    return status && status->isFolder;
}

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name without its last extension ("DM-Deck16][" of "DM-Deck16][.unr").
QStringView baseName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.first(dot) : name;
}

QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.sliced(dot + 1) : QStringView();
}

QString folded(QStringView name)
{
    return name.toString().toCaseFolded();
}

bool isHexGuid(QStringView text)
{
    if (text.size() != 32)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

// Text the ini reader may read: no NUL byte, unless it is UTF-16 as its byte-order mark says.
bool looksLikeText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return true;
    return !bytes.contains('\0');
}

int compareNames(QStringView a, QStringView b)
{
    const int withoutCase = a.compare(b, Qt::CaseInsensitive);
    if (withoutCase != 0)
        return withoutCase;
    const QByteArray x = encodeFileName(a), y = encodeFileName(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

// A `Paths=` pattern's file part taken apart around its one "*": a package's file is the prefix,
// the package's name and the suffix. A pattern without exactly one "*", or with a "?", names no
// package.
struct PackagePattern {
    QString prefix;
    QString suffix;
    bool takesNames = false;

    explicit PackagePattern(const QString &pattern)
    {
        const qsizetype star = pattern.indexOf(QLatin1Char('*'));
        takesNames = star >= 0 && pattern.indexOf(QLatin1Char('*'), star + 1) < 0 &&
                     !pattern.contains(QLatin1Char('?'));
        if (takesNames) {
            prefix = pattern.left(star);
            suffix = pattern.mid(star + 1);
        }
    }
};

} // namespace

QList<CacheIndexEntry> readCacheIndex(QByteArrayView text)
{
    QList<CacheIndexEntry> index;
    QSet<QString> seen;
    for (const gameini::Entry &entry : gameini::parse(text)) {
        if (entry.section.compare(QLatin1String("Cache"), Qt::CaseInsensitive) != 0)
            continue;
        const QString guid = entry.key.trimmed();
        const QString name = entry.value.trimmed();
        if (!isHexGuid(guid) || !isPlainCacheName(name))
            continue;
        if (seen.contains(guid.toUpper()))
            continue;
        seen.insert(guid.toUpper());
        index.append({guid, name});
    }
    return index;
}

bool isPlainCacheName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || c.isSurrogate() || u == '/' || u == '\\' || u == ':')
            return false;
    }
    return name.toUtf8().size() <= kMaxNameBytes;
}

Game gameOf(const GameInstall &install)
{
    const QString name = fileName(QString(install.executable).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const auto starts = [&](const char *prefix) {
        return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    const auto is = [&](const char *whole) {
        return name.compare(QLatin1String(whole), Qt::CaseInsensitive) == 0;
    };
    if (starts("ut-bin") || is("UnrealTournament.exe"))
        return Game::Tournament;
    if (starts("unreal-bin") || is("UnrealLinux.bin") || is("Unreal.exe"))
        return Game::Unreal;
    const MappedPath root = mapPath(install.root);
    if (root.ok() && !root.path.isEmpty()) {
        const QString system = withoutTrailingSlash(root.path) + QStringLiteral("/System/");
        if (fileStatus(onDisk(system + QStringLiteral("UnrealTournament.ini"))))
            return Game::Tournament;
        if (fileStatus(onDisk(system + QStringLiteral("Unreal.ini"))) ||
            fileStatus(onDisk(system + QStringLiteral("UnrealLinux.ini"))))
            return Game::Unreal;
    }
    return Game::Tournament;
}

GameInstall gameInstallAt(const QString &root)
{
    const QString base = withoutTrailingSlash(root) + QLatin1Char('/');
    std::vector<NativeBinary> order(std::begin(kNativeBinaries), std::end(kNativeBinaries));
    const QString architecture = QSysInfo::currentCpuArchitecture();
    std::stable_partition(order.begin(), order.end(), [&](const NativeBinary &binary) {
        return binary.architecture && architecture == QLatin1String(binary.architecture);
    });
    for (const NativeBinary &binary : order) {
        const QString path = onDisk(base + QLatin1String(binary.path));
        const std::optional<FileStatus> status = fileStatus(path);
        if (status && status->isFile && status->executable)
            return GameInstall::of(path);
    }
    for (const char *windows : {"System/UnrealTournament.exe", "System/Unreal.exe"}) {
        const QString path = onDisk(base + QLatin1String(windows));
        const std::optional<FileStatus> status = fileStatus(path);
        if (status && status->isFile)
            return GameInstall::of(path);
    }
    const bool unreal = !fileStatus(onDisk(base + QStringLiteral("System/UnrealTournament.ini"))) &&
                        (fileStatus(onDisk(base + QStringLiteral("System/Unreal.ini"))) ||
                         fileStatus(onDisk(base + QStringLiteral("System/UnrealLinux.ini"))));
    return GameInstall::of(base + (unreal ? QStringLiteral("System/Unreal.exe")
                                          : QStringLiteral("System/UnrealTournament.exe")));
}

QString gameTreeOf(const QString &localFile)
{
    if (localFile.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(localFile));
    const qsizetype folderEnd = absolute.lastIndexOf(QLatin1Char('/'));
    const qsizetype rootEnd = folderEnd > 0 ? absolute.lastIndexOf(QLatin1Char('/'), folderEnd - 1) : -1;
    if (rootEnd < 0)
        return {};
    const QString root = rootEnd == 0 ? QStringLiteral("/") : absolute.left(rootEnd);
    return isFolder(onDisk(withoutTrailingSlash(root) + QStringLiteral("/System"))) ? root : QString();
}

void sortPackageNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int withoutCase = a.compare(b, Qt::CaseInsensitive);
        return withoutCase != 0 ? withoutCase < 0 : a < b;
    });
}

struct GameFolders::State {
    // One folder's ordinary, visible files, listed once.
    struct Listing {
        FileNameList names;
        bool readable = false;
        QHash<QString, qsizetype> byFoldedName; ///< made when first asked
    };
    // Where a package was found: a folder of `folders` and a name of its listing.
    struct Place {
        qsizetype folder;
        qsizetype index;
    };

    Game game = Game::Tournament;
    bool native = false;
    QString root;
    QString winePrefix; ///< where a Windows build's drives are
    QString iniFile;
    QString userFolder;
    QList<PackageFolder> folders;
    QList<CachedPackage> cache;
    QList<GameMap> maps;
    QStringList problems;
    std::unordered_map<QString, Listing> listings;
    QHash<QString, Place> inFolders;           ///< by folded package name, the first place
    QHash<QString, qsizetype> cachedByPackage; ///< by folded name without extension, the first
    QHash<QString, qsizetype> cachedByFile;    ///< by folded real file name, the first

    Listing &listing(const QString &folder)
    {
        if (const auto known = listings.find(folder); known != listings.end())
            return known->second;
        Listing listing;
        FolderReader reader(folder);
        listing.readable = reader.isOpen();
        while (const std::optional<FolderReader::Entry> entry = reader.next()) {
            if (entry->name.startsWith('.') || !reader.isOrdinaryFile(*entry))
                continue;
            listing.names.append(entry->name);
        }
        listing.names.sortWithoutCase();
        return listings.emplace(folder, std::move(listing)).first->second;
    }

    void readIni(const QString &home);
    void addFolders(const QStringList &entries);
    void addFolder(const QString &entry, const QString &folder, const QString &pattern, bool inside);
    void listFolders();
    void readCache(const QString &cacheFolder);
    void makeMaps();
};

void GameFolders::State::readIni(const QString &home)
{
    const bool tournament = game == Game::Tournament;
    if (native) {
        const QString user =
            onDisk(home + (tournament ? QStringLiteral("/.utpg") : QStringLiteral("/.Unreal")));
        if (!home.isEmpty() && isFolder(user))
            userFolder = user;
    }
    QStringList candidates;
    const QStringList names =
        tournament ? QStringList{QStringLiteral("UnrealTournament.ini")}
        : native   ? QStringList{QStringLiteral("UnrealLinux.ini"), QStringLiteral("Unreal.ini")}
                   : QStringList{QStringLiteral("Unreal.ini")};
    QStringList tops;
    if (!userFolder.isEmpty())
        tops.append(userFolder);
    if (!root.isEmpty())
        tops.append(root);
    for (const QString &top : tops) {
        for (const QString &name : names)
            candidates.append(onDisk(top + QStringLiteral("/System/") + name));
    }
    for (const QString &candidate : candidates) {
        QByteArray bytes;
        switch (readSmallFile(candidate, kMaxGameIniBytes, &bytes)) {
        case SmallFile::Missing:
            continue;
        case SmallFile::Read:
            if (!looksLikeText(bytes)) {
                problems.append(candidate + QStringLiteral(": not text; read as no ini file"));
                return;
            }
            iniFile = candidate;
            addFolders(gameini::values(gameini::parse(bytes), u"Core.System", u"Paths"));
            return;
        case SmallFile::Odd:
            problems.append(candidate + QStringLiteral(": larger than 1 MiB or not an ordinary file; read "
                                                       "as no ini file"));
            return;
        case SmallFile::Unreadable:
            problems.append(candidate + QStringLiteral(": cannot be read; read as no ini file"));
            return;
        }
    }
}

void GameFolders::State::addFolder(const QString &entry, const QString &folder, const QString &pattern,
                                   bool inside)
{
    const QString local = onDisk(folder);
    for (const PackageFolder &known : std::as_const(folders)) {
        if (known.folder == local && known.pattern == pattern)
            return; // the same place twice finds nothing new
    }
    folders.append({entry, local, pattern, inside, false});
}

void GameFolders::State::addFolders(const QStringList &entries)
{
    for (const QString &written : entries.first(std::min(entries.size(), kMaxPathEntries))) {
        QString entry = written.trimmed();
        if (entry.isEmpty() || entry.contains(QChar()))
            continue;
        const bool drive = hasDriveLetter(entry);
        QString path = drive ? entry.mid(2) : entry;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString pattern = path.mid(slash + 1);
        const QString folderPart = slash < 0 ? QString() : path.left(slash + 1);
        if (pattern.isEmpty() || pattern == QLatin1String(".") || pattern == QLatin1String(".."))
            continue;
        if (drive) {
            // A drive of the Windows world, where this build's Wine keeps it.
            PathContext context = PathContext::fromEnvironment();
            if (!winePrefix.isEmpty())
                context.winePrefix = winePrefix;
            const MappedPath mapped = mapPath(entry.left(2) + QLatin1Char('/') + folderPart, context);
            if (mapped.ok())
                addFolder(written.trimmed(), mapped.path, pattern, false);
            continue;
        }
        if (path.startsWith(QLatin1Char('/'))) {
            addFolder(written.trimmed(), folderPart.isEmpty() ? QStringLiteral("/") : folderPart, pattern,
                      false);
            continue;
        }
        // Relative to the System folder: the per-user one first, as the game looks.
        const QString relative = QDir::cleanPath(QStringLiteral("System/") + folderPart);
        const bool inside = relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../"));
        QStringList tops;
        if (!userFolder.isEmpty())
            tops.append(userFolder);
        if (!root.isEmpty())
            tops.append(root);
        for (const QString &top : std::as_const(tops))
            addFolder(written.trimmed(), top + QLatin1Char('/') + relative, pattern, inside);
    }
}

void GameFolders::State::listFolders()
{
    for (qsizetype i = 0; i < folders.size(); ++i) {
        PackageFolder &folder = folders[i];
        Listing &files = listing(folder.folder);
        folder.readable = files.readable;
        const PackagePattern parts(folder.pattern);
        if (!parts.takesNames)
            continue;
        const Wildcards wildcards(folder.pattern);
        for (qsizetype n = 0; n < files.names.size(); ++n) {
            const QByteArrayView bytes = files.names.bytes(n);
            if (!wildcards.matches(bytes))
                continue;
            const QString name = decodeFileName(bytes);
            const qsizetype length = name.size() - parts.prefix.size() - parts.suffix.size();
            if (length <= 0)
                continue;
            const QString key = folded(QStringView(name).sliced(parts.prefix.size(), length));
            if (!inFolders.contains(key))
                inFolders.insert(key, {i, n});
        }
    }
}

void GameFolders::State::readCache(const QString &cacheFolder)
{
    const QString folder = onDisk(cacheFolder);
    QByteArray bytes;
    const QString indexFile = onDisk(folder + QStringLiteral("/cache.ini"));
    switch (readSmallFile(indexFile, kMaxGameIniBytes, &bytes)) {
    case SmallFile::Read:
        break;
    case SmallFile::Missing:
        return;
    case SmallFile::Odd:
        problems.append(indexFile + QStringLiteral(": larger than 1 MiB or not an ordinary file; read as an "
                                                   "empty cache"));
        return;
    case SmallFile::Unreadable:
        problems.append(indexFile + QStringLiteral(": cannot be read; read as an empty cache"));
        return;
    }
    if (!looksLikeText(bytes)) {
        problems.append(indexFile + QStringLiteral(": not text; read as an empty cache"));
        return;
    }
    const QList<CacheIndexEntry> index = readCacheIndex(bytes);
    if (index.isEmpty())
        return;
    Listing &files = listing(folder);
    if (files.byFoldedName.isEmpty()) {
        for (qsizetype n = 0; n < files.names.size(); ++n)
            files.byFoldedName.insert(folded(files.names.name(n)), n);
    }
    for (const CacheIndexEntry &entry : index) {
        const auto found = files.byFoldedName.constFind(folded(entry.guid + QStringLiteral(".uxx")));
        if (found == files.byFoldedName.constEnd())
            continue;
        const bool known = std::any_of(cache.cbegin(), cache.cend(), [&](const CachedPackage &package) {
            return package.guid.compare(entry.guid, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        const qsizetype at = cache.size();
        cache.append({entry.guid, entry.name, folder + QLatin1Char('/') + files.names.name(*found)});
        const QString byPackage = folded(baseName(entry.name));
        if (!cachedByPackage.contains(byPackage))
            cachedByPackage.insert(byPackage, at);
        const QString byFile = folded(entry.name);
        if (!cachedByFile.contains(byFile))
            cachedByFile.insert(byFile, at);
    }
}

void GameFolders::State::makeMaps()
{
    QSet<QString> seen;
    for (const PackageFolder &folder : std::as_const(folders)) {
        if (!folder.pattern.endsWith(QLatin1String(".unr"), Qt::CaseInsensitive))
            continue;
        const Listing &files = listing(folder.folder);
        const Wildcards wildcards(folder.pattern);
        for (qsizetype n = 0; n < files.names.size(); ++n) {
            const QByteArrayView bytes = files.names.bytes(n);
            if (!wildcards.matches(bytes))
                continue;
            const QString name = decodeFileName(bytes);
            const QString key = folded(baseName(name));
            if (seen.contains(key))
                continue;
            seen.insert(key);
            maps.append({name, folder.folder + QLatin1Char('/') + name, folder.folder, false, {}});
        }
    }
    for (const CachedPackage &package : std::as_const(cache)) {
        if (extensionOf(package.name).compare(QLatin1String("unr"), Qt::CaseInsensitive) != 0)
            continue;
        const QString key = folded(baseName(package.name));
        if (seen.contains(key) || inFolders.contains(key))
            continue;
        seen.insert(key);
        const QString folder = package.file.left(package.file.lastIndexOf(QLatin1Char('/')));
        maps.append({package.name, package.file, folder, true, package.guid});
    }
    std::sort(maps.begin(), maps.end(),
              [](const GameMap &a, const GameMap &b) { return compareNames(a.name, b.name) < 0; });
}

GameFolders GameFolders::read(const GameInstall &install, const QString &home, std::optional<Game> game)
{
    GameFolders result;
    State &state = *result.m_state;
    state.game = game ? *game : gameOf(install);
    const MappedPath executable = mapPath(install.executable);
    state.native = !install.windowsBuild() && executable.ok() && isNativeProgram(executable.path);
    const MappedPath root = mapPath(install.root);
    if (root.ok() && !install.root.isEmpty())
        state.root = onDisk(root.path);
    if (!state.native)
        state.winePrefix = install.winePrefix();
    state.readIni(home);
    if (state.folders.isEmpty() && !state.root.isEmpty()) {
        state.addFolder(QStringLiteral("../Maps/*.unr"), state.root + QStringLiteral("/Maps"),
                        QStringLiteral("*.unr"), true);
        // Where the game installed its packages, so that a map does not seem to lack them all.
        for (const auto &[folder, pattern] :
             {std::pair{"System", "*.u"}, {"Textures", "*.utx"}, {"Sounds", "*.uax"}, {"Music", "*.umx"}}) {
            state.addFolder(
                QStringLiteral("../%1/%2").arg(QLatin1StringView(folder), QLatin1StringView(pattern)),
                state.root + QLatin1Char('/') + QLatin1StringView(folder), QString::fromLatin1(pattern),
                true);
            state.folders.last().presenceOnly = true;
        }
    }
    state.listFolders();
    if (!state.userFolder.isEmpty())
        state.readCache(state.userFolder + QStringLiteral("/Cache"));
    if (!state.root.isEmpty())
        state.readCache(state.root + QStringLiteral("/Cache"));
    state.makeMaps();
    return result;
}

GameFolders::GameFolders() : m_state(std::make_unique<State>()) {}
GameFolders::~GameFolders() = default;
GameFolders::GameFolders(GameFolders &&) noexcept = default;
GameFolders &GameFolders::operator=(GameFolders &&) noexcept = default;

Game GameFolders::game() const
{
    return m_state->game;
}

bool GameFolders::nativeBuild() const
{
    return m_state->native;
}

QString GameFolders::root() const
{
    return m_state->root;
}

QString GameFolders::iniFile() const
{
    return m_state->iniFile;
}

QString GameFolders::userFolder() const
{
    return m_state->userFolder;
}

const QList<PackageFolder> &GameFolders::folders() const
{
    return m_state->folders;
}

bool GameFolders::anyReadableFolder() const
{
    return std::any_of(m_state->folders.cbegin(), m_state->folders.cend(),
                       [](const PackageFolder &folder) { return folder.readable && !folder.presenceOnly; });
}

const QList<CachedPackage> &GameFolders::cache() const
{
    return m_state->cache;
}

const QList<GameMap> &GameFolders::maps() const
{
    return m_state->maps;
}

bool GameFolders::isPresent(QStringView name) const
{
    const QString key = folded(name);
    return m_state->inFolders.contains(key) || m_state->cachedByPackage.contains(key);
}

bool GameFolders::inFolders(QStringView name) const
{
    return m_state->inFolders.contains(folded(name));
}

QString GameFolders::folderFile(QStringView name) const
{
    const auto found = m_state->inFolders.constFind(folded(name));
    if (found == m_state->inFolders.constEnd())
        return {};
    const QString &folder = m_state->folders[found->folder].folder;
    return folder + QLatin1Char('/') + m_state->listings.at(folder).names.name(found->index);
}

const CachedPackage *GameFolders::cachedPackage(QStringView name) const
{
    const auto found = m_state->cachedByPackage.constFind(folded(name));
    return found == m_state->cachedByPackage.constEnd() ? nullptr : &m_state->cache[*found];
}

const CachedPackage *GameFolders::cachedFile(QStringView name) const
{
    const auto found = m_state->cachedByFile.constFind(folded(name));
    return found == m_state->cachedByFile.constEnd() ? nullptr : &m_state->cache[*found];
}

QStringList GameFolders::missing(const QStringList &needs) const
{
    QStringList missing;
    QSet<QString> seen;
    for (const QString &need : needs) {
        const QString key = folded(need);
        if (need.isEmpty() || seen.contains(key) || isPresent(need))
            continue;
        seen.insert(key);
        missing.append(need);
    }
    sortPackageNames(missing);
    return missing;
}

QString GameFolders::listedName(const QString &folder, QStringView name) const
{
    const auto known = m_state->listings.find(folder);
    if (known == m_state->listings.end())
        return {};
    State::Listing &files = known->second;
    if (files.byFoldedName.isEmpty()) {
        for (qsizetype n = 0; n < files.names.size(); ++n)
            files.byFoldedName.insert(folded(files.names.name(n)), n);
    }
    const auto found = files.byFoldedName.constFind(folded(name));
    return found == files.byFoldedName.constEnd() ? QString() : files.names.name(*found);
}

QString GameFolders::keepFolder(QStringView name) const
{
    // A .int file is the text of the .u beside it, read from the same folder.
    const QString asPackage = extensionOf(name).compare(QLatin1String("int"), Qt::CaseInsensitive) == 0
                                  ? baseName(name).toString() + QStringLiteral(".u")
                                  : name.toString();
    for (const PackageFolder &folder : m_state->folders) {
        if (folder.inside && Wildcards(folder.pattern).matches(QStringView(asPackage)) &&
            isFolder(folder.folder))
            return folder.folder;
    }
    return {};
}

const QStringList &GameFolders::problems() const
{
    return m_state->problems;
}

} // namespace vx
