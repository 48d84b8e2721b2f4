#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Downloads as players get them, built with the real archivers: a folder of files packed by
// bsdtar (libarchive's own tool) into a zip, 7z or tar.
namespace vx::test {

/// Whether bsdtar is at hand.
bool haveBsdtar();
/// Runs bsdtar with an argument list in `folder`; true when it succeeded (a test failure says
/// why when it did not).
bool bsdtar(const QStringList &arguments, const QString &folder = {});

/// `count` textures of `bytes` bytes of noise each (nothing packs them smaller), named
/// "Textures/STEM00.utx" and on: a download that takes a while to install.
QMap<QString, QByteArray> noiseTextures(const QString &stem, int count, qsizetype bytes, quint32 seed);
/// The bsdtar options of a zip that stores its files as they are.
QStringList storedZip();

/// Writes `files` (path inside the archive -> bytes) under `scratch`, then packs them into
/// `archive` with bsdtar's `options` (such as {"--format", "zip"}), in the map's order. Returns
/// the archive's path, or empty when bsdtar failed.
QString packFiles(const QString &scratch, const QMap<QString, QByteArray> &files, const QString &archive,
                  const QStringList &options = {QStringLiteral("--format"), QStringLiteral("zip")});

} // namespace vx::test
