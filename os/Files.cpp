#include "Files.h"

#include "FileNames.h"
#include "RuntimeError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

inline char32_t fold(char32_t c)
{
    // One unsigned comparison tests both ends of the range: '@' is 64, and 64 - 65 wraps to a huge
    // value, while '[' gives 26, so neither is below 26.
    if (c < 0x80)
        return c - 'A' < 26u ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(c);
}

// The characters of a file name's bytes, decoded as decodeFileName decodes them, one at a time.
struct Utf8Characters {
    QByteArrayView bytes;

    qsizetype size() const { return bytes.size(); }
    // The character at `at`, and where the next begins.
    char32_t at(qsizetype at, qsizetype *next) const
    {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the ASCII test
        // below; the cast prevents that.
        const uchar byte = uchar(bytes[at]);
        if (byte < 0x80) { // most names are ASCII: no call for them
            *next = at + 1;
            return byte;
        }
        *next = at;
        return nextFileNameCharacter(bytes, next);
    }
};

// The characters of a text, surrogate pairs joined.
struct Utf16Characters {
    QStringView text;

    qsizetype size() const { return text.size(); }
    char32_t at(qsizetype at, qsizetype *next) const
    {
        const QChar c = text[at];
        // The bounds test keeps a high surrogate at the very end from reading past the text. An
        // unpaired half counts as one character, while the pair D83D DE00 becomes one character,
        // so a single "?" covers it.
        if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            *next = at + 2;
            return QChar::surrogateToUcs4(c, text[at + 1]);
        }
        *next = at + 1;
        return c.unicode();
    }
};

constexpr char32_t kStar = U'*';
constexpr char32_t kAny = U'?';

// One pattern against one name, with a single backtrack point: linear in practice, no regular
// expression per name.
template <typename Characters> bool matchPattern(const Characters &name, const std::vector<char32_t> &pattern)
{
    constexpr size_t kNoStar = size_t(-1);
    const char32_t *want = pattern.data();
    const size_t wanted = pattern.size();
    const qsizetype size = name.size();
    qsizetype n = 0;
    size_t p = 0;
    size_t starP = kNoStar;
    qsizetype starN = 0;
    while (n < size) {
        if (p < wanted) {
            // A star first tries to take nothing: its place is noted and the name does not move. A
            // later star overwrites the earlier one, which is enough because giving the earlier
            // star more characters could not make a failed remainder match.
            if (want[p] == kStar) {
                starP = p++;
                starN = n;
                continue;
            }
            qsizetype next = 0;
            const char32_t c = name.at(n, &next);
            if (want[p] == kAny || want[p] == fold(c)) {
                ++p;
                n = next;
                continue;
            }
        }
        // Reached on a mismatch and also when the pattern is used up while the name goes on.
        // Without a star to stretch, either one is final.
        if (starP == kNoStar)
            return false;
        // Matching restarts just behind the star. starN moves on by a whole character each time,
        // so a retry cannot begin in the middle of a multi-byte character, and the loop must end.
        p = starP + 1;
        name.at(starN, &starN); // the star takes one more character
        n = starN;
    }
    // Stars left over match nothing, so "a*" accepts "a" and "*" accepts an empty name. Anything
    // else left over means the name was too short.
    while (p < wanted && want[p] == kStar)
        ++p;
    return p == wanted;
}

} // namespace

Wildcards::Wildcards(QStringView patterns)
{
    for (QStringView part : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        const Utf16Characters characters{part};
        std::vector<char32_t> pattern;
        for (qsizetype at = 0; at < characters.size();) {
            const char32_t c = characters.at(at, &at);
            pattern.push_back(c == kStar || c == kAny ? c : fold(c));
        }
        std::optional<Ends> ends;
        const auto star = std::find(pattern.begin(), pattern.end(), kStar);
        if (star != pattern.end() && std::count(pattern.begin(), pattern.end(), kStar) == 1 &&
            std::all_of(pattern.begin(), pattern.end(), [](char32_t c) { return c < 0x80 && c != kAny; })) {
            ends.emplace();
            for (auto c = pattern.begin(); c != star; ++c)
                ends->prefix.append(char(*c));
            for (auto c = star + 1; c != pattern.end(); ++c)
                ends->suffix.append(char(*c));
        }
        m_patterns.push_back(std::move(pattern));
        m_ends.push_back(std::move(ends));
    }
}

