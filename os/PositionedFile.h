#pragma once

#include "ByteSource.h"

#include <QString>

#include <optional>

namespace vx {

/// A regular file's size and modification time, nanoseconds since the epoch.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

/// The stamp of `name` in the folder open as `folderFd` (AT_FDCWD: the working folder), links
/// followed; nothing for anything but a regular file. regularFileStamp() and
/// HeldFolder::stampOf() look through it.
std::optional<FileStamp> regularFileStampAt(int folderFd, const char *name);

/// A folder held open, so that the files of a folder read one after another are opened without
/// walking its path again each time. It needs no right to list the folder, only to pass it.
class HeldFolder {
public:
    HeldFolder() = default;
    explicit HeldFolder(const QString &localPath);
    ~HeldFolder();
    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    /// False when the folder could not be opened; its files can still be opened by their paths.
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    /// regularFileStamp() of a file in the folder, looked up from the folder held: thousands in a
    /// row cost no walk along the path each.
    std::optional<FileStamp> stampOf(QStringView name) const;

private:
    friend class PositionedFile;
    QString m_path;
    int m_fd = -1;
};

/// A regular file opened for positioned reads only. Every file the program reads is opened here:
/// the open never waits nor takes a controlling terminal, and what it opened is looked at before
/// any read, so a FIFO, a device or a folder is refused unread.
class PositionedFile final : public ByteSource {
public:
    enum class Error { None, System, NotRegularFile };

    PositionedFile() = default;
    ~PositionedFile() override;
    PositionedFile(const PositionedFile &) = delete;
    PositionedFile &operator=(const PositionedFile &) = delete;

    /// Opens an ordinary file (or a link to one) read-only. False when there is none or it cannot
    /// be read.
    bool open(const QString &localPath);
    /// The same for the file `name` (one path component) in an open folder.
    bool open(const HeldFolder &folder, QStringView name);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    /// What made open() or readAt() fail, with the errno behind it (0 for NotRegularFile).
    Error error() const { return m_error; }
    int errorNumber() const { return m_errno; }
    QString errorString() const override { return m_errorString; }

    qint64 size() const override { return m_size; }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override;
    /// When the file last changed, in nanoseconds since the epoch, as seen when it was opened.
    qint64 modifiedNs() const { return m_modifiedNs; }

private:
    bool openAt(int folder, const char *path);
    void fail(Error error, int number, const QString &text);

    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0;
    Error m_error = Error::None;
    int m_errno = 0;
    QString m_errorString;
};

} // namespace vx
