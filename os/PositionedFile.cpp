#include "PositionedFile.h"

#include "FileNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

PositionedFile::~PositionedFile()
{
    close();
}

bool PositionedFile::open(const QString &localPath)
{
    close();
    m_error = Error::None;
    m_errno = 0;
    m_errorString.clear();
    const QByteArray name = encodeFileName(localPath);
    // One open, which never waits for a FIFO's writer nor takes a terminal; what it opened is
    // looked at before any read, so whatever is not a regular file is refused unread.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    m_modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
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
