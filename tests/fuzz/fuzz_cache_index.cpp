// The download cache's index: any bytes are read without a fault, and every name it gives may be
// joined to the cache's folder: a plain name that stays in that folder, never a path. Each key is
// 32 hexadecimal digits and comes once.
#include "FuzzTarget.h"
#include "GameFolders.h"

#include <QDir>
#include <QSet>

#include <cstdlib>

namespace {

bool staysInFolder(const QString &name)
{
    const QString folder = QStringLiteral("/game/Cache");
    const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + name);
    return joined.startsWith(folder + QLatin1Char('/')) && joined.mid(folder.size() + 1) == name &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && !name.startsWith(QLatin1Char('.'));
}

bool hasControl(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QSet<QString> keys;
    for (const vx::CacheIndexEntry &entry : vx::readCacheIndex(input)) {
        if (entry.guid.size() != 32 || !staysInFolder(entry.name) || hasControl(entry.name) ||
            !vx::isPlainCacheName(entry.name))
            std::abort();
        for (const QChar c : entry.guid) {
            const char16_t u = c.unicode();
            if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
                std::abort();
        }
        if (keys.contains(entry.guid.toUpper()))
            std::abort();
        keys.insert(entry.guid.toUpper());
    }
    // The input itself as one name.
    const QString name = QString::fromUtf8(input);
    if (vx::isPlainCacheName(name) && (!staysInFolder(name) || hasControl(name)))
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"[Cache]\r\nA1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4=DM-Morbias][.unr\r\n"
            "0123456789abcdef0123456789ABCDEF=SkyCity.utx\r\n",
            "[Cache]\n00000000000000000000000000000001=../../etc/passwd\n"
            "00000000000000000000000000000002=Maps\\Evil.unr\n00000000000000000000000000000003=C:x.u\n",
            QByteArrayLiteral("\xff\xfe[\0C\0a\0c\0h\0e\0]\0\r\0\n\0"),
            "[cache]\r\n 00000000000000000000000000000004 = Tab\tName.unr \r\n"
            "00000000000000000000000000000004=Again.unr\r\n[Other]\r\nX=Y\r\n",
            "DM-Deck16][.unr",
            ".hidden",
            "Caf\xc3\xa9.umx",
            "DM-\xe9.unr"};
}
