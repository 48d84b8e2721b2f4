#include "FileNames.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for bytes 0x80..0xFF

} // namespace

char32_t nextFileNameCharacter(QByteArrayView bytes, qsizetype *at)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const qsizetype start = *at;
    const uchar lead = byte(start);
    *at = start + 1;
    if (lead < 0x80)
        return lead;
    qsizetype length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return kEscapeBase + lead;
    }
    if (start + length > bytes.size())
        return kEscapeBase + lead;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(start + i) & 0xC0) != 0x80)
            return kEscapeBase + lead;
        value = (value << 6) | (byte(start + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
        return kEscapeBase + lead;
    *at = start + length;
    return value;
}

QString decodeFileName(QByteArrayView bytes)
{
    // Most names are valid text: one pass of the fast decoder suffices.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (!decoder.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const char32_t c = nextFileNameCharacter(bytes, &at);
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar::highSurrogate(c));
            text.append(QChar::lowSurrogate(c));
        } else {
            text.append(QChar(char16_t(c)));
        }
    }
    return text;
}

QByteArray encodeFileName(QStringView name)
{
    // Most names are ASCII: one allocation and a narrowing copy.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QByteArray ascii(name.size(), Qt::Uninitialized);
        std::transform(name.begin(), name.end(), ascii.data(), [](QChar c) { return char(c.unicode()); });
        return ascii;
    }
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        const bool escapedByte = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF &&
                                 !(i > 0 && name[i - 1].isHighSurrogate());
        if (!escapedByte)
            continue;
        bytes.append(name.sliced(from, i - from).toUtf8());
        bytes.append(char(unit - kEscapeBase));
        from = i + 1;
    }
    bytes.append(name.sliced(from).toUtf8());
    return bytes;
}

QString displayFileName(QStringView name)
{
    QString shown = name.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF &&
            !(i > 0 && shown[i - 1].isHighSurrogate()))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString printableText(QStringView text)
{
    QString shown = text.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool controlByte = c >= 0xDC80 && c <= 0xDC9F && !(i > 0 && shown[i - 1].isHighSurrogate());
        if (control || controlByte)
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QByteArrayView FileNameList::bytes(qsizetype index) const
{
    const quint32 start = m_starts[size_t(index)];
    const quint32 end =
        size_t(index) + 1 < m_starts.size() ? m_starts[size_t(index) + 1] - 1 : quint32(m_bytes.size() - 1);
    return QByteArrayView(m_bytes.constData() + start, end - start);
}

void FileNameList::append(QByteArrayView name)
{
    m_starts.push_back(quint32(m_bytes.size()));
    m_bytes.append(name);
    m_bytes.append('\0');
}

std::vector<quint32> FileNameList::sortWithoutCase()
{
    // Each ASCII name lowered once into a block of its own, so that two of them compare with one
    // memcmp; the others are decoded and compared as text. The first 16 lowered bytes also stand
    // in the key as two numbers, so that most comparisons touch no name at all.
    struct Key {
        quint64 head[2];     ///< the first 16 lowered bytes, big-endian, zero after the end
        const char *lowered; ///< null when the name is not ASCII
        quint32 size;
        quint32 index;
    };
    constexpr quint32 kHead = sizeof(Key::head);
    QByteArray lowered(m_bytes.size(), Qt::Uninitialized);
    std::vector<Key> keys(m_starts.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const QByteArrayView name = bytes(qsizetype(i));
        char *out = lowered.data() + m_starts[i];
        bool ascii = true;
        for (qsizetype c = 0; c < name.size(); ++c) {
            const uchar byte = uchar(name[c]);
            ascii = ascii && byte < 0x80;
            out[c] = char(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
        }
        Key &key = keys[i];
        key = {{0, 0}, ascii ? out : nullptr, quint32(name.size()), quint32(i)};
        for (quint32 c = 0; c < std::min(kHead, key.size); ++c)
            key.head[c / 8] |= quint64(uchar(out[c])) << (56 - 8 * (c % 8));
    }
    const auto less = [this](const Key &a, const Key &b) {
        if (a.lowered && b.lowered) {
            // Past its end a head holds zeros: when two heads tie, the rest and then the sizes decide.
            if (a.head[0] != b.head[0])
                return a.head[0] < b.head[0];
            if (a.head[1] != b.head[1])
                return a.head[1] < b.head[1];
            const quint32 common = std::min(a.size, b.size);
            if (common > kHead) {
                const int order = std::memcmp(a.lowered + kHead, b.lowered + kHead, common - kHead);
                if (order != 0)
                    return order < 0;
            }
            return a.size < b.size;
        }
        return decodeFileName(bytes(a.index)).compare(decodeFileName(bytes(b.index)), Qt::CaseInsensitive) < 0;
    };
    std::sort(keys.begin(), keys.end(), less);
    std::vector<quint32> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    QByteArray sorted;
    sorted.reserve(m_bytes.size());
    std::vector<quint32> starts;
    starts.reserve(m_starts.size());
    for (const quint32 index : order) {
        starts.push_back(quint32(sorted.size()));
        sorted.append(bytes(index));
        sorted.append('\0');
    }
    m_bytes = std::move(sorted);
    m_starts = std::move(starts);
    return order;
}

qsizetype FileNameList::memoryUsed() const
{
    return m_bytes.capacity() + qsizetype(m_starts.capacity() * sizeof(quint32));
}

} // namespace vx
