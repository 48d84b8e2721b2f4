#include "Strings.h"

#include "RuntimeError.h"

#include <algorithm>
#include <array>

namespace vx::str {

QString Left(const QString &text, qsizetype length)
{
    if (length < 0)
        throw RuntimeError(Err::InvalidCall);
    return text.left(length);
}

QString Right(const QString &text, qsizetype length)
{
    if (length < 0)
        throw RuntimeError(Err::InvalidCall);
    return text.right(length);
}

QString Mid(const QString &text, qsizetype start, qsizetype length)
{
    if (start < 1 || length < -1)
        throw RuntimeError(Err::InvalidCall);
    if (start > text.size())
        return {};
    return length < 0 ? text.mid(start - 1) : text.mid(start - 1, length);
}

qsizetype InStr(qsizetype start, const QString &text, const QString &what)
{
    if (start < 1)
        throw RuntimeError(Err::InvalidCall);
    if (start > text.size())
        return 0;
    const qsizetype found = text.indexOf(what, start - 1);
    return found < 0 ? 0 : found + 1;
}

} // namespace vx::str

namespace vx {

namespace {

QString foldAnyText(QStringView text);

} // namespace

QString foldForSearch(QStringView text)
{
    // Most names and titles are plain ASCII, which folds by lowering alone.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QString lowered(text.size(), Qt::Uninitialized);
        QChar *out = lowered.data();
        for (const QChar c : text)
            *out++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
        return lowered;
    }
    // Latin-1 holds no combining mark, so each of its letters folds on its own: "é" is always
    // "e". Folded once each, they spare a title the whole decomposition.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; })) {
        struct Folded {
            char16_t units[4];
            qsizetype size;
        };
        static const std::array<Folded, 256> latin1 = [] {
            std::array<Folded, 256> table{};
            for (char16_t c = 0; c < 256; ++c) {
                const QString folded = foldAnyText(QStringView(&c, 1));
                table[c].size = std::min<qsizetype>(folded.size(), 4);
                std::copy_n(folded.utf16(), table[c].size, table[c].units);
            }
            return table;
        }();
        qsizetype size = 0;
        for (const QChar c : text)
            size += latin1[c.unicode()].size;
        // Sized exactly: a library keeps thousands of these.
        QString folded(size, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(folded.data());
        for (const QChar c : text) {
            const Folded &one = latin1[c.unicode()];
            out = std::copy_n(one.units, one.size, out);
        }
        return folded;
    }
    return foldAnyText(text);
}

namespace {

QString foldAnyText(QStringView text)
{
    // Decomposed, the accents are marks of their own, which are dropped.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing)
            continue;
        // QChar folds one to one; the sharp s is the one full folding a player types otherwise.
        if (c == QChar(0x00DF) || c == QChar(0x1E9E))
            folded.append(QLatin1StringView("ss"));
        else
            folded.append(c.toCaseFolded());
    }
    return folded;
}

} // namespace

} // namespace vx
