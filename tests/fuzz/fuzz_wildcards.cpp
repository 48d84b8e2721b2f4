// The wildcard matcher: any name and patterns match without a fault, and for ASCII text the
// answer is the one a regular expression built from each pattern gives.
#include "Files.h"
#include "FuzzTarget.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

bool reference(const QString &name, const QString &patterns)
{
    for (const QStringView part : QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString expression = QStringLiteral("\\A");
        for (const QChar c : part.trimmed()) {
            if (c == QLatin1Char('*'))
                expression += QStringLiteral(".*");
            else if (c == QLatin1Char('?'))
                expression += QLatin1Char('.');
            else
                expression += QRegularExpression::escape(QString(c).toLower());
        }
        expression += QStringLiteral("\\z");
        const QRegularExpression regex(expression, QRegularExpression::DotMatchesEverythingOption);
        if (regex.match(name.toLower()).hasMatch())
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
            "DM-[x].unr\n*[x]*"};
}
