#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace vx {

/// Bytes that can be read at any position, without a cursor of their own: a file or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    /// How many bytes there are.
    virtual qint64 size() const = 0;
    /// Reads up to `length` bytes at `offset` into `buffer`. Returns how many were read (fewer only
    /// at the end), or -1 when the read failed; errorString() then says why.
    virtual qint64 readAt(qint64 offset, char *buffer, qint64 length) = 0;
    /// The reason of the last failure, in the system's words.
    virtual QString errorString() const = 0;
};

/// A file opened for positioned reads only. Opening never blocks and never reads: a FIFO, a
/// device or a folder is refused after one look at what the path names.
class PositionedFile final : public ByteSource {
public:
    enum class Error { None, System, NotRegularFile };

    PositionedFile() = default;
    ~PositionedFile() override;
    PositionedFile(const PositionedFile &) = delete;
    PositionedFile &operator=(const PositionedFile &) = delete;

    /// Opens an ordinary file read-only. False when there is none or it cannot be read.
    bool open(const QString &localPath);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    /// What made open() or readAt() fail.
    Error error() const { return m_error; }
    QString errorString() const override { return m_errorString; }

    qint64 size() const override { return m_size; }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override;
    /// When the file last changed, in nanoseconds since the epoch, as seen when it was opened.
    qint64 modifiedNs() const { return m_modifiedNs; }

private:
    void fail(Error error, const QString &text);

    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0;
    Error m_error = Error::None;
    QString m_errorString;
};

/// Bytes held in memory, read like a file.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    qint64 size() const override { return m_bytes.size(); }
    qint64 readAt(qint64 offset, char *buffer, qint64 length) override;
    QString errorString() const override { return {}; }

private:
    QByteArray m_bytes;
};

} // namespace vx
