/*
 * Packs generated files into archives by running the bsdtar program as a child process. The
 * packing function writes its files into a temporary tree, runs bsdtar inside that tree and
 * removes it again; the noise and stored-zip helpers supply files and options for it. A failed run
 * is recorded as a test failure on the spot, and the caller also learns of it from the return
 * value.
 */
#include "Downloads.h"

#include "Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vx::test {

bool haveBsdtar()
{
    return !QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty();
}

bool bsdtar(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral("bsdtar"), arguments);
    // This is also false when the program could not be started, so a missing bsdtar ends here as
    // well as a run of over two minutes.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "bsdtar did not end: " << arguments.join(QLatin1Char(' ')).toStdString();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "bsdtar " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QMap<QString, QByteArray> noiseTextures(const QString &stem, int count, qsizetype bytes, quint32 seed)
{
    QMap<QString, QByteArray> files;
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        // Rounded down to whole 32-bit numbers, which is what fillRange writes: 10 bytes asked for
        // give 8.
        QByteArray noise(bytes / 4 * 4, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        files.insert(QStringLiteral("Textures/%1%2.utx").arg(stem).arg(i, 2, 10, QLatin1Char('0')), noise);
    }
    return files;
}

QStringList storedZip()
{
    return {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
            QStringLiteral("zip:compression=store")};
}

QString packFiles(const QString &scratch, const QMap<QString, QByteArray> &files, const QString &archive,
                  const QStringList &options)
{
    const QString tree = scratch + QStringLiteral("/pack-") + QString::number(qHash(archive), 16);
    QDir(tree).removeRecursively();
    QStringList names;
    for (auto it = files.begin(); it != files.end(); ++it) {
        writeFile(tree + QLatin1Char('/') + it.key(), it.value());
        names.append(it.key());
    }
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QStringList arguments = options;
    // bsdtar runs inside the tree, so `archive` has to be an absolute path. The names follow "--"
    // so that one starting with a dash is not read as an option.
    arguments << QStringLiteral("-cf") << archive << QStringLiteral("--") << names;
    const bool packed = bsdtar(arguments, tree);
    QDir(tree).removeRecursively();
    return packed ? archive : QString();
}

} // namespace vx::test
