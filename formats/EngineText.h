#pragma once

#include <QByteArrayView>
#include <QString>

#include <limits>
#include <optional>

// The engine's compact index and stored strings, as the .uz and .umod readers meet them.
namespace vx {

/// A compact index from bytes `next` gives one at a time (0 to 255, or -1 when they run out): a
/// sign bit, a continue bit and 6 bits, then up to three bytes of 7 bits and a continue bit, then
/// a last byte of 8 bits. Nullopt when the bytes run out or the value does not fit 32 bits.
/// Inlined: a package's tables are thousands of them.
template <typename NextByte> Q_ALWAYS_INLINE std::optional<qint32> decodeCompactIndex(NextByte next)
{
    const int first = next();
    if (first < 0)
        return std::nullopt;
    qint64 value = first & 0x3f;
    if (first & 0x40) {
        int shift = 6;
        for (int i = 0; i < 4; ++i) {
            const int byte = next();
            if (byte < 0)
                return std::nullopt;
            if (i == 3) {
                value |= qint64(byte) << shift;
                break;
            }
            value |= qint64(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80))
                break;
        }
    }
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return (first & 0x80) ? -qint32(value) : qint32(value);
}

/// A compact index at `pos`, which moves past it: a sign bit, a continue bit and 6 bits, then up
/// to three bytes of 7 bits and a continue bit, then a last byte of 8 bits. Nullopt when the
/// bytes run out or the value does not fit 32 bits.
std::optional<qint32> readCompactIndex(QByteArrayView in, qsizetype &pos);

/// A stored string: a compact length counting the closing NUL, negative for 16-bit characters,
/// then the characters (Latin-1 bytes, or UTF-16 little-endian).
struct StoredString {
    enum class Status { Ok, CutShort, TooLong, NotTerminated };
    Status status = Status::Ok;
    /// Without its NUL.
    QString text;
};

/// Reads a stored string at `pos`, which moves past it. A length over `maxChars` is TooLong
/// without reading further; a length of 0 is the empty string, as the engine reads it.
StoredString readStoredString(QByteArrayView in, qsizetype &pos, qint32 maxChars);

} // namespace vx
