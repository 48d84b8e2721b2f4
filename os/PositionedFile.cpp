#include "PositionedFile.h"

#include "FileNames.h"
#include "Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vx {

PositionedFile::~PositionedFile()
{
    close();
}

HeldFolder::HeldFolder(const QString &localPath) : m_path(localPath)
{
    // O_PATH: a folder the player may pass but not list is held all the same.
    const QByteArray name = encodeFileName(localPath);
    do {
        m_fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_fd(std::exchange(other.m_fd, -1))
{
}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::exchange(other.m_path, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

namespace {

qint64 modifiedNsOf(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
}

} // namespace

std::optional<FileStamp> regularFileStampAt(int folderFd, const char *name)
{
    struct stat info {};
    if (::fstatat(folderFd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{qint64(info.st_size), modifiedNsOf(info)};
}

std::optional<FileStamp> HeldFolder::stampOf(QStringView name) const
{
    if (!isOpen() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return regularFileStamp(m_path + QLatin1Char('/') + name.toString());
    return regularFileStampAt(m_fd, encodeFileName(name).constData());
}

bool PositionedFile::open(const QString &localPath)
{
    return openAt(AT_FDCWD, encodeFileName(localPath).constData());
}

bool PositionedFile::open(const HeldFolder &folder, QStringView name)
{
    if (!folder.isOpen() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return open(folder.path() + QLatin1Char('/') + name.toString());
    return openAt(folder.m_fd, encodeFileName(name).constData());
}

bool PositionedFile::openAt(int folder, const char *path)
{
    close();
    m_error = Error::None;
    m_errno = 0;
    m_errorString.clear();
    // One open, which never waits for a FIFO's writer nor takes a terminal; what it opened is
    // looked at before any read, so whatever is not a regular file is refused unread.
    int fd;
    do {
        fd = ::openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        fail(Error::System, error, qt_error_string(error));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(Error::System, error, qt_error_string(error));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            fail(Error::System, EISDIR, qt_error_string(EISDIR));
        else
            fail(Error::NotRegularFile, 0, QStringLiteral("not a regular file"));
        return false;
    }
    m_fd = fd;
    m_size = qint64(info.st_size);
    m_modifiedNs = modifiedNsOf(info);
    return true;
}

void PositionedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_modifiedNs = 0;
}

qint64 PositionedFile::readAt(qint64 offset, char *buffer, qint64 length)
{
    if (m_fd < 0 || offset < 0 || length < 0) {
        fail(Error::System, EBADF, qt_error_string(EBADF));
        return -1;
    }
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            fail(Error::System, error, qt_error_string(error));
            return -1;
        }
        if (got == 0)
            break; // the end, perhaps nearer than when the file was opened
        done += got;
    }
    return done;
}

void PositionedFile::fail(Error error, int number, const QString &text)
{
    m_error = error;
    m_errno = number;
    m_errorString = text;
}

} // namespace vx
