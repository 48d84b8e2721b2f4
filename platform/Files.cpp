/*
 * Lists, inspects, reads and replaces ordinary files through POSIX calls. The listing and lookup
 * functions turn a user's path into a local one through localPathOrRaise and raise RuntimeError
 * with the path as it was given. The reading and saving functions take a local path already:
 * readSmallFile and saveFileSafely answer with a status, and writeFileAtomically turns a failed
 * save into an error. A save writes a scratch file, syncs it, renames it over the target and syncs
 * the folder, in that order.
 */
#include "Files.h"

#include "FileNames.h"
#include "RuntimeError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx {

namespace {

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

// On a mismatch the matcher returns to the latest star and lets it take one more character. With
// "*.txt" and "a.txt.txt", the first ".txt" uses up the pattern at n = 5, so the star grows until
// it covers "a.txt" and the second ".txt" reaches the end.
bool wildcardMatch(QStringView name, QStringView pattern)
{
    // Iterative matcher with one backtrack point: linear in practice, no regex per name.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over may match nothing, so "a*" accepts "a"; any other rest means the name was
    // too short.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesWildcards(const QString &name, const QString &patterns)
{
    const auto parts = QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(),
                       [&](QStringView pattern) { return wildcardMatch(name, pattern.trimmed()); });
}

namespace {

// Matches a file name's bytes against one pattern of ASCII characters without regard to case;
// "?" takes one whole character, however many bytes it is.
bool asciiWildcardMatch(QByteArrayView name, QByteArrayView pattern)
{
    const auto fold = [](uchar c) { return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c; };
    // Steps over UTF-8 continuation bytes, those of the form 10xxxxxx, so that "é", bytes C3 A9,
    // counts as one character.
    const auto characterEnd = [&](qsizetype at) {
        ++at;
        while (at < name.size() && (uchar(name[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n = characterEnd(n);
        } else if (p < pattern.size() && fold(uchar(pattern[p])) == fold(uchar(name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            // The star grows by a whole character too; stopping between C3 and A9 would let a
            // following "?" match the second byte alone.
            n = starN = characterEnd(starN);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The patterns, each as ASCII bytes when it is ASCII; an empty list when one is not, and the
// names must then go through the matcher for text.
std::vector<QByteArray> asciiPatterns(const QString &patterns)
{
    // The result is also empty when the list has no parts; listMatchingNames tells the two cases
    // apart with anyPattern.
    std::vector<QByteArray> result;
    for (QStringView part : QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        for (const QChar c : part) {
            if (c.unicode() >= 0x80)
                return {};
        }
        result.push_back(part.toLatin1());
    }
    return result;
}

// Whether a directory entry is an ordinary file or a link to one. The entry's own type answers
// where the file system gives it; a link, or an entry of unknown type, is looked up.
bool isOrdinaryFile(int folder, const dirent &entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    // Flags of 0 make fstatat follow a link, so a link to a file counts, while a link to a folder
    // or to nothing does not.
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

} // namespace

FileNameList listMatchingNames(const QString &folder, const QString &patterns)
{
    const QString local = localPathOrRaise(folder);
    DIR *dir = ::opendir(encodeFileName(local).constData());
    if (!dir) {
        const int error = errno;
        throw RuntimeError(error == ENOENT || error == ENOTDIR ? Err::PathNotFound : Err::PathFileAccess,
                           folder, qt_error_string(error));
    }
    const std::vector<QByteArray> ascii = asciiPatterns(patterns);
    // An empty ascii means either no pattern at all, which must match nothing, or a non-ASCII one,
    // which needs each name decoded.
    const bool anyPattern = !QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty();
    const auto matches = [&](QByteArrayView name) {
        if (!ascii.empty())
            return std::any_of(ascii.begin(), ascii.end(),
                               [&](const QByteArray &pattern) { return asciiWildcardMatch(name, pattern); });
        return anyPattern && matchesWildcards(decodeFileName(name), patterns);
    };
    FileNameList names;
    const int fd = ::dirfd(dir);
    int readError = 0;
    while (true) {
        errno = 0; // readdir says by errno alone whether its end is the folder's end
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            readError = errno;
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.') || !matches(name) || !isOrdinaryFile(fd, *entry))
            continue;
        names.append(name);
    }
    ::closedir(dir);
    // A read error discards the partial list instead of passing it off as the whole folder. The
    // throw waits until closedir has released the handle.
    if (readError != 0)
        throw RuntimeError(Err::PathFileAccess, folder, qt_error_string(readError));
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
    if (::statx(AT_FDCWD, encodeFileName(localPath).constData(), 0,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return std::nullopt;
    return info;
}

// Nanoseconds are cut to whole milliseconds: 5 s and 1,999,999 ns give 5001.
QDateTime fromTimestamp(const statx_timestamp &at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(at.tv_sec) * 1000 + at.tv_nsec / 1000000);
}

QString lastComponent(const QString &localPath)
{
    return localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// No wildcards are matched here: one path is looked up and its last component, as mapped, is
// returned. Names with a leading dot count as absent, just as listMatchingNames leaves them out.
QString firstMatch(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString local = localPathOrRaise(path);
    const QString name = lastComponent(local);
    if (name.startsWith(QLatin1Char('.')) || !ordinaryFile(local))
        return {};
    return name;
}

qint64 fileLength(const QString &path)
{
    const std::optional<struct statx> info = ordinaryFile(localPathOrRaise(path));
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
    return fromTimestamp(info->stx_mtime);
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

namespace {

// Sole owner of a descriptor, closed on leaving scope so that early returns do not leak it. -1
// stands for none; copying is barred because two owners would close the same number twice.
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

// A short name of our own, so that even a name of maximal length gets its scratch file.
QByteArray scratchName()
{
    // 64 bits need at most 13 base-36 digits, so the name stays within 21 bytes. The leading dot
    // also keeps a leftover out of listMatchingNames.
    return ".vxsave-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno holds the reason.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(left, 1 << 20)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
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

// Odd covers what exists but is not wanted: something other than an ordinary file, one over
// maxBytes, or a loop of links. bytes may be null and is set only when the result is Read.
SmallFile readSmallFile(const QString &localPath, qint64 maxBytes, QByteArray *bytes)
{
    const QByteArray path = QFile::encodeName(localPath);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        const int error = errno;
        if (error == ELOOP)
            return SmallFile::Odd;
        return error == ENOENT || error == ENOTDIR ? SmallFile::Missing : SmallFile::Unreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return SmallFile::Odd;
    // Opened without waiting, and looked at again: it may have been replaced since.
    const FileDescriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return errno == ENOENT ? SmallFile::Missing : SmallFile::Unreadable;
    if (::fstat(file.get(), &info) != 0)
        return SmallFile::Unreadable;
    if (!S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return SmallFile::Odd;
    // One spare byte reveals growth: with maxBytes 10 the buffer takes 11, so 11 bytes read means
    // too long, while 10 followed by the end of the file is accepted.
    QByteArray data(qsizetype(maxBytes) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::read(file.get(), data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SmallFile::Unreadable;
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return SmallFile::Odd; // it grew while we read
    data.truncate(filled);
    if (bytes)
        *bytes = data;
    return SmallFile::Read;
}

// The scratch file is made in the target's own folder because a rename cannot cross file systems.
// Until the rename, a failure leaves the old content under its name.
SaveStatus saveFileSafely(const QString &localPath, const QByteArray &bytes, QString *reason)
{
    const QFileInfo info(localPath);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const auto failed = [&](const QString &stage, int error) {
        if (reason)
            *reason = stage + QStringLiteral(": ") + qt_error_string(error);
        return SaveStatus::Failed;
    };

    // Held open throughout: the names below are resolved against this descriptor, so they stay in
    // one folder even if its path changes meanwhile.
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

    // Links are not followed, so a link at the name is itself replaced by the new file and its
    // target is left alone.
    struct stat old {};
    const bool hadOld = ::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hadOld && S_ISDIR(old.st_mode))
        return failed(QStringLiteral("replacing"), EISDIR);

    QByteArray scratch;
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
        scratch = scratchName();
        file.reset(::openat(dir.get(), scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // errno is still openat's here: reset found no earlier descriptor to close, so no other
        // call came between.
        if (file.get() < 0 && errno != EEXIST)
            return failed(QStringLiteral("creating a file in the folder"), errno);
    }
    if (file.get() < 0)
        return failed(QStringLiteral("creating a file in the folder"), EEXIST);
    // error is passed by value, so it keeps the errno of the failed step even if unlinkat changes
    // errno.
    const auto discard = [&](const QString &stage, int error) {
        ::unlinkat(dir.get(), scratch.constData(), 0);
        return failed(stage, error);
    };
    if (hadOld && S_ISREG(old.st_mode))
        ::fchmod(file.get(), old.st_mode & 07777); // as it was; the umask chose for a new file
    if (!writeAll(file.get(), bytes))
        return discard(QStringLiteral("writing"), errno);
    // Synced before the rename, or a crash could leave the name pointing at content that had not
    // reached the disk.
    if (::fsync(file.get()) != 0)
        return discard(QStringLiteral("syncing the file"), errno);
    // Closed by hand because the destructor would lose the error; release gives up ownership
    // first, so the number is not closed twice.
    if (::close(file.release()) != 0)
        return discard(QStringLiteral("closing the file"), errno);

    // A second name for the old file lets a failed folder sync put it back.
    QByteArray backup;
    // Skipped for a new file. A taken name is retried; an empty backup afterwards means no second
    // name exists.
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
    // The rename is visible now but may not be durable. The undo depends on what stood there: a
    // backup is renamed back, a new file is removed, and an old file without a backup cannot be
    // restored.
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
    // The backup goes once the new entry has been synced. The result of this last sync is ignored,
    // since the save itself has succeeded.
    if (!backup.isEmpty()) {
        ::unlinkat(dir.get(), backup.constData(), 0);
        ::fsync(dir.get());
    }
    return SaveStatus::Saved;
}

// A missing folder raises PathNotFound without the reason text; other failures raise
// PathFileAccess with the failed stage and the system's message.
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
    throw RuntimeError(Err::PathFileAccess, localPath, reason);
}

} // namespace vx
