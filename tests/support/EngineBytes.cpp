/*
 * Encodes numbers and text in the engine's compact stored forms; the string writer sends its
 * length through the index writer, with the sign telling the character width.
 */
#include "EngineBytes.h"

#include <cstdlib>

namespace vx::test {

QByteArray compactIndexBytes(qint32 value)
{
    QByteArray out;
    // Widened before negating, because the lowest qint32 has no positive counterpart in 32 bits.
    quint64 left = value < 0 ? quint64(-qint64(value)) : quint64(value);
    out.append(char((value < 0 ? 0x80 : 0) | (left >= 0x40 ? 0x40 : 0) | (left & 0x3f)));
    left >>= 6;
    // Goes on only while the last byte has its continue bit, 0x40 in the first byte and 0x80
    // later: 100 becomes 0x64 0x01.
    for (int i = 0; i < 4 && (uchar(out.back()) & (i == 0 ? 0x40 : 0x80)); ++i) {
        if (i == 3) {
            out.append(char(left & 0xff));
            break;
        }
        out.append(char((left >= 0x80 ? 0x80 : 0) | (left & 0x7f)));
        left >>= 7;
    }
    return out;
}

QByteArray engineString(const QString &text)
{
    if (text.isEmpty())
        return compactIndexBytes(0);
    bool latin1 = true;
    for (const QChar c : text)
        latin1 = latin1 && c.unicode() < 0x100;
    const qint32 chars = qint32(text.size() + 1);
    if (latin1)
        return compactIndexBytes(chars) + text.toLatin1() + QByteArray(1, '\0');
    QByteArray out = compactIndexBytes(-chars);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    out.append(2, '\0');
    return out;
}

} // namespace vx::test
