#include "EngineText.h"

namespace vx {

std::optional<qint32> readCompactIndex(QByteArrayView in, qsizetype &pos)
{
    return decodeCompactIndex([&]() -> int { return pos < in.size() ? uchar(in[pos++]) : -1; });
}

StoredString readStoredString(QByteArrayView in, qsizetype &pos, qint32 maxChars)
{
    StoredString result;
    const std::optional<qint32> stored = readCompactIndex(in, pos);
    if (!stored) {
        result.status = StoredString::Status::CutShort;
        return result;
    }
    const bool wide = *stored < 0;
    const qint64 chars = wide ? -qint64(*stored) : qint64(*stored);
    if (chars > maxChars) {
        result.status = StoredString::Status::TooLong;
        return result;
    }
    const qint64 bytes = chars * (wide ? 2 : 1);
    if (bytes > in.size() - pos) {
        result.status = StoredString::Status::CutShort;
        return result;
    }
    const QByteArrayView raw = in.sliced(pos, qsizetype(bytes));
    pos += qsizetype(bytes);
    if (wide) {
        result.text.resize(qsizetype(chars));
        for (qsizetype i = 0; i < chars; ++i)
            result.text[i] = QChar(char16_t(uchar(raw[2 * i]) | uchar(raw[2 * i + 1]) << 8));
    } else {
        result.text = QString::fromLatin1(raw);
    }
    if (chars > 0) {
        if (result.text.back() != QChar(0))
            result.status = StoredString::Status::NotTerminated;
        result.text.chop(1);
    }
    return result;
}

} // namespace vx
