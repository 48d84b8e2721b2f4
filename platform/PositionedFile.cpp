/*
 * Serves bytes at given offsets from an open descriptor or from a byte array, with no cursor to
 * share. open() sets descriptor, size and change time together, readAt() then works on that
 * descriptor, and close() resets all three. The last error outlasts a close and is cleared only by
 * the next open().
 */
#include "PositionedFile.h"

#include "FileNames.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    // Any file held before is given up first, so it is gone even when the new open fails.
    close();
    m_error = Error::None;
    m_errorString.clear();
    // Non-blocking, so that a FIFO or a device opens at once and is then refused unread.
    const QByteArray name = encodeFileName(localPath);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(Error::System, qt_error_string(errno));
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // Kept now because ::close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        fail(Error::System, qt_error_string(err));
        return false;
    }
    // A folder can be opened read-only without an error, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        fail(Error::System, qt_error_string(EISDIR));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(Error::NotRegularFile, QStringLiteral("not a regular file"));
        return false;
    }
    // Set only once every check has passed, so a failed open leaves isOpen() false and the size 0.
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
        fail(Error::System, qt_error_string(EBADF));
        return -1;
    }
    qint64 done = 0;
    while (done < length) {
        // pread may return less than was asked for, so the loop goes on from `done` until the
        // length is reached.
        const ssize_t got = ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(Error::System, qt_error_string(errno));
            return -1;
        }
        if (got == 0)
            break; // the end, perhaps nearer than when the file was opened
        done += got;
    }
    return done;
}

void PositionedFile::fail(Error error, const QString &text)
{
    m_error = error;
    m_errorString = text;
}

qint64 MemorySource::readAt(qint64 offset, char *buffer, qint64 length)
{
    if (offset < 0 || length < 0)
        return -1;
    // With 10 bytes, offset 8 and length 4 give 2; offset 12 gives -2, raised to 0.
    const qint64 count = std::clamp<qint64>(m_bytes.size() - offset, 0, length);
    if (count > 0)
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(count));
    return count;
}

} // namespace vx
