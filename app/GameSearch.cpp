#include "GameSearch.h"

#include "Paths.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

namespace vx {

namespace {

/// A native binary inside a game folder, and the processor it is built for (none: any).
struct NativeBinary {
    const char *path;
    const char *architecture;
};

/// Where each game's installs keep their executables.
struct GameLayout {
    const char *name;
    std::span<const char *const> installerFolders; ///< below the data home
    std::span<const NativeBinary> nativeBinaries;  ///< in a game folder, in order of preference
    std::span<const char *const> windowsFolders;   ///< in a Wine prefix
    const char *windowsProgram;                    ///< in a Windows game folder
};

constexpr const char *kTournamentInstallers[] = {"OldUnreal/UnrealTournament"};
constexpr NativeBinary kTournamentBinaries[] = {
    {"System64/ut-bin-amd64", "x86_64"}, {"SystemARM64/ut-bin-arm64", "arm64"},
    {"System/ut-bin-x86", "i386"},       {"System64/ut-bin", nullptr},
    {"System/ut-bin", nullptr},
};
constexpr const char *kTournamentWindowsFolders[] = {
    "drive_c/UnrealTournament",
    "drive_c/Unreal Tournament",
    "drive_c/UnrealTournament GOTY",
    "drive_c/GOG Games/Unreal Tournament GOTY",
    "drive_c/Program Files/Unreal Tournament",
    "drive_c/Program Files (x86)/Unreal Tournament",
};

constexpr const char *kUnrealInstallers[] = {"OldUnreal/UnrealGold", "OldUnreal/Unreal"};
constexpr NativeBinary kUnrealBinaries[] = {
    {"System64/unreal-bin-amd64", "x86_64"}, {"SystemARM64/unreal-bin-arm64", "arm64"},
    {"System/unreal-bin-x86", "i386"},       {"System64/UnrealLinux.bin", nullptr},
    {"System/UnrealLinux.bin", nullptr},
};
constexpr const char *kUnrealWindowsFolders[] = {
    "drive_c/Unreal",
    "drive_c/UnrealGold",
    "drive_c/Unreal Gold",
    "drive_c/GOG Games/Unreal Gold",
    "drive_c/Program Files/Unreal",
    "drive_c/Program Files/Unreal Gold",
    "drive_c/Program Files (x86)/Unreal",
    "drive_c/Program Files (x86)/Unreal Gold",
};

const GameLayout kTournament{"Unreal Tournament", kTournamentInstallers, kTournamentBinaries,
                             kTournamentWindowsFolders, "System/UnrealTournament.exe"};
const GameLayout kUnreal{"Unreal", kUnrealInstallers, kUnrealBinaries, kUnrealWindowsFolders,
                         "System/Unreal.exe"};

/// The other places that hold game folders laid out as the installers lay them, in order; "*"
/// stands for every entry.
constexpr std::pair<QString SearchRoots::*, const char *> kNativePlaces[] = {
    {&SearchRoots::home, ".local/games/ut"}, {&SearchRoots::localGames, "ut"},
    {&SearchRoots::localGames, "unreal"},    {&SearchRoots::opt, "ut"},
    {&SearchRoots::opt, "unreal"},           {&SearchRoots::opt, "gog/*"},
};

const GameLayout &layoutOf(Game game)
{
    return game == Game::Unreal ? kUnreal : kTournament;
}

QString defaultPath(Game game)
{
    return game == Game::Unreal ? settings::kDefaultUnrealPath : settings::kDefaultTournamentPath;
}

// Bounds on what one search reads, so that an odd folder or file cannot delay the start.
constexpr int kMaxFolderEntries = 4096;
constexpr int kMaxLutrisFiles = 256;
constexpr qsizetype kMaxLutrisBytes = 64 * 1024;

bool isHit(const QString &path, bool windowsProgram)
{
    const QFileInfo info(path);
    return info.isFile() && (windowsProgram || info.isExecutable());
}

// The first bytes of a regular file; nothing for anything else. Opened without blocking, so that
// a pipe put in the file's place cannot hang the search.
std::optional<QByteArray> readHead(const QString &path, qsizetype limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> head;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        head.emplace(limit, Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < limit) {
            const ssize_t got = ::read(fd, head->data() + filled, size_t(limit - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        head->truncate(filled);
    }
    ::close(fd);
    return head;
}

// What tells a folder apart however it is reached; nothing when it is not a folder.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

QString expandHome(const QString &path, const QString &home)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// A hit in the default prefix as the user would type it, when drive c: leads to the folder it
// lies in; else its Linux path.
QString asWindowsPath(const QString &prefix, const QString &hit)
{
    const QString inside = hit.mid(prefix.size() + 1);
    const qsizetype slash = inside.indexOf(QLatin1Char('/'));
    const QString driveC = QFileInfo(prefix + QStringLiteral("/dosdevices/c:")).canonicalFilePath();
    if (slash < 0 || driveC.isEmpty() ||
        driveC != QFileInfo(prefix + QLatin1Char('/') + inside.left(slash)).canonicalFilePath())
        return hit;
    QString rest = inside.mid(slash + 1);
    return QStringLiteral("c:\\") + rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

/// One search: remembers the folders it listed, so none is read twice.
class Searcher {
public:
    explicit Searcher(SearchRoots roots) : m_roots(std::move(roots)) {}

    std::optional<QString> find(const GameLayout &game)
    {
        const auto native = [&](const QString &folder) { return nativeIn(folder, game); };
        for (const char *folder : game.installerFolders) {
            if (auto hit = walk(m_roots.dataHome, QLatin1String(folder), native))
                return hit;
        }
        for (const auto &[root, relative] : kNativePlaces) {
            if (auto hit = walk(m_roots.*root, QLatin1String(relative), native))
                return hit;
        }

        const auto windows = [&](const QString &folder) { return windowsIn(folder, game); };
        for (const char *folder : game.windowsFolders) {
            if (auto hit = walk(m_roots.winePrefix, QLatin1String(folder), windows))
                return asWindowsPath(m_roots.winePrefix, *hit);
        }
        for (const QString &prefix : lutrisPrefixes()) {
            for (const char *folder : game.windowsFolders) {
                if (auto hit = walk(prefix, QLatin1String(folder), windows))
                    return hit;
            }
        }
        return std::nullopt;
    }

private:
    using Visit = std::function<std::optional<QString>(const QString &)>;

    // Visits each existing path below `base` that `relative` names ("*" standing for every entry),
    // until a visit gives a hit.
    std::optional<QString> walk(const QString &base, QLatin1String relative, const Visit &visit)
    {
        if (base.isEmpty())
            return std::nullopt;
        const QStringList parts = QString(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return walkFrom(base, parts, 0, visit);
    }

    std::optional<QString> walkFrom(const QString &folder, const QStringList &parts, qsizetype index,
                                    const Visit &visit)
    {
        if (index == parts.size())
            return visit(folder);
        const QString &part = parts[index];
        const QStringList names =
            part == QLatin1String("*") ? entries(folder).names : namesLike(folder, part);
        for (const QString &name : names) {
            if (auto hit = walkFrom(folder + QLatin1Char('/') + name, parts, index + 1, visit))
                return hit;
        }
        return std::nullopt;
    }

    // The entries of `folder` named `name` without regard to case, the exact name first. A folder
    // is listed only when the exact name is not there, and then once.
    QStringList namesLike(const QString &folder, const QString &name)
    {
        const auto cached = m_listings.find(folder);
        if (cached == m_listings.end() && exists(folder + QLatin1Char('/') + name))
            return {name};
        const Listing &listing = cached != m_listings.end() ? cached->second : entries(folder);
        QStringList names;
        for (const QString &entry : listing.names) {
            if (entry == name)
                names.prepend(entry);
            else if (entry.compare(name, Qt::CaseInsensitive) == 0)
                names.append(entry);
        }
        if (listing.truncated && !names.contains(name) && QFileInfo::exists(folder + QLatin1Char('/') + name))
            names.prepend(name);
        return names;
    }

    bool exists(const QString &path)
    {
        const auto known = m_exists.find(path);
        return known != m_exists.end() ? known->second
                                       : m_exists.emplace(path, QFileInfo::exists(path)).first->second;
    }

    struct Listing {
        QStringList names; ///< sorted
        bool truncated = false;
    };

    // The names in a folder, at most kMaxFolderEntries of them; none when it cannot be read.
    const Listing &entries(const QString &folder)
    {
        if (const auto cached = m_listings.find(folder); cached != m_listings.end())
            return cached->second;
        Listing listing;
        if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                if (listing.names.size() == kMaxFolderEntries) {
                    listing.truncated = true;
                    break;
                }
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    listing.names.append(QFile::decodeName(entry->d_name));
            }
            ::closedir(dir);
        }
        listing.names.sort();
        return m_listings.emplace(folder, std::move(listing)).first->second;
    }

    std::optional<QString> nativeIn(const QString &gameFolder, const GameLayout &game)
    {
        const auto executable = [](const QString &path) {
            return isHit(path, false) ? std::optional(path) : std::nullopt;
        };
        // The binary built for this machine first, then the others as listed.
        std::vector<NativeBinary> order(game.nativeBinaries.begin(), game.nativeBinaries.end());
        std::stable_partition(order.begin(), order.end(), [&](const NativeBinary &binary) {
            return binary.architecture && m_roots.architecture == QLatin1String(binary.architecture);
        });
        for (const NativeBinary &binary : order) {
            if (auto hit = walk(gameFolder, QLatin1String(binary.path), executable))
                return hit;
        }
        return std::nullopt;
    }

    std::optional<QString> windowsIn(const QString &gameFolder, const GameLayout &game)
    {
        if (auto hit = nativeIn(gameFolder, game)) // needs no Wine
            return hit;
        return walk(gameFolder, QLatin1String(game.windowsProgram), [](const QString &path) {
            return isHit(path, true) ? std::optional(path) : std::nullopt;
        });
    }

    // The prefixes named by Lutris's game configurations, once each, the default one left out.
    const QStringList &lutrisPrefixes()
    {
        if (m_lutrisPrefixes)
            return *m_lutrisPrefixes;
        m_lutrisPrefixes.emplace();
        if (m_roots.lutrisGames.isEmpty())
            return *m_lutrisPrefixes;
        std::set<std::pair<dev_t, ino_t>> seen;
        if (const auto prefix = folderIdentity(m_roots.winePrefix))
            seen.insert(*prefix);
        int files = 0;
        for (const QString &name : entries(m_roots.lutrisGames).names) {
            if (!name.endsWith(QLatin1String(".yml"), Qt::CaseInsensitive))
                continue;
            if (++files > kMaxLutrisFiles)
                break;
            const std::optional<QByteArray> head =
                readHead(m_roots.lutrisGames + QLatin1Char('/') + name, kMaxLutrisBytes);
            if (!head)
                continue;
            const QString prefix = expandHome(lutrisPrefix(*head), m_roots.home);
            if (!prefix.startsWith(QLatin1Char('/')) || prefix.contains(QChar()))
                continue;
            const auto identity = folderIdentity(prefix);
            if (identity && seen.insert(*identity).second)
                m_lutrisPrefixes->append(QDir::cleanPath(prefix));
        }
        return *m_lutrisPrefixes;
    }

    const SearchRoots m_roots;
    std::unordered_map<QString, Listing> m_listings; // references stay valid as it grows
    std::unordered_map<QString, bool> m_exists;
    std::optional<QStringList> m_lutrisPrefixes;
};

// YAML's reading of a line break inside a quoted scalar: the spaces before it go, the next line's
// indentation goes, and the break becomes a space, or as many newlines as blank lines followed.
void foldLineBreak(QStringView text, qsizetype &i, QString &value)
{
    while (value.endsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char('\t')))
        value.chop(1);
    int blankLines = 0;
    ++i; // the break
    while (true) {
        while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
            ++i;
        if (i < text.size() && text[i] == QLatin1Char('\n')) {
            ++blankLines;
            ++i;
            continue;
        }
        break;
    }
    value += blankLines ? QString(blankLines, QLatin1Char('\n')) : QStringLiteral(" ");
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return 10 + (u - u'a');
    if (u >= u'A' && u <= u'F')
        return 10 + (u - u'A');
    return -1;
}

// The code point of the `digits` hex digits after position i, which then points at the last.
std::optional<char32_t> hexEscape(QStringView text, qsizetype &i, qsizetype digits)
{
    if (i + digits >= text.size())
        return std::nullopt;
    char32_t code = 0;
    for (qsizetype k = 1; k <= digits; ++k) {
        const int value = hexValue(text[i + k]);
        if (value < 0)
            return std::nullopt;
        code = code * 16 + char32_t(value);
    }
    i += digits;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return code;
}

// A double-quoted scalar starting after its opening quote; nothing when it is not well formed.
std::optional<QString> doubleQuoted(QStringView text)
{
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"'))
            return value;
        if (c == QLatin1Char('\n')) {
            foldLineBreak(text, i, value);
            --i;
            continue;
        }
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const char16_t e = text[i].unicode();
        static constexpr std::pair<char16_t, char16_t> kSimple[] = {
            {u'0', u'\0'},   {u'a', u'\a'},     {u'b', u'\b'},     {u't', u'\t'},  {u'\t', u'\t'},
            {u'n', u'\n'},   {u'v', u'\v'},     {u'f', u'\f'},     {u'r', u'\r'},  {u'e', u'\x1b'},
            {u' ', u' '},    {u'"', u'"'},      {u'/', u'/'},      {u'\\', u'\\'}, {u'N', u'\x85'},
            {u'_', u'\xa0'}, {u'L', u'\u2028'}, {u'P', u'\u2029'},
        };
        const auto simple = std::find_if(std::begin(kSimple), std::end(kSimple),
                                         [&](const auto &pair) { return pair.first == e; });
        if (simple != std::end(kSimple)) {
            value += QChar(simple->second);
        } else if (e == u'x' || e == u'u' || e == u'U') {
            const auto code = hexEscape(text, i, e == u'x' ? 2 : e == u'u' ? 4 : 8);
            if (!code)
                return std::nullopt;
            value += QString::fromUcs4(&*code, 1);
        } else if (e == u'\n') { // an escaped break joins the lines without a space
            ++i;
            while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
                ++i;
            --i;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> singleQuoted(QStringView text)
{
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\'')) {
                value += c;
                ++i;
                continue;
            }
            return value;
        }
        if (c == QLatin1Char('\n')) {
            foldLineBreak(text, i, value);
            --i;
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

// A plain scalar's text on one line: up to a comment, without the white around it.
QStringView plainPart(QStringView line)
{
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        if ((line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')) && line[i + 1] == QLatin1Char('#'))
            return line.left(i).trimmed();
    }
    return line.trimmed();
}

qsizetype indentOf(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' '))
        ++n;
    return n;
}

} // namespace

SearchRoots SearchRoots::fromEnvironment()
{
    const auto xdgFolder = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return value.startsWith(QLatin1Char('/')) ? value : fallback;
    };
    SearchRoots roots;
    roots.home = QDir::homePath();
    roots.dataHome = xdgFolder("XDG_DATA_HOME", roots.home + QStringLiteral("/.local/share"));
    const QString configHome = xdgFolder("XDG_CONFIG_HOME", roots.home + QStringLiteral("/.config"));
    roots.lutrisGames = QFileInfo(configHome + QStringLiteral("/lutris")).isDir()
                            ? configHome + QStringLiteral("/lutris/games")
                            : roots.dataHome + QStringLiteral("/lutris/games");
    roots.winePrefix = PathContext::fromEnvironment().winePrefix;
    roots.localGames = QStringLiteral("/usr/local/games");
    roots.opt = QStringLiteral("/opt");
    roots.architecture = QSysInfo::currentCpuArchitecture();
    return roots;
}

struct InstalledGames::State {
    Searcher searcher;
};

InstalledGames::InstalledGames(const SearchRoots &roots) : m_state(new State{Searcher(roots)}) {}

InstalledGames::~InstalledGames() = default;

std::optional<QString> InstalledGames::find(Game game)
{
    return m_state->searcher.find(layoutOf(game));
}

std::optional<QString> findInstalledGame(Game game, const SearchRoots &roots)
{
    return InstalledGames(roots).find(game);
}

QString findGameExecutable(Game game, const SearchRoots &roots)
{
    return findInstalledGame(game, roots).value_or(defaultPath(game));
}

QString startingExecutablePath(Game game, const QString &stored, const SearchRoots &roots)
{
    return stored.isEmpty() ? findGameExecutable(game, roots) : stored;
}

QString startingExecutablePath(Game game, const QString &stored, InstalledGames &games)
{
    return stored.isEmpty() ? games.find(game).value_or(defaultPath(game)) : stored;
}

QString foundGamesReport(const SearchRoots &roots)
{
    QString report;
    InstalledGames games(roots);
    for (const Game game : {Game::Unreal, Game::Tournament}) {
        const std::optional<QString> found = games.find(game);
        report += QLatin1String(layoutOf(game).name) + QStringLiteral(": ") +
                  (found ? *found
                         : QStringLiteral("nothing found (the default is ") + defaultPath(game) +
                               QLatin1Char(')')) +
                  QLatin1Char('\n');
    }
    return report;
}

QString lutrisPrefix(const QByteArray &configuration)
{
    QString text = QString::fromUtf8(configuration);
    text.remove(QLatin1Char('\r'));
    const QStringView all(text);
    const auto lineEndFrom = [&](qsizetype from) {
        const qsizetype end = all.indexOf(QLatin1Char('\n'), from);
        return end < 0 ? all.size() : end;
    };
    for (qsizetype lineStart = 0; lineStart < all.size();) {
        const qsizetype lineEnd = lineEndFrom(lineStart);
        const QStringView line = all.mid(lineStart, lineEnd - lineStart);
        const qsizetype indent = indentOf(line);
        const QStringView key = line.mid(indent);
        if (!key.startsWith(QLatin1String("prefix:")) ||
            (key.size() > 7 && key[7] != QLatin1Char(' ') && key[7] != QLatin1Char('\t'))) {
            lineStart = lineEnd + 1;
            continue;
        }
        const qsizetype valueStart = lineStart + indent + 7;
        const QStringView onLine = all.mid(valueStart, lineEnd - valueStart);
        const QStringView start = onLine.trimmed();
        if (start.isEmpty())
            return {};
        const qsizetype opening = valueStart + onLine.indexOf(start.front());
        if (start.front() == QLatin1Char('"'))
            return doubleQuoted(all.mid(opening + 1)).value_or(QString());
        if (start.front() == QLatin1Char('\''))
            return singleQuoted(all.mid(opening + 1)).value_or(QString());
        if (QStringLiteral("|>&*!%@`[{#").contains(start.front()))
            return {}; // not a plain path
        // A plain scalar goes on over the lines indented deeper than its key.
        QString value = plainPart(onLine).toString();
        for (qsizetype next = lineEnd + 1; next < all.size();) {
            const qsizetype end = lineEndFrom(next);
            const QStringView more = all.mid(next, end - next);
            if (more.trimmed().isEmpty() || indentOf(more) <= indent ||
                more.trimmed().startsWith(QLatin1Char('#')))
                break;
            value += QLatin1Char(' ') + plainPart(more).toString();
            next = end + 1;
        }
        return value;
    }
    return {};
}

} // namespace vx
