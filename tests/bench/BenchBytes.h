#pragma once

// What the benchmarks write: bytes mixed as packages mix them, files written plainly, and the
// private folders they write in.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::bench {

/// `n` bytes of noise, like a texture already compressed.
inline void appendNoise(QByteArray &out, QRandomGenerator &random, qsizetype n)
{
    const qsizetype at = out.size();
    out.resize(at + n);
    for (qsizetype i = at; i < out.size(); i += 4) {
        const quint32 v = random.generate();
        std::memcpy(out.data() + i, &v, size_t(std::min<qsizetype>(4, out.size() - i)));
    }
}

/// One stretch of a map's bytes: names and script text, a table of small numbers, vertex floats,
/// a run of zeros, noise, or an actor in the editor's text.
inline void appendMapStretch(QByteArray &out, QRandomGenerator &random)
{
    static const char *const words[] = {"Engine", "Botpack",     "Actor",    "Pawn",  "LevelInfo", "ZoneInfo",
                                        "Light",  "PlayerStart", "PathNode", "Brush", "Mover",     "Texture"};
    switch (random.bounded(6)) {
    case 0:
        for (int i = random.bounded(40); i >= 0; --i) {
            out += words[random.bounded(12)];
            out += QByteArray::number(random.bounded(100));
            out += char(0);
        }
        break;
    case 1:
        for (int i = random.bounded(200); i >= 0; --i) {
            const quint32 v = random.bounded(300);
            out.append(reinterpret_cast<const char *>(&v), 4);
        }
        break;
    case 2:
        for (int i = random.bounded(300); i >= 0; --i) {
            const float f = float(random.bounded(4096)) - 2048.0f + (random.bounded(4) * 0.25f);
            out.append(reinterpret_cast<const char *>(&f), 4);
        }
        break;
    case 3:
        out += QByteArray(qsizetype(random.bounded(2000)), '\0');
        break;
    case 4:
        appendNoise(out, random, random.bounded(1500));
        break;
    default:
        out += "Begin Actor Class=Light Name=Light" + QByteArray::number(random.bounded(500)) +
               "\r\n    Location=(X=" + QByteArray::number(random.bounded(4096)) + ")\r\nEnd Actor\r\n";
        break;
    }
}

/// Writes a file in one call, replacing what is there; false when it could not.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

/// Every folder the program could write to inside `root`: HOME, the XDG cache, config and data
/// folders, and the runtime folder.
inline void useFoldersUnder(const QString &root)
{
    for (const char *name : {"home", "cache", "config", "data"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1StringView(name));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

} // namespace vx::bench
