#include "Files.h"

#include "RuntimeError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

QStringList listMatchingFiles(const QString &folder, const QString &patterns)
{
    const QString local = localPathOrRaise(folder);
    const QFileInfo info(local);
    if (!info.isDir())
        throw RuntimeError(Err::PathNotFound, folder);
    if (!info.isReadable() || !info.isExecutable())
        throw RuntimeError(Err::PathFileAccess, folder);
    QStringList names;
    QDirIterator it(local, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (matchesWildcards(name, patterns))
            names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QString firstMatch(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile() || info.isHidden())
        return {};
    return info.fileName();
}

qint64 fileLength(const QString &path)
{
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile())
        throw RuntimeError(Err::FileNotFound, path);
    return info.size();
}

QDateTime fileTimestamp(const QString &path)
{
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile())
        throw RuntimeError(Err::FileNotFound, path);
    const QDateTime born = info.birthTime(); // statx, where the file system records it
    return born.isValid() ? born : info.lastModified();
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

namespace {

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
    return ".vxsave-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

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
    if (::fsync(file.get()) != 0)
        return discard(QStringLiteral("syncing the file"), errno);
    if (::close(file.release()) != 0)
        return discard(QStringLiteral("closing the file"), errno);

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
