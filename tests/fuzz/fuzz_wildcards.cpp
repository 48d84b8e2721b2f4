// The wildcard matcher: any name and patterns match without a fault, for ASCII text the answer is
// the one a plain table of prefixes gives, and a pattern's quick match by its ends agrees with the
// long one for any name, as text or as bytes.
#include "Files.h"
#include "FuzzTarget.h"

#include <cstdlib>
#include <vector>

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

// The same question answered the plain way, a table of which name prefix matches which pattern
// prefix, with no backtracking to go wrong.
bool matchesOne(const QString &name, QStringView pattern)
{
    std::vector<char> row(std::size_t(name.size()) + 1, 0); // pattern prefix so far vs name prefixes
    row[0] = 1;
    for (const QChar p : pattern) {
        std::vector<char> next(row.size(), 0);
        if (p == QLatin1Char('*')) {
            char any = 0;
            for (std::size_t i = 0; i < row.size(); ++i)
                next[i] = any = char(any | row[i]);
        } else {
            for (std::size_t i = 1; i < row.size(); ++i)
                next[i] = char(row[i - 1] &&
                               (p == QLatin1Char('?') || p.toLower() == name[qsizetype(i) - 1].toLower()));
        }
        row.swap(next);
    }
    return row.back();
}

bool reference(const QString &name, const QString &patterns)
{
    for (const QStringView part : QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (matchesOne(name, part.trimmed()))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The name, a line feed, then the patterns.
    const QByteArray input(reinterpret_cast<const char *>(data),
                           qsizetype(std::min<std::size_t>(size, 8192)));
    const qsizetype split = input.indexOf('\n');
    const QString name = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QString patterns = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));
    const bool matches = vx::matchesWildcards(name, patterns);
    if (isAscii(name) && isAscii(patterns) && matches != reference(name, patterns))
        std::abort();
    // A doubled star means the same and is matched the long way, character by character: the
    // answer from a pattern's two ends must be the same, for the name's text and for its bytes.
    QString doubled = patterns;
    doubled.replace(QLatin1Char('*'), QLatin1String("**"));
    const vx::Wildcards slow(doubled);
    const QByteArray bytes = split < 0 ? input : input.left(split);
    if (slow.matches(QStringView(name)) != matches ||
        vx::Wildcards(patterns).matches(QByteArrayView(bytes)) != slow.matches(QByteArrayView(bytes)))
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"DM-Deck16.unr\nDM*.unr",
            "dm-deck16.UNR\nDM*.unr;CTF*.unr",
            "a.txt\n*.unr; *.txt",
            "abc.unr\na?.unr",
            "Ärger.unr\nä*.UNR",
            "aaaaaaaaaaaaaaab\n*a*a*a*a*c",
            "x\n;;*;",
            "DM-[x].unr\n*[x]*",
            "map.un\xe2\x84\xaa\n*.unk",
            "\xc5\xbf.unr\nS*.UNR",
            "\xff\xfe.unr\n*.unr",
            QByteArray("\0\n\0"
                       "0;\0",
                       7)}; // NUL then a digit: once taken for an octal escape
}
