// The path mapper on a small tree of its own: any path maps without a fault, the same way
// twice, and never leads out of the tree. Paths that climb with ".." and absolute ones are
// made to start in the tree, so that nothing outside it is ever looked at.
#include "FuzzTarget.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Tree {
    QTemporaryDir dir;
    vx::PathContext context;

    Tree()
    {
        const QString root = dir.path();
        for (const char *folder :
             {"wine/drive_c/Unreal/System", "wine/drive_c/Unreal/Maps",
              "wine/drive_c/Program Files/UT Goty/System", "cur/Deep/Er", "wine/dosdevices"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
        for (const char *file :
             {"wine/drive_c/Unreal/System/Unreal.exe", "wine/drive_c/Unreal/Maps/DM-Deck16.unr",
              "wine/drive_c/Unreal/Maps/dm-deck16.UNR", "cur/Deep/Er/map.unr"}) {
            QFile out(root + QLatin1Char('/') + QLatin1String(file));
            out.open(QIODevice::WriteOnly);
        }
        QFile::link(QStringLiteral("../drive_c"), root + QStringLiteral("/wine/dosdevices/c:"));
        QFile::link(root + QStringLiteral("/no-medium"), root + QStringLiteral("/wine/dosdevices/d:"));
        context.winePrefix = root + QStringLiteral("/wine");
        context.currentFolder = root + QStringLiteral("/cur/Deep");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Tree tree;
    QString path =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(std::min<std::size_t>(size, 4096)));
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QString rest = vx::hasDriveLetter(path) ? path.mid(2) : path;
    if (rest.split(separators).contains(QStringLiteral("..")) || path.contains(QChar(0)))
        return 0;
    if (!path.isEmpty() && (path.at(0) == QLatin1Char('/') || path.at(0) == QLatin1Char('\\')))
        path.prepend(QLatin1Char('.'));
    const vx::MappedPath mapped = vx::mapPath(path, tree.context);
    const vx::MappedPath again = vx::mapPath(path, tree.context);
    if (mapped.status != again.status || mapped.path != again.path)
        std::abort();
    if (mapped.ok() && !mapped.path.startsWith(tree.dir.path() + QLatin1Char('/')))
        std::abort();
    if (!mapped.ok() && !mapped.path.isEmpty())
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"c:\\unreal\\system\\unreal.exe",
            "C:\\UNREAL\\MAPS\\dm-deck16.unr",
            "c:/Program Files/ut goty/System/",
            "d:\\x",
            "q:\\nothing",
            "Er\\MAP.UNR",
            "./er/./map.unr",
            "\\absolute\\path",
            "",
            "c:",
            "c:Unreal"};
}
