// The games' ini reader: any bytes give at most kMaxEntries entries without a fault, each a
// single line trimmed of spaces and tabs, and each entry is found again by its names.
#include "FuzzTarget.h"
#include "GameIni.h"

#include <cstdlib>

namespace {

template <size_t N> QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, qsizetype(N - 1));
}

bool isOneTrimmedLine(const QString &text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    if (!text.isEmpty() && (blank(text.front()) || blank(text.back())))
        return false;
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(0)) && text.size() <= vx::gameini::kMaxLineLength;
}

/// Every ASCII letter in the other case: what any reader of the files takes for the same name.
QString swapAsciiCase(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<vx::gameini::Entry> entries = vx::gameini::parse(bytes);
    if (entries.size() > vx::gameini::kMaxEntries)
        std::abort();
    for (const vx::gameini::Entry &entry : entries) {
        if (entry.key.isEmpty() || !isOneTrimmedLine(entry.key) || !isOneTrimmedLine(entry.value) ||
            !isOneTrimmedLine(entry.section) || entry.key.startsWith(QLatin1Char(';')))
            std::abort();
    }
    if (!entries.isEmpty()) {
        const vx::gameini::Entry &first = entries.first();
        const QStringList found =
            vx::gameini::values(entries, swapAsciiCase(first.section), swapAsciiCase(first.key));
        if (found.isEmpty() || found.first() != first.value)
            std::abort();
    }
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"[Core.System]\r\nPaths=../System/*.u\r\nPaths=../Maps/*.unr\r\nCacheExt=.uxx\r\n\r\n"
            "[UBrowserAll]\r\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=unreal."
            "epicgames.com,"
            "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n",
            "\xef\xbb\xbf[Cache]\n68722E6411D38195E0006BA2D2321081=CTF-Face.unr\n",
            "stray\n[S]\n; comment\n  key  =  value  \n=empty\n[Broken\nv=Caf\xe9\r\n",
            bytes("\xff\xfe[\0S\0]\0\r\0\n\0v\0=\0\xac\x20\r\0\n\0"),
            bytes("[S]\ra=1\rb=x\0y\r[]\nc=\"q\"\n")};
}