namespace {

enum class Match { No, Yes, Unsure };

// A name's code units against the two ends of a pattern. Up to a unit beyond ASCII, each unit is a
// character of its own at its place; past it they may not be (and it may fold to an ASCII letter,
// as the Kelvin sign folds to "k"), so the full match decides.
template <typename Unit> Match matchEnds(const Unit *name, qsizetype size, QByteArrayView prefix, QByteArrayView suffix)
{
    // Each character of the ends takes at least one unit of the name.
    if (size < prefix.size() + suffix.size())
        return Match::No;
    const auto same = [](Unit unit, char wanted) {
        const auto c = char32_t(std::make_unsigned_t<Unit>(unit));
        return c >= 0x80 ? Match::Unsure : fold(c) == char32_t(uchar(wanted)) ? Match::Yes : Match::No;
    };
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (const Match one = same(name[i], prefix[i]); one != Match::Yes)
            return one;
    }
    const Unit *end = name + size - suffix.size();
    for (qsizetype i = suffix.size() - 1; i >= 0; --i) {
        if (const Match one = same(end[i], suffix[i]); one != Match::Yes)
            return one;
    }
    return Match::Yes;
}

} // namespace

template <typename Unit, typename Characters>
bool Wildcards::matchesAny(const Unit *units, qsizetype size, const Characters &name) const
{
    for (size_t i = 0; i < m_patterns.size(); ++i) {
        const Match ends = m_ends[i] ? matchEnds(units, size, m_ends[i]->prefix, m_ends[i]->suffix) : Match::Unsure;
        if (ends == Match::Yes || (ends == Match::Unsure && matchPattern(name, m_patterns[i])))
            return true;
    }
    return false;
}

bool Wildcards::matches(QByteArrayView fileName) const
{
    return matchesAny(fileName.data(), fileName.size(), Utf8Characters{fileName});
}

bool Wildcards::matches(QStringView text) const
{
    return matchesAny(text.utf16(), text.size(), Utf16Characters{text});
}

// Parses the patterns on every call. For many names, build one Wildcards and reuse it, as
// listMatchingNames does.
bool matchesWildcards(const QString &name, const QString &patterns)
{
    return Wildcards(patterns).matches(QStringView(name));
}

namespace {

// Leaves `executable` false: the mode bits alone do not say what this user may do, so fileStatus
// asks separately. isLink can only come out true for a result of lstat or its equivalent, because
// a followed link reports its target.
FileStatus statusOf(const struct stat &info)
{
    FileStatus status;
    status.isFile = S_ISREG(info.st_mode);
    status.isFolder = S_ISDIR(info.st_mode);
    status.isLink = S_ISLNK(info.st_mode);
    status.size = qint64(info.st_size);
    status.device = info.st_dev;
    status.inode = info.st_ino;
    return status;
}

} // namespace

