#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

// File names as the file system keeps them: bytes, mostly UTF-8. A name that is not valid UTF-8
// is still carried whole: each byte of a broken sequence becomes one code point of
// U+DC80..U+DCFF, which no valid text holds, and goes back to that byte on the way out.
namespace vx {

/// The item-data role of a list of files that carries a name lossless; the display role carries it
/// as the user is shown it.
inline constexpr int kFileNameRole = Qt::UserRole + 1;

/// A file name or path from the file system, lossless.
QString decodeFileName(QByteArrayView bytes);
/// The bytes of a name or path for the file system; decodeFileName's exact inverse.
QByteArray encodeFileName(QStringView name);
/// The character of a name's bytes at `*at`, which then points past it: a byte that begins no
/// valid UTF-8 sequence is the one character U+DC00 + the byte, as decodeFileName reads it.
char32_t nextFileNameCharacter(QByteArrayView bytes, qsizetype *at);
/// A name as the user is shown it: the bytes that are not text as replacement characters.
QString displayFileName(QStringView name);

/// A text as it may be printed on a terminal: every control character (C0 with tab and escape,
/// DEL, and C1 U+0080..U+009F) becomes U+FFFD, so that a map's or a file's text can neither move,
/// clear, recolour nor retitle the terminal. A file name's byte 0x80..0x9F that is part of no UTF-8
/// sequence (decodeFileName carries it as U+DC80..U+DC9F) is a C1 control to an 8-bit terminal
/// and is replaced too; its other bytes that are not text stay as they are.
QString printableText(QStringView text);

/// File names kept in one block of bytes, as the folder gave them: about the names' own size in
/// memory, however many there are.
class FileNameList {
public:
    qsizetype size() const { return qsizetype(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    QByteArrayView bytes(qsizetype index) const;
    /// The name, lossless (see decodeFileName).
    QString name(qsizetype index) const { return decodeFileName(bytes(index)); }
    void append(QByteArrayView name);
    /// Sorts without regard to case, as QString::compare with Qt::CaseInsensitive orders them.
    /// Gives where each name stood before, in the new order, for data that goes with the names.
    std::vector<quint32> sortWithoutCase();
    /// What the list holds in memory, in bytes.
    qsizetype memoryUsed() const;

private:
    QByteArray m_bytes; ///< the names one after the other, each ended by a NUL
    std::vector<quint32> m_starts;
};

} // namespace vx
