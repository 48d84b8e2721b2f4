#include "GameIni.h"

#include <QStringDecoder>

namespace vx::gameini {

namespace {

// Windows-1252 at 0x80-0x9F; the five bytes it leaves undefined keep their Latin-1 code points,
// as Windows itself maps them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = uchar(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xa0 ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

QString decode(QByteArrayView bytes, Encoding &encoding)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        encoding = Encoding::Utf16;
        const bool little = bytes[0] == '\xff';
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decoder(bytes.sliced(2));
    }
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        encoding = Encoding::Utf8;
        return text;
    }
    encoding = Encoding::Windows1252;
    return fromWindows1252(bytes);
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

/// Without the spaces and tabs around it; any other character, a no-break space say, is text.
QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QList<Entry> parse(QByteArrayView bytes, Encoding *encoding)
{
    Encoding used = Encoding::Utf8;
    const QString text = decode(bytes, used);
    if (encoding)
        *encoding = used;

    QList<Entry> entries;
    QString section;
    bool inSection = false;
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size && entries.size() < kMaxEntries;) {
        qsizetype end = start;
        while (end < size && !isLineEnd(text[end]))
            ++end;
        const qsizetype length = end - start;
        const QStringView line = trimmed(QStringView(text).sliced(start, length));
        start = end + 1;
        if (line.isEmpty() || length > kMaxLineLength || line.startsWith(QLatin1Char(';')) ||
            line.contains(QChar(0)))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = trimmed(line.sliced(1, line.size() - 2)).toString();
            inSection = true;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals < 0)
            continue;
        const QStringView key = trimmed(line.first(equals));
        if (key.isEmpty())
            continue;
        entries.append({section, key.toString(), trimmed(line.sliced(equals + 1)).toString()});
    }
    return entries;
}

QStringList values(const QList<Entry> &entries, QStringView section, QStringView key)
{
    QStringList found;
    for (const Entry &entry : entries) {
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
            entry.key.compare(key, Qt::CaseInsensitive) == 0)
            found.append(entry.value);
    }
    return found;
}

} // namespace vx::gameini
