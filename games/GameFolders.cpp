#include "GameFolders.h"

#include "FileNames.h"
#include "Files.h"
#include "GameIni.h"
#include "Paths.h"
#include "Shell.h"
#include "Threads.h"

#include <QDir>
#include <QSet>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <thread>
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

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t unitOf(char c)
{
    return uchar(c);
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t lowerAscii(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c;
}

// Two ASCII texts in QString's order without case: their letters lowered, then the shorter first.
template <typename X, typename Y> int compareAsciiWithoutCase(X x, Y y)
{
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = lowerAscii(unitOf(x[i])), b = lowerAscii(unitOf(y[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// The maps' order: without regard to case, then by bytes.
int compareNamesAsText(QStringView a, QStringView b)
{
    const int withoutCase = a.compare(b, Qt::CaseInsensitive);
    if (withoutCase != 0)
        return withoutCase;
    const QByteArray x = encodeFileName(a), y = encodeFileName(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

int compareNames(QStringView a, QStringView b)
{
    // ASCII names, by far the most common, compare by their lowered letters; any other as QString
    // folds it.
    if (!isAscii(a) || !isAscii(b))
        return compareNamesAsText(a, b);
    if (const int order = compareAsciiWithoutCase(a, b))
        return order;
    // Equal without case and ASCII: their UTF-16 order is their bytes' order.
    const int exact = a.compare(b, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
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

// A listed name against a name, in the order FileNameList::sortWithoutCase gives (QString's order
// without case), without decoding the listed name when both are ASCII.
int compareWithoutCase(QByteArrayView listed, QStringView name)
{
    if (!isAscii(listed) || !isAscii(name))
        return decodeFileName(listed).compare(name, Qt::CaseInsensitive);
    return compareAsciiWithoutCase(listed, name);
}

// Eight ASCII bytes with their capitals lowered: each byte's high bit, clear on the way in, says
// after one addition whether the byte is above "Z", after another whether it is "A" or above.
quint64 lowerAsciiWord(quint64 bytes)
{
    constexpr quint64 kOnes = 0x0101010101010101ull;
    const quint64 aboveZ = bytes + (0x7f - 'Z') * kOnes;
    const quint64 fromA = bytes + (0x80 - 'A') * kOnes;
    return bytes | ((fromA & ~aboveZ & (0x80 * kOnes)) >> 2);
}

// Two listed names in the order FileNameList::sortWithoutCase gives. Up to where they first differ
// in ASCII letters, each byte is its own letter: only names that reach a byte beyond ASCII first
// are decoded. Sorted neighbours share long starts, which are compared eight bytes at a time.
int compareListed(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        const quint64 x = qFromLittleEndian<quint64>(a.data() + i), y = qFromLittleEndian<quint64>(b.data() + i);
        if ((x | y) & 0x8080808080808080ull)
            break; // a byte beyond ASCII: the bytes one by one decide
        const quint64 lx = lowerAsciiWord(x), ly = lowerAsciiWord(y);
        if (lx != ly) {
            const int shift = std::countr_zero(lx ^ ly) & ~7; // the first byte that differs
            return uchar(lx >> shift) < uchar(ly >> shift) ? -1 : 1;
        }
    }
    for (; i < n; ++i) {
        if (uchar(a[i]) >= 0x80 || uchar(b[i]) >= 0x80)
            return decodeFileName(a).compare(decodeFileName(b), Qt::CaseInsensitive);
        const char16_t x = lowerAscii(unitOf(a[i])), y = lowerAscii(unitOf(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One is the start of the other: the shorter comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The names of a listing sorted without case that equal `name` without regard to case: the first
// and one past the last.
std::pair<qsizetype, qsizetype> rangeWithoutCase(const FileNameList &names, QStringView name)
{
    qsizetype low = 0, high = names.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (compareWithoutCase(names.bytes(middle), name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    qsizetype end = low;
    high = names.size();
    while (end < high) {
        const qsizetype middle = end + (high - end) / 2;
        if (compareWithoutCase(names.bytes(middle), name) <= 0)
            end = middle + 1;
        else
            high = middle;
    }
    return {low, end};
}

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
    // One folder's ordinary, visible files, listed once and sorted without case.
    struct Listing {
        FileNameList names;
        bool readable = false;
    };
    // Where a package was found: a folder of `folders` and a name of its listing.
    struct Place {
        qsizetype folder;
        qsizetype index;
    };
    // A package folder as packages are looked up in it: its listing and its pattern.
    struct Source {
        const Listing *files;
        PackagePattern parts;
        Wildcards wildcards;

        Source(const Listing *listing, const QString &pattern)
            : files(listing), parts(pattern), wildcards(pattern)
        {
        }
    };
    // The packages asked for are few beside the files listed; a bound keeps a long session small.
    static constexpr qsizetype kMaxAsked = 2048;

    Game game = Game::Tournament;
    bool native = false;
    QString root;
    QString winePrefix; ///< where a Windows build's drives are
    QString iniFile;
    QString userFolder;
    QList<PackageFolder> folders;
    std::vector<Source> sources; ///< one per folder of `folders`, in the same order
    QList<CachedPackage> cache;
    QList<GameMap> maps;
    QStringList problems;
    std::unordered_map<QString, Listing> listings; ///< node-based: a Source's pointer stays good
    QHash<QString, qsizetype> cachedByPackage;     ///< by folded name without extension, the first
    QHash<QString, qsizetype> cachedByFile;        ///< by folded real file name, the first
    mutable std::mutex askedLock;
    mutable QHash<QString, std::optional<Place>> asked; ///< by folded package name: answers given

    static Listing readListing(const QString &folder)
    {
        Listing listing;
        FolderReader reader(folder);
        listing.readable = reader.isOpen();
        while (const std::optional<FolderReader::Entry> entry = reader.next()) {
            if (entry->name.startsWith('.') || !reader.isOrdinaryFile(*entry))
                continue;
            listing.names.append(entry->name);
        }
        listing.names.sortWithoutCase();
        return listing;
    }

    Listing &listing(const QString &folder)
    {
        if (const auto known = listings.find(folder); known != listings.end())
            return known->second;
        return listings.emplace(folder, readListing(folder)).first->second;
    }

    void readIni(const QString &home);
    void addFolders(const QStringList &entries);
    void addFolder(const QString &entry, const QString &folder, const QString &pattern, bool inside);
    void listFolders();
    void readCache(const QString &cacheFolder);
    void makeMaps();
    std::optional<Place> findInFolders(QStringView name) const;
    std::optional<Place> placeOf(const QString &key, QStringView name) const;
    bool heldAsMap(QStringView fileName) const;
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
    // A large folder takes most of its time in the kernel and in sorting: a second thread lists
    // folders beside this one.
    std::vector<QString> unlisted;
    for (const PackageFolder &folder : std::as_const(folders)) {
        if (!listings.contains(folder.folder) &&
            std::find(unlisted.begin(), unlisted.end(), folder.folder) == unlisted.end())
            unlisted.push_back(folder.folder);
    }
    std::vector<Listing> listed(unlisted.size());
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (size_t i = next++; i < unlisted.size(); i = next++)
            listed[i] = readListing(unlisted[i]);
    };
    if (unlisted.size() > 1) {
        std::thread helper(work);
        work();
        helper.join();
    } else {
        work();
    }
    for (size_t i = 0; i < unlisted.size(); ++i)
        listings.emplace(unlisted[i], std::move(listed[i]));

    sources.reserve(size_t(folders.size()));
    for (PackageFolder &folder : folders) {
        const Listing &files = listing(folder.folder);
        folder.readable = files.readable;
        sources.emplace_back(&files, folder.pattern);
    }
}

std::optional<GameFolders::State::Place> GameFolders::State::findInFolders(QStringView name) const
{
    if (name.isEmpty())
        return std::nullopt;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source &source = sources[i];
        if (!source.parts.takesNames)
            continue;
        QString file;
        file.reserve(source.parts.prefix.size() + name.size() + source.parts.suffix.size());
        file.append(source.parts.prefix).append(name).append(source.parts.suffix);
        const FileNameList &names = source.files->names;
        const auto [first, last] = rangeWithoutCase(names, file);
        for (qsizetype n = first; n < last; ++n) {
            if (source.wildcards.matches(names.bytes(n)))
                return Place{qsizetype(i), n};
        }
    }
    return std::nullopt;
}

std::optional<GameFolders::State::Place> GameFolders::State::placeOf(const QString &key,
                                                                     QStringView name) const
{
    {
        const std::lock_guard lock(askedLock);
        if (const auto known = asked.constFind(key); known != asked.constEnd())
            return *known;
    }
    const std::optional<Place> place = findInFolders(name);
    const std::lock_guard lock(askedLock);
    if (asked.size() >= kMaxAsked)
        asked.clear();
    asked.insert(key, place);
    return place;
}

// Whether a map of the folders has the file name `fileName` in any case; the maps are sorted and
// their names differ without case.
bool GameFolders::State::heldAsMap(QStringView fileName) const
{
    const auto at =
        std::lower_bound(maps.cbegin(), maps.cend(), fileName, [](const GameMap &map, QStringView name) {
            return map.name.compare(name, Qt::CaseInsensitive) < 0;
        });
    return at != maps.cend() && at->name.compare(fileName, Qt::CaseInsensitive) == 0;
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
    const Listing &files = listing(folder);
    for (const CacheIndexEntry &entry : index) {
        // Of names alike but for case, the last in the listing, as it always was.
        const auto [first, last] =
            rangeWithoutCase(files.names, QString(entry.guid + QStringLiteral(".uxx")));
        if (first == last)
            continue;
        const bool known = std::any_of(cache.cbegin(), cache.cend(), [&](const CachedPackage &package) {
            return package.guid.compare(entry.guid, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        const qsizetype at = cache.size();
        cache.append({entry.guid, entry.name, folder + QLatin1Char('/') + files.names.name(last - 1)});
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
    const auto byName = [](const GameMap &a, const GameMap &b) { return compareNames(a.name, b.name) < 0; };
    std::vector<size_t> mapFolders;
    // A folder of maps whose one pattern ends in ".unr" gives only names ending so: a name's case
    // variants then stand side by side in its sorted listing, so that its maps come out sorted
    // and unique without a key per map. A list of patterns falls back to keys and a sort.
    bool plain = true;
    qsizetype listed = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const QString &pattern = folders[qsizetype(i)].pattern;
        if (!pattern.endsWith(QLatin1String(".unr"), Qt::CaseInsensitive))
            continue;
        mapFolders.push_back(i);
        plain = plain && !pattern.contains(QLatin1Char(';'));
        listed += sources[i].files->names.size();
    }
    maps.reserve(listed);
    QSet<QString> seen; // by folded name without extension: the downloaded maps, and all when not plain
    if (plain) {
        // Every listing is sorted the same way: the folders are walked side by side, the smallest
        // name next. Where folders share a name, the first folder's is taken and the others' go.
        struct Cursor {
            const FileNameList *names;
            const Wildcards *wildcards;
            const QString *folder;
            qsizetype at = -1;
            qsizetype previous = -1; // the last name passed
        };
        std::vector<Cursor> cursors;
        for (const size_t i : mapFolders)
            cursors.push_back({&sources[i].files->names, &sources[i].wildcards, &folders[qsizetype(i)].folder});
        // To the next name of the folder's pattern that is not a case variant of the one before.
        const auto advance = [](Cursor &cursor) {
            const FileNameList &names = *cursor.names;
            while (++cursor.at < names.size()) {
                const QByteArrayView bytes = names.bytes(cursor.at);
                if (cursor.wildcards->matches(bytes) &&
                    (cursor.previous < 0 || compareListed(names.bytes(cursor.previous), bytes) != 0))
                    return;
            }
        };
        for (Cursor &cursor : cursors)
            advance(cursor);
        const auto current = [](const Cursor &cursor) { return cursor.names->bytes(cursor.at); };
        const auto live = [](const Cursor &cursor) { return cursor.at < cursor.names->size(); };
        std::vector<int> order(cursors.size());
        // The walk only picks each map's folder and name; its strings are made after it.
        struct Pick {
            quint32 cursor;
            quint32 at;
        };
        std::vector<Pick> picks;
        picks.reserve(size_t(listed));
        for (;;) {
            size_t best = cursors.size();
            for (size_t f = 0; f < cursors.size(); ++f) {
                if (!live(cursors[f]))
                    continue;
                if (best == cursors.size()) {
                    best = f;
                    order[f] = 0;
                    continue;
                }
                order[f] = compareListed(current(cursors[f]), current(cursors[best]));
                if (order[f] < 0) {
                    for (size_t g = best; g < f; ++g)
                        order[g] = 1; // later than the new smallest
                    best = f;
                    order[f] = 0;
                }
            }
            if (best == cursors.size())
                break;
            picks.push_back({quint32(best), quint32(cursors[best].at)});
            for (size_t f = best; f < cursors.size(); ++f) {
                if (live(cursors[f]) && (f == best || order[f] == 0)) {
                    cursors[f].previous = cursors[f].at;
                    advance(cursors[f]);
                }
            }
        }
        maps.resize(qsizetype(picks.size()));
        GameMap *made = maps.data();
        const auto makeMaps = [&](size_t from, size_t to) {
            // Each thread its own copy of a folder's path: the halves share no reference count.
            std::vector<QString> ownFolders(cursors.size());
            for (size_t i = from; i < to; ++i) {
                const Pick pick = picks[i];
                const Cursor &taken = cursors[pick.cursor];
                QString &folder = ownFolders[pick.cursor];
                if (folder.isNull())
                    folder = QString(taken.folder->constData(), taken.folder->size());
                GameMap &map = made[i];
                map.name = decodeFileName(taken.names->bytes(pick.at));
                map.file.reserve(folder.size() + 1 + map.name.size());
                map.file.append(folder).append(QLatin1Char('/')).append(map.name);
                map.folder = folder;
            }
        };
        inTwoHalves(picks.size(), makeMaps);
    } else {
        for (size_t f = 0; f < mapFolders.size(); ++f) {
            const QString &folder = folders[qsizetype(mapFolders[f])].folder;
            const FileNameList &names = sources[mapFolders[f]].files->names;
            for (qsizetype n = 0; n < names.size(); ++n) {
                const QByteArrayView bytes = names.bytes(n);
                if (!sources[mapFolders[f]].wildcards.matches(bytes))
                    continue;
                QString name = decodeFileName(bytes);
                const QString key = folded(baseName(name));
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                QString file = folder + QLatin1Char('/') + name;
                maps.append({std::move(name), std::move(file), folder, false, {}});
            }
        }
    }
    QList<GameMap> downloaded;
    for (const CachedPackage &package : std::as_const(cache)) {
        if (extensionOf(package.name).compare(QLatin1String("unr"), Qt::CaseInsensitive) != 0)
            continue;
        const QStringView base = baseName(package.name);
        const QString key = folded(base);
        if (seen.contains(key) || (plain && heldAsMap(package.name)) || findInFolders(base))
            continue;
        seen.insert(key);
        const QString folder = package.file.left(package.file.lastIndexOf(QLatin1Char('/')));
        downloaded.append({package.name, package.file, folder, true, package.guid});
    }
    if (plain) {
        std::sort(downloaded.begin(), downloaded.end(), byName);
        const qsizetype middle = maps.size();
        maps.append(std::move(downloaded));
        std::inplace_merge(maps.begin(), maps.begin() + middle, maps.end(), byName);
    } else {
        maps.append(std::move(downloaded));
        std::sort(maps.begin(), maps.end(), byName);
    }
    if (maps.capacity() > maps.size() + maps.size() / 16)
        maps.squeeze();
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

QList<GameMap> GameFolders::takeMaps()
{
    return std::exchange(m_state->maps, {});
}

bool GameFolders::isPresent(QStringView name) const
{
    const QString key = folded(name);
    return m_state->cachedByPackage.contains(key) || m_state->placeOf(key, name);
}

bool GameFolders::inFolders(QStringView name) const
{
    return m_state->placeOf(folded(name), name).has_value();
}

QString GameFolders::folderFile(QStringView name) const
{
    const std::optional<State::Place> found = m_state->placeOf(folded(name), name);
    if (!found)
        return {};
    return m_state->folders[found->folder].folder + QLatin1Char('/') +
           m_state->sources[size_t(found->folder)].files->names.name(found->index);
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
    // Of names alike but for case, the last in the listing, as it always was.
    const FileNameList &names = known->second.names;
    const auto [first, last] = rangeWithoutCase(names, name);
    return first == last ? QString() : names.name(last - 1);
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

QStringView packageBaseName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.first(dot) : name;
}

QString packageExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.sliced(dot + 1).toString().toLower() : QString();
}

QString stockPackageFolder(const QString &extension)
{
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("unr"), QStringLiteral("Maps")},
        {QStringLiteral("utx"), QStringLiteral("Textures")},
        {QStringLiteral("uax"), QStringLiteral("Sounds")},
        {QStringLiteral("umx"), QStringLiteral("Music")},
        {QStringLiteral("u"), QStringLiteral("System")},
        {QStringLiteral("int"), QStringLiteral("System")},
    };
    return kinds.value(extension);
}

} // namespace vx