// Every failure gives nothing, not just a missing path: a folder on the way that may not be
// searched looks the same to the caller.
std::optional<FileStatus> fileStatus(const QString &localPath, bool followLinks)
{
    if (localPath.isEmpty())
        return std::nullopt;
    const QByteArray path = encodeFileName(localPath);
    struct stat info {};
    if ((followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return std::nullopt;
    FileStatus status = statusOf(info);
    // Folders are left out because execute permission on a folder means the right to search it.
    status.executable = !status.isFolder && ::access(path.constData(), X_OK) == 0;
    return status;
}

std::optional<FileStamp> regularFileStamp(const QString &localPath)
{
    if (localPath.isEmpty())
        return std::nullopt;
    return regularFileStampAt(AT_FDCWD, encodeFileName(localPath).constData());
}

// Inode numbers repeat from one file system to the next, so only the pair identifies a folder.
// Links are followed, so a link to a folder gives the same pair as the folder itself.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString &localPath)
{
    const std::optional<FileStatus> status = fileStatus(localPath);
    if (!status || !status->isFolder)
        return std::nullopt;
    return std::pair(status->device, status->inode);
}

QString canonicalPath(const QString &localPath)
{
    if (localPath.isEmpty())
        return {};
    // Given a null buffer, realpath allocates the result with malloc, which is why it is released
    // with free and not delete.
    char *resolved = ::realpath(encodeFileName(localPath).constData(), nullptr);
    if (!resolved)
        return {};
    const QString path = decodeFileName(resolved);
    std::free(resolved);
    return path;
}

// Defined here so that the header can hold a pointer to it without including dirent.h.
struct FolderReader::Dir {
    DIR *handle;
};

FolderReader::FolderReader(const QString &localFolder)
{
    // An empty path lists the current folder. Callers for which that would be wrong must test for
    // it first, as removeUnfinishedSaves does.
    DIR *dir =
        ::opendir(encodeFileName(localFolder.isEmpty() ? QStringLiteral(".") : localFolder).constData());
    // On failure m_dir stays null, and the other methods rely on that: next() gives nothing,
    // descriptor() gives -1.
    if (!dir) {
        m_error = errno;
        return;
    }
    m_dir = new Dir{dir};
}

FolderReader::~FolderReader()
{
    if (m_dir) {
        ::closedir(m_dir->handle);
        delete m_dir;
    }
}

std::optional<FolderReader::Entry> FolderReader::next()
{
    if (!m_dir)
        return std::nullopt;
    for (;;) {
        errno = 0; // readdir says by errno alone whether its end is the folder's end
        const dirent *entry = ::readdir(m_dir->handle);
        if (!entry) {
            m_error = errno;
            return std::nullopt;
        }
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The name is a view into the entry readdir returned, not a copy, so anything kept beyond
        // the next call must be copied.
        return Entry{name, entry->d_type};
    }
}

// The descriptor still belongs to the directory stream. Callers must not close it, and it is dead
// once the reader is destroyed.
int FolderReader::descriptor() const
{
    return m_dir ? ::dirfd(m_dir->handle) : -1;
}

bool FolderReader::isOrdinaryFile(const Entry &entry) const
{
    if (entry.type == DT_REG)
        return true;
    // DT_UNKNOWN comes from file systems that do not report types while listing. Only it and links
    // cost an extra lookup; folders, devices and the like are refused at once.
    if (!m_dir || (entry.type != DT_LNK && entry.type != DT_UNKNOWN))
        return false;
    struct stat info {};
    // The name is resolved relative to this reader's folder, so the entry must come from this
    // reader. It must also end in a null byte, which names from next() do. The flag 0 follows a
    // link to its target.
    return ::fstatat(::dirfd(m_dir->handle), entry.name.data(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Errors carry the path as the caller gave it, not the mapped one. An empty mapping leaves the
// switch and raises BadFileName below.
QString localPathOrRaise(const QString &path)
{
    const MappedPath mapped = mapPath(path);
    switch (mapped.status) {
    case MappedPath::Status::Ok:
        return mapped.path;
    case MappedPath::Status::DriveNotReady:
        throw RuntimeError(Err::DiskNotReady, path);
    case MappedPath::Status::NoSuchDrive:
        throw RuntimeError(Err::PathNotFound, path);
    case MappedPath::Status::Empty:
        break;
    }
    throw RuntimeError(Err::BadFileName, path);
}

} // namespace

FileNameList listMatchingNames(const QString &folder, const QString &patterns)
{
    FolderReader reader(localPathOrRaise(folder));
    if (!reader.isOpen()) {
        // Saved first because building the exception makes further calls.
        const int error = reader.error();
        throw RuntimeError(error == ENOENT || error == ENOTDIR ? Err::PathNotFound : Err::PathFileAccess,
                           folder, qt_error_string(error));
    }
    const Wildcards wildcards(patterns);
    FileNameList names;
    if (!wildcards.isEmpty()) {
        while (const std::optional<FolderReader::Entry> entry = reader.next()) {
            // The order matters for speed: the two tests on the name need no system call, while
            // isOrdinaryFile may need one for each entry.
            if (entry->name.startsWith('.') || !wildcards.matches(entry->name) ||
                !reader.isOrdinaryFile(*entry))
                continue;
            names.append(entry->name);
        }
    } else {
        // With no patterns the folder is still read to its end, so that a read error is raised
        // just as it would be with patterns.
        while (reader.next()) {
        }
    }
    // next() gives nothing both at the end and on a failure, so this check is what keeps a partly
    // read folder from passing as a complete list.
    if (reader.error() != 0)
        throw RuntimeError(Err::PathFileAccess, folder, qt_error_string(reader.error()));
    names.sortWithoutCase();
    return names;
}

QStringList listMatchingFiles(const QString &folder, const QString &patterns)
{
    const FileNameList names = listMatchingNames(folder, patterns);
    QStringList list;
    list.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        list.append(names.name(i));
    return list;
}

namespace {

// What the file system says of an ordinary file at a path, looked up by its exact bytes; nothing
// for anything else.
std::optional<struct statx> ordinaryFile(const QString &localPath)
{
    struct statx info {};
    // The birth time is only a request: the kernel reports in stx_mask which fields it filled in,
    // and fileTimestamp tests that bit. The flags 0 follow links.
    if (::statx(AT_FDCWD, encodeFileName(localPath).constData(), 0,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return std::nullopt;
    return info;
}

// Fractions of a millisecond are cut off: 1 s and 2500000 ns become 1002 ms.
QDateTime fromTimestamp(const statx_timestamp &at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(at.tv_sec) * 1000 + at.tv_nsec / 1000000);
}

QString lastComponent(const QString &localPath)
{
    // Without a slash lastIndexOf gives -1, so the copy starts at 0 and takes the whole text. A
    // path ending in a slash gives an empty name.
    return localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString firstMatch(const QString &path)
{
    // Tested before the mapping, so an empty path gives an empty answer instead of an exception.
    if (path.isEmpty())
        return {};
    const QString local = localPathOrRaise(path);
    const QString name = lastComponent(local);
    // Hidden names are treated as absent, in line with listMatchingNames. The path is looked up
    // literally, with no wildcard expansion.
    if (name.startsWith(QLatin1Char('.')) || !ordinaryFile(local))
        return {};
    return name;
}

qint64 fileLength(const QString &path)
{
    const std::optional<struct statx> info = ordinaryFile(localPathOrRaise(path));
    // A folder or a device at the path raises FileNotFound too, since ordinaryFile accepts regular
    // files only.
    if (!info)
        throw RuntimeError(Err::FileNotFound, path);
    return qint64(info->stx_size);
}

QDateTime fileTimestamp(const QString &path)
{
    const std::optional<struct statx> info = ordinaryFile(localPathOrRaise(path));
    if (!info)
        throw RuntimeError(Err::FileNotFound, path);
    // When it was made, where the file system records that.
    if ((info->stx_mask & STATX_BTIME) && info->stx_btime.tv_sec != 0)
        return fromTimestamp(info->stx_btime);
    // Also used when a birth time is reported with zero seconds, which is taken as not recorded.
    return fromTimestamp(info->stx_mtime);
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

SmallFile readSmallFile(const QString &localPath, qint64 maxBytes, QByteArray *bytes)
{
    PositionedFile file;
    if (!file.open(localPath)) {
        // Tested before the error number, because here the opener refused the kind of file and
        // errno need not explain it.
        if (file.error() == PositionedFile::Error::NotRegularFile)
            return SmallFile::Odd;
        switch (file.errorNumber()) {
        case ENOENT:
        case ENOTDIR:
            return SmallFile::Missing;
        case ELOOP:
        case EISDIR:
            return SmallFile::Odd;
        default:
            return SmallFile::Unreadable;
        }
    }
    if (file.size() > maxBytes)
        return SmallFile::Odd;
    // One byte more than allowed is requested so that growth after the size check shows: with a
    // limit of 10, reading 11 bytes means Odd, while 10 is still a full, valid file.
    QByteArray data(qsizetype(maxBytes) + 1, Qt::Uninitialized);
    const qint64 got = file.readAt(0, data.data(), data.size());
    if (got < 0)
        return SmallFile::Unreadable;
    if (got > maxBytes)
        return SmallFile::Odd; // it grew while we read
    data.truncate(qsizetype(got));
    // Written only on success, so the caller's buffer is untouched by any other result. A null
    // pointer asks just for the verdict.
    if (bytes)
        *bytes = data;
    return SmallFile::Read;
}

std::optional<QByteArray> readFileHead(const QString &localPath, qint64 maxBytes)
{
    PositionedFile file;
    if (!file.open(localPath))
        return std::nullopt;
    // The buffer is no larger than the file: a limit of 4096 on a 300-byte file allocates 300. A
    // negative limit becomes 0 and gives an empty head.
    QByteArray head(qsizetype(std::clamp<qint64>(maxBytes, 0, file.size())), Qt::Uninitialized);
    const qint64 got = file.readAt(0, head.data(), head.size());
    if (got < 0)
        return std::nullopt;
    // The file may have shrunk since it was opened, and the unread tail of the buffer is
    // uninitialized.
    head.truncate(qsizetype(got));
    return head;
}

namespace {

// Owns a descriptor and closes it on every return path; -1 means none. Copying is forbidden
// because two owners would close the same number twice, perhaps after it had been reused for
// another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    // Gives up ownership so that the caller can close the descriptor and check the result, which
    // the destructor cannot report.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Files are copied and compared a piece at a time: a package may be tens of MiB.
constexpr qint64 kPiece = 1 << 20;

// The leading dot keeps scratch files out of listMatchingNames while a save is under way.
constexpr QByteArrayView kScratchPrefix = ".vxsave-";

// A short name of our own, so that even a name of maximal length gets its scratch file.
QByteArray scratchName()
{
    return kScratchPrefix.toByteArray() + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// Whether a name is one scratchName() gives: the prefix, then a 64-bit number written in base 36
// as QByteArray::number writes it (lower case, no leading zero).
bool isScratchName(QByteArrayView name)
{
    if (!name.startsWith(kScratchPrefix))
        return false;
    const QByteArrayView digits = name.sliced(kScratchPrefix.size());
    // The largest 64-bit number takes 13 digits in base 36, as 36^12 is below 2^64 and 36^13 above
    // it.
    if (digits.isEmpty() || digits.size() > 13)
        return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok, 36);
    // Writing the number back refuses spellings scratchName cannot produce: "007" parses as 7 and
    // comes back as "7". A 13-digit value too large for 64 bits fails through `ok`.
    return ok && QByteArrayView(QByteArray::number(number, 36)) == digits;
}

// On failure errno tells why, and callers read it straight away. Empty input succeeds without a
// write.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(left, 1 << 20)));
        // A signal arrived before anything was written, so the same piece is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so one is supplied; otherwise callers would
            // report a stale reason, and looping on could go on forever.
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

// `reason` must not be null. It is written only for Failed, not for NameTaken.
CopyStatus copyFileWithoutReplacing(const QString &source, const QString &folder, const QString &name,
                                    QString *reason)
{
    const auto fail = [&](const QString &stage, int error) {
        *reason = stage + QStringLiteral(": ") + qt_error_string(error);
        return CopyStatus::Failed;
    };
    PositionedFile in;
    if (!in.open(source)) {
        *reason = QStringLiteral("reading: ") + in.errorString();
        return CopyStatus::Failed;
    }
    // Later steps name entries relative to this descriptor, so scratch file and final name stay in
    // one folder even if the folder is renamed meanwhile. Syncing the folder needs the descriptor
    // as well.
    const FileDescriptor dir(::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(QStringLiteral("opening the folder"), errno);
    QByteArray scratch;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        scratch = scratchName();
        // O_EXCL refuses a name that exists, even a link, so nobody else's file is written to.
        // Only that refusal is worth another random name; other errors would repeat.
        fd = ::openat(dir.get(), scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("creating a file in the folder"), errno);
    }
    FileDescriptor out(fd);
    if (out.get() < 0)
        return fail(QStringLiteral("creating a file in the folder"), EEXIST);
    // For failures once the scratch file exists. The error arrives as a value, so the unlink
    // cannot overwrite the errno being reported.
    const auto discard = [&](const QString &stage, int error) {
        ::unlinkat(dir.get(), scratch.constData(), 0);
        return fail(stage, error);
    };
    QByteArray piece(qsizetype(kPiece), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 got = in.readAt(done, piece.data(), kPiece);
        if (got < 0) {
            ::unlinkat(dir.get(), scratch.constData(), 0);
            *reason = QStringLiteral("reading: ") + in.errorString();
            return CopyStatus::Failed;
        }
        // The end is where reading gives nothing, not the size seen at opening, so a source that
        // changes length is copied as far as it goes.
        if (got == 0)
            break;
        // fromRawData wraps the buffer without copying it, which is fine because `piece` outlives
        // the call.
        if (!writeAll(out.get(), QByteArray::fromRawData(piece.constData(), qsizetype(got))))
            return discard(QStringLiteral("writing"), errno);
        done += got;
    }
    // The bytes must be on disk before the name appears, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(out.get()) != 0)
        return discard(QStringLiteral("syncing the file"), errno);
    // Some file systems report a write error only at close. The descriptor is released first so
    // that the destructor does not close it a second time.
    if (::close(out.release()) != 0)
        return discard(QStringLiteral("closing the file"), errno);
    const QByteArray target = encodeFileName(name);
    // The kernel tests and takes the name in one step. Looking first and renaming afterwards would
    // leave a gap in which another process could create the file and lose it.
    if (::renameat2(dir.get(), scratch.constData(), dir.get(), target.constData(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the no-replace rename: a hard link refuses a taken name too.
            error =
                ::linkat(dir.get(), scratch.constData(), dir.get(), target.constData(), 0) == 0 ? 0 : errno;
            ::unlinkat(dir.get(), scratch.constData(), 0);
        } else {
            ::unlinkat(dir.get(), scratch.constData(), 0);
        }
        if (error == EEXIST)
            return CopyStatus::NameTaken;
        if (error != 0)
            return fail(QStringLiteral("naming the file"), error);
    }
    // The new name is an entry of the folder, so it survives a crash only once the folder is
    // synced too. The file already has its name by then and keeps it if this sync fails.
    if (::fsync(dir.get()) != 0)
        return fail(QStringLiteral("syncing the folder"), errno);
    return CopyStatus::Copied;
}

bool sameFileContents(const QString &a, const QString &b)
{
    PositionedFile x, y;
    // Different sizes settle the answer without reading a byte. Two empty files have nothing to
    // compare and count as the same.
    if (!x.open(a) || !y.open(b) || x.size() != y.size())
        return false;
    QByteArray left(qsizetype(kPiece), Qt::Uninitialized), right(qsizetype(kPiece), Qt::Uninitialized);
    for (qint64 at = 0; at < x.size(); at += kPiece) {
        const qint64 got = x.readAt(at, left.data(), kPiece);
        // Within the loop `at` is below the size seen at opening, so reading nothing means the
        // file was cut short, and that counts as different.
        if (got <= 0 || y.readAt(at, right.data(), kPiece) != got ||
            QByteArrayView(left.constData(), got) != QByteArrayView(right.constData(), got))
            return false;
    }
    return true;
}

namespace {

// The path itself when something is there, else the nearest folder above it that is.
QString nearestExisting(const QString &localPath)
{
    // With only "/a" present, "/a/b/c" is tried, then "/a/b", then "/a" is returned. A dangling
    // link counts as absent, since fileStatus follows links.
    QString at = QDir::cleanPath(localPath);
    while (!fileStatus(at)) {
        const QString parent = QFileInfo(at).path();
        // The root and "." are their own parents; without this test the loop would not end there.
        if (parent == at)
            break;
        at = parent;
    }
    return at;
}

} // namespace

bool canAddFilesTo(const QString &localFolder, QString *reason)
{
    const QString folder = nearestExisting(localFolder);
    const std::optional<FileStatus> status = fileStatus(folder);
    // Adding an entry takes write and search permission on the folder. If the nearest thing that
    // exists is a file, no folder can be made below it, hence ENOTDIR.
    int error = 0;
    if (!status || !status->isFolder)
        error = ENOTDIR;
    else if (::access(encodeFileName(folder).constData(), W_OK | X_OK) != 0)
        error = errno;
    if (error == 0)
        return true;
    if (reason)
        *reason = folder + QStringLiteral(": ") + qt_error_string(error);
    return false;
}

qint64 freeBytesAt(const QString &localPath)
{
    struct statvfs info {};
    if (::statvfs(encodeFileName(nearestExisting(localPath)).constData(), &info) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 bytes are 4096000 bytes.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool makeFolders(const QString &localFolder, mode_t mode, QString *error)
{
    QStringList missing;
    // Climbs from the deepest folder and prepends, so the list runs from the top down: with "/a"
    // present, "/a/b/c" gives "/a/b", then "/a/b/c". mkdir needs each parent to exist first.
    for (QString at = QDir::cleanPath(localFolder); !fileStatus(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        // Another process may make the same folder in between, so EEXIST is no failure here.
        // Whether it really is a folder is settled by the check after the loop.
        if (::mkdir(encodeFileName(path).constData(), mode) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot make the folder %1: %2").arg(path, qt_error_string(errno));
            return false;
        }
    }
    // Also catches a file standing at the path, in which case the list was empty and nothing was
    // made.
    const std::optional<FileStatus> status = fileStatus(localFolder);
    if (!status || !status->isFolder) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(localFolder);
        return false;
    }
    return true;
}

// By hand rather than QSaveFile: a failed folder sync must put the old file back, and a link at
// the name must be replaced, not written through; QSaveFile does neither.
SaveStatus saveFileSafely(const QString &localPath, const QByteArray &bytes, QString *reason, Sync sync)
{
    const QFileInfo info(localPath);
    const QByteArray folder = encodeFileName(info.absolutePath());
    const QByteArray name = encodeFileName(info.fileName());
    const auto failed = [&](const QString &stage, int error) {
        if (reason)
            *reason = stage + QStringLiteral(": ") + qt_error_string(error);
        return SaveStatus::Failed;
    };

    const FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            failed(QStringLiteral("no folder %1").arg(info.absolutePath()), error);
            return SaveStatus::NoFolder;
        }
        return failed(QStringLiteral("opening the folder"), error);
    }
    if (name.isEmpty() || name == "." || name == "..")
        return failed(QStringLiteral("naming the file"), EISDIR);

    struct stat old {};
    const bool hadOld = ::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOld && S_ISDIR(old.st_mode))
        return failed(QStringLiteral("replacing"), EISDIR);

    QByteArray scratch;
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
        scratch = scratchName();
        file.reset(::openat(dir.get(), scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0 && errno != EEXIST)
            return failed(QStringLiteral("creating a file in the folder"), errno);
    }
    if (file.get() < 0)
        return failed(QStringLiteral("creating a file in the folder"), EEXIST);
    const auto discard = [&](const QString &stage, int error) {
        ::unlinkat(dir.get(), scratch.constData(), 0);
        return failed(stage, error);
    };
    if (hadOld && S_ISREG(old.st_mode))
        ::fchmod(file.get(), old.st_mode & 07777); // as it was; the umask chose for a new file
    if (!writeAll(file.get(), bytes))
        return discard(QStringLiteral("writing"), errno);
    if (sync == Sync::Yes && ::fsync(file.get()) != 0)
        return discard(QStringLiteral("syncing the file"), errno);
    if (::close(file.release()) != 0)
        return discard(QStringLiteral("closing the file"), errno);
    if (sync == Sync::No) {
        if (::renameat(dir.get(), scratch.constData(), dir.get(), name.constData()) != 0)
            return discard(QStringLiteral("replacing"), errno);
        return SaveStatus::Saved;
    }

    // A second name for the old file lets a failed folder sync put it back.
    QByteArray backup;
    for (int attempt = 0; hadOld && attempt < 100; ++attempt) {
        backup = scratchName();
        if (::linkat(dir.get(), name.constData(), dir.get(), backup.constData(), 0) == 0)
            break;
        if (errno != EEXIST || attempt == 99) {
            backup.clear(); // a file system without hard links: go on without
            break;
        }
    }
    if (::renameat(dir.get(), scratch.constData(), dir.get(), name.constData()) != 0) {
        const int error = errno;
        if (!backup.isEmpty())
            ::unlinkat(dir.get(), backup.constData(), 0);
        return discard(QStringLiteral("replacing"), error);
    }
    if (::fsync(dir.get()) != 0) {
        const int error = errno;
        bool restored = true;
        if (!backup.isEmpty())
            restored = ::renameat(dir.get(), backup.constData(), dir.get(), name.constData()) == 0;
        else if (!hadOld)
            restored = ::unlinkat(dir.get(), name.constData(), 0) == 0;
        else
            restored = false;
        ::fsync(dir.get());
        failed(QStringLiteral("syncing the folder"), error);
        if (!restored && reason)
            *reason += QStringLiteral(" (the new file stands in place of the old one)");
        return SaveStatus::Failed;
    }
    if (!backup.isEmpty()) {
        ::unlinkat(dir.get(), backup.constData(), 0);
        ::fsync(dir.get());
    }
    return SaveStatus::Saved;
}

int removeUnfinishedSaves(const QString &localFolder)
{
    // FolderReader takes an empty path as the current folder, and files must not be deleted there
    // by accident.
    if (localFolder.isEmpty())
        return 0;
    // The folder as a save finds it, through a link if it is one; its entries never.
    FolderReader reader(localFolder);
    if (!reader.isOpen())
        return 0;
    // Names are copied and the listing finished before anything is removed: each view dies with
    // the next call, and deleting while reading could disturb the listing.
    std::vector<QByteArray> names;
    while (const std::optional<FolderReader::Entry> entry = reader.next()) {
        if (isScratchName(entry->name))
            names.emplace_back(entry->name.toByteArray());
    }
    // Borrowed from `reader`, which must stay alive until the last use below.
    const int dir = reader.descriptor();
    int removed = 0;
    for (const QByteArray &name : names) {
        struct stat info {};
        // The name alone is not enough: a link, a folder or another user's file with a matching
        // name is left alone.
        if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // Should the entry change in between, unlinkat takes a link itself and refuses a folder.
        if (::unlinkat(dir, name.constData(), 0) == 0)
            ++removed;
    }
    if (removed > 0)
        ::fsync(dir);
    return removed;
}

void writeFileAtomically(const QString &localPath, const QByteArray &bytes)
{
    QString reason;
    switch (saveFileSafely(localPath, bytes, &reason)) {
    case SaveStatus::Saved:
        return;
    case SaveStatus::NoFolder:
        throw RuntimeError(Err::PathNotFound, localPath);
    case SaveStatus::Failed:
        break;
    }
    // Reached for Failed only, with the stage and system error from the save as the detail.
    throw RuntimeError(Err::PathFileAccess, localPath, reason);
}

} // namespace vx
